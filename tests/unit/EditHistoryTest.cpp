/*
 * Plays edits, undos and redos through an edit history onto a text store, then checks the text,
 * the selection and what can still be undone or redone. Most of it is driven by tables: a case
 * gives a starting text and its steps, run() takes them one by one, and the end state is compared.
 * The history changes the store itself and is handed it with each edit, undo and redo, so a test
 * keeps one store and one history together. The byte limit decides which edits survive, which is
 * why many cases set it to a few bytes. Single tests below the tables cover texts set aside whole,
 * carets, the listener and running out of memory.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "CaseName.h"
#include "vcl/EditHistory.h"
#include "vcl/TextStore.h"

using vcl::EditHistory;
using vcl::TextStore;
using Pos = TextStore::Pos;

namespace {

using zerkol::test::operator<<;

std::string all(const TextStore &s)
{
    return s.text({}, s.end());
}

// Places as offsets into the whole text; the cases' texts are ASCII, so bytes and
// UTF-16 units agree.
Pos at(const TextStore &s, Int64 offset)
{
    // The offset counts in the text as it is now, after the earlier steps: in
    // "TypingMergesIntoOneEdit" the step type(2, "c") means the end of "ab".
    return s.posAtUtf16(offset);
}

// One step of a case: an edit of [from, to) to text, typed or not, or an undo or redo.
struct Step {
    // Edit and Type differ only in the flag handed to the history. Undo and Redo use none of the
    // other fields.
    enum Kind { Edit, Type, Undo, Redo } kind;
    Int64 from = 0;
    Int64 to = 0;
    const char *text = "";
};

Step edit(Int64 from, Int64 to, const char *text)
{
    return {Step::Edit, from, to, text};
}
Step type(Int64 where, const char *text)
{
    // A typed step has an empty range, so it only inserts. A replacement has to be written with
    // edit().
    return {Step::Type, where, where, text};
}
const Step undo{Step::Undo};
const Step redo{Step::Redo};

struct HistoryCase {
    const char *name;
    const char *before;
    std::vector<Step> steps;
    const char *after;
    bool canUndo;
    bool canRedo;
    // Bytes the history may hold for undoing and redoing together. It comes last with a default,
    // so only cases about the limit name it.
    Int64 limit = EditHistory::DefaultLimit;
};

// The ASSERT macros return from the function they stand in, so this one has to return void and its
// caller has to look for a fatal failure itself.
void run(TextStore &s, EditHistory &h, const Step &step)
{
    switch (step.kind) {
    case Step::Edit:
    case Step::Type:
        // Both places are worked out before the call, while the store still holds the text they
        // refer to.
        ASSERT_TRUE(h.edit(s, at(s, step.from), at(s, step.to), step.text, step.kind == Step::Type));
        break;
    case Step::Undo:
        // canUndo() has to agree with what undo() then does, so both are asserted. Redo is treated
        // alike.
        ASSERT_TRUE(h.canUndo());
        ASSERT_TRUE(h.undo(s));
        break;
    case Step::Redo:
        ASSERT_TRUE(h.canRedo());
        ASSERT_TRUE(h.redo(s));
        break;
    }
}

class EditHistoryCases : public testing::TestWithParam<HistoryCase> {};

TEST_P(EditHistoryCases, LeavesTheTextAndTheStacksAsExpected)
{
    const HistoryCase &c = GetParam();
    TextStore s;
    // The starting text goes straight into the store, past the history. That is why
    // "NothingToUndoAtFirst" expects nothing to undo.
    s.insert({}, c.before);
    EditHistory h(c.limit);
    // Without the wrapper a failed step would only leave run(), and the later steps would play on
    // a text they were not written for.
    for (const Step &step : c.steps)
        ASSERT_NO_FATAL_FAILURE(run(s, h, step));
    EXPECT_EQ(all(s), c.after);
    EXPECT_EQ(h.canUndo(), c.canUndo);
    EXPECT_EQ(h.canRedo(), c.canRedo);
    // Checked after the last step for every case, so the default limit is covered as well as the
    // small ones.
    EXPECT_LE(h.bytes(), c.limit);
}

// With a limit of 4, removing "bbb" and then "aaa" needs 3 + 3 = 6 bytes, so the older edit goes
// and one undo gives "aaa". Two pastes remove nothing and both stay undoable; undoing them would
// need 6 bytes for redoing, so only "123", the next to be redone, is kept. With a limit of 2,
// taking "bcde" out of "abcdef" is too much to copy, but "a" and "f" stay, 2 bytes, so the edit is
// kept. Taking "cde" out of "abcdefghi" leaves 6 bytes, fits neither way and clears the history.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditHistoryCases,
    testing::Values(
        HistoryCase{"NothingToUndoAtFirst", "abc", {}, "abc", false, false},
        HistoryCase{"UndoPutsBackWhatWasRemoved", "abcd", {edit(1, 3, ""), undo}, "abcd", false, true},
        HistoryCase{"RedoTakesItAgain", "abcd", {edit(1, 3, ""), undo, redo}, "ad", true, false},
        HistoryCase{"UndoOfAReplacement", "abcd", {edit(1, 3, "XYZ"), undo}, "abcd", false, true},
        HistoryCase{"AcrossLines", "ab\ncd\nef", {edit(1, 7, "-\n-"), undo}, "ab\ncd\nef", false, true},
        HistoryCase{"EditsUndoneInTurn",
                    "",
                    {type(0, "a"), edit(1, 1, "b"), edit(2, 2, "c"), undo, undo},
                    "a",
                    true,
                    true},
        HistoryCase{
            "TypingMergesIntoOneEdit", "", {type(0, "a"), type(1, "b"), type(2, "c"), undo}, "", false, true},
        HistoryCase{
            "TypingElsewhereStartsAnotherEdit", "xy", {type(0, "a"), type(3, "b"), undo}, "axy", true, true},
        HistoryCase{"ALineBreakEndsATypedRun",
                    "",
                    {type(0, "a"), type(1, "\n"), type(2, "b"), undo},
                    "a\n",
                    true,
                    true},
        HistoryCase{"ATypedReplacementIsAnEditOfItsOwn",
                    "ab",
                    {type(2, "x"), edit(0, 1, "y"), undo},
                    "abx",
                    true,
                    true},
        HistoryCase{"ANewEditDropsWhatWasUndone", "", {type(0, "a"), undo, type(0, "b")}, "b", true, false},
        HistoryCase{"TheLimitDropsTheOldestEdits",
                    "aaabbb",
                    {edit(3, 6, ""), edit(0, 3, ""), undo},
                    "aaa",
                    false,
                    true,
                    4},
        // Once caught: after four pastes of 30 MB only the last could be undone.
        HistoryCase{"PastesCostNothingUntilUndone",
                    "ab",
                    {edit(2, 2, "123"), edit(5, 5, "456"), undo, undo},
                    "ab",
                    false,
                    true,
                    4},
        HistoryCase{"TheFirstUndoneIsRedoneWhenTheLaterOnesDoNotFit",
                    "ab",
                    {edit(2, 2, "123"), edit(5, 5, "456"), undo, undo, redo},
                    "ab123",
                    true,
                    false,
                    4},
        HistoryCase{"AnUndoneEditIsRedoneWhenItsTextFits",
                    "ab",
                    {edit(2, 2, "123"), undo, redo, undo, redo},
                    "ab123",
                    true,
                    false,
                    4},
        HistoryCase{"AnUndoneTextBeyondTheLimitIsNotKeptForRedoing",
                    "ab",
                    {edit(2, 2, "12345"), undo},
                    "ab",
                    false,
                    false,
                    4},
        // Once caught: deleting all but the first line of a long listing could not be
        // undone, and nothing said so.
        HistoryCase{"ARemovalBeyondTheLimitSetsTheOldTextAside",
                    "abcdef",
                    {edit(1, 5, "X"), undo, redo},
                    "aXf",
                    true,
                    false,
                    2},
        HistoryCase{"AnEditThatCannotBeKeptClearsTheHistory",
                    "abcdefgh",
                    {type(8, "i"), edit(2, 5, "")},
                    "abfghi",
                    false,
                    false,
                    2},
        HistoryCase{"AllOfAShortTextGoneIsCopied",
                    "",
                    {edit(0, 0, "short"), edit(0, 5, ""), undo},
                    "short",
                    true,
                    true}),
    [](const auto &info) { return std::string(info.param.name); });

struct KeepCase {
    const char *name;
    Int64 from;
    Int64 to;
    Int64 limit;
    // Whether an undo of the edit would be possible, asked before the edit is made.
    bool kept;
};

class EditHistoryKeeps : public testing::TestWithParam<KeepCase> {};

// "abcdefghij": what goes is copied within the limit; beyond it, the old text is set
// aside when what stays of it is within the limit.
TEST_P(EditHistoryKeeps, AnEditWhenWhatGoesOrWhatStaysFitsTheLimit)
{
    const KeepCase &c = GetParam();
    TextStore s;
    s.insert({}, "abcdefghij");
    // The history is const and empty: keeps() answers from the store, the range and the limit, and
    // changes nothing.
    const EditHistory h(c.limit);
    EXPECT_EQ(h.keeps(s, at(s, c.from), at(s, c.to)), c.kept);
}

// Cutting 1 to 10 removes 9 bytes, over the limit of 1, but leaves only "a", which fits. Cutting 2
// to 6 removes 4 and leaves 6, both over 3, so it is not kept. An insertion removes nothing and
// fits even a limit of 0.
INSTANTIATE_TEST_SUITE_P(Cases, EditHistoryKeeps,
                         testing::Values(KeepCase{"AnInsertion", 3, 3, 0, true},
                                         KeepCase{"ARemovalWithinTheLimit", 2, 5, 3, true},
                                         KeepCase{"ARemovalLeavingLittle", 1, 10, 1, true},
                                         KeepCase{"AllOfIt", 0, 10, 0, true},
                                         KeepCase{"ARemovalInTheMiddleBeyondBoth", 2, 6, 3, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A text long enough that replacing all of it sets it aside.
std::string longText()
{
    std::string text;
    // Stops at the first length above WholeTextCopy. The running number makes each line different,
    // so lines lost or moved would show in a comparison.
    for (int i = 0; static_cast<Int64>(text.size()) <= EditHistory::WholeTextCopy; ++i)
        text += std::to_string(i) + "; \n";
    return text;
}

TEST(EditHistory, AWholeLongTextReplacedIsSetAsideNotCopied)
{
    TextStore s;
    const std::string text = longText();
    s.insert({}, text);
    EditHistory h(16); // far less than the text: a copy would not be kept
    ASSERT_TRUE(h.edit(s, {}, s.end(), "new", false));
    EXPECT_EQ(all(s), "new");
    // The 16 bytes could not hold a copy, so a count of 0 together with a working undo shows the
    // old text was kept in another way.
    EXPECT_EQ(h.bytes(), 0) << "nothing copied";
    const auto undone = h.undo(s);
    ASSERT_TRUE(undone);
    EXPECT_EQ(all(s), text);
    EXPECT_TRUE(undone->wholeText);
    EXPECT_EQ(undone->anchor, (Pos{})) << "what came back is selected";
    EXPECT_EQ(undone->caret, s.end());
    ASSERT_TRUE(h.redo(s));
    EXPECT_EQ(all(s), "new");
}

TEST(EditHistory, OneWholeTextIsSetAsideAtATimeWithWhatCameBeforeIt)
{
    TextStore s;
    const std::string text = longText();
    s.insert({}, text);
    EditHistory h;
    ASSERT_TRUE(h.edit(s, {}, {}, "x", false));
    ASSERT_TRUE(h.edit(s, {}, s.end(), text, false));
    // This sets aside a second whole text, which pushes out the first one and the "x" edit before
    // it. One undo therefore brings back text, and nothing older is left although three edits were
    // made.
    ASSERT_TRUE(h.edit(s, {}, s.end(), "y", false));
    ASSERT_TRUE(h.undo(s));
    EXPECT_EQ(all(s), text);
    EXPECT_FALSE(h.canUndo());
}

// Undo selects what came back; redo puts the caret after what went in again.
TEST(EditHistory, UndoSelectsWhatCameBackAndRedoLeavesTheCaretAfterIt)
{
    TextStore s;
    s.insert({}, "abcd");
    EditHistory h;
    ASSERT_TRUE(h.edit(s, {0, 1}, {0, 3}, "X\nY", false));
    const auto undone = h.undo(s);
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->anchor, (Pos{0, 1}));
    EXPECT_EQ(undone->caret, (Pos{0, 3}));
    const auto redone = h.redo(s);
    ASSERT_TRUE(redone);
    EXPECT_EQ(redone->anchor, (Pos{1, 1}));
    EXPECT_EQ(redone->caret, (Pos{1, 1}));
}

// An edit that does not fit in memory changes nothing and keeps the history.
TEST(EditHistory, AnEditThatRunsOutOfMemoryChangesNothing)
{
    TextStore s;
    s.insert({}, "abc");
    EditHistory h;
    ASSERT_TRUE(h.edit(s, {0, 3}, {0, 3}, "d", false));
    // Leaves no room beyond what is already allocated, so the 100000 bytes below cannot go in. The
    // edit reports that by returning false, not by throwing.
    s.setCapacityLimit(s.allocatedBytes());
    EXPECT_FALSE(h.edit(s, {0, 1}, {0, 2}, std::string(100000, 'x'), false));
    EXPECT_EQ(all(s), "abcd");
    ASSERT_TRUE(h.canUndo());
    ASSERT_TRUE(h.undo(s));
    EXPECT_EQ(all(s), "abc");
}

// What a screen reader would hear: the place and the old text before each change in
// place, the new text after it.
struct Heard final : EditHistory::Listener {
    std::vector<std::string> events;
    void replacing(const TextStore &store, Pos from, Pos to) override
    {
        // Called while the store still holds the old text, so the range can be read from it.
        events.push_back("-" + store.text(from, to));
    }
    void replaced(Pos from, std::string_view text) override
    {
        // Only the column is noted, which is enough for a text of one line. The view is copied
        // into a string because the event is compared after the call is over.
        events.push_back("+" + std::to_string(from.column) + ":" + std::string(text));
    }
};

TEST(EditHistory, TheListenerHearsEachChangeInPlace)
{
    TextStore s;
    s.insert({}, "abcd");
    EditHistory h;
    Heard heard;
    ASSERT_TRUE(h.edit(s, {0, 1}, {0, 3}, "X", false, &heard));
    ASSERT_TRUE(h.undo(s, &heard));
    ASSERT_TRUE(h.redo(s, &heard));
    // Each change gives a pair, first what goes and then what comes: the undo removes "X" and puts
    // "bc" at column 1, and the redo repeats the pair of the first edit.
    EXPECT_EQ(heard.events, (std::vector<std::string>{"-bc", "+1:X", "-X", "+1:bc", "-bc", "+1:X"}));
}

TEST(EditHistory, ClearAndALowerLimitForgetEdits)
{
    TextStore s;
    s.insert({}, "abcde");
    EditHistory h;
    ASSERT_TRUE(h.edit(s, {0, 3}, {0, 5}, "", false));
    ASSERT_TRUE(h.edit(s, {0, 0}, {0, 3}, "", false));
    // The two removals hold "de" and "abc", 5 bytes. Lowering the limit to 3 drops the older at
    // once, so the undo stops at "abc" and never reaches "abcde".
    h.setLimit(3);
    ASSERT_TRUE(h.canUndo());
    ASSERT_TRUE(h.undo(s));
    EXPECT_EQ(all(s), "abc");
    EXPECT_FALSE(h.canUndo()) << "the older edit no longer fitted";
    h.clear();
    EXPECT_FALSE(h.canRedo());
    EXPECT_EQ(h.bytes(), 0);
}

TEST(EditHistory, AnEditThatSetTheOldTextAsideSelectsWhatCameBack)
{
    TextStore s;
    s.insert({}, "ab\ncd\nef");
    EditHistory h(2);
    // Removes "b\ncd\ne", 6 bytes against a limit of 2, and leaves "a" and "f", which just fit.
    // The places must come back right although no copy of the removed part was counted.
    ASSERT_TRUE(h.edit(s, {0, 1}, {2, 1}, "X", false));
    EXPECT_EQ(all(s), "aXf");
    EXPECT_EQ(h.bytes(), 0);
    const auto undone = h.undo(s);
    ASSERT_TRUE(undone);
    EXPECT_EQ(all(s), "ab\ncd\nef");
    EXPECT_EQ(undone->anchor, (Pos{0, 1}));
    EXPECT_EQ(undone->caret, (Pos{2, 1}));
    const auto redone = h.redo(s);
    ASSERT_TRUE(redone);
    EXPECT_EQ(all(s), "aXf");
    EXPECT_EQ(redone->caret, (Pos{0, 2}));
}

} // namespace
