#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <vector>

#include "CaseName.h"
#include "MemoFixture.h"
#include "stream/ValueStream.h"
#include "vcl/Commands.h"
#include "vcl/StdCtrls.h"
#include "vcl/WindowTies.h"

namespace {

using zerkol::test::operator<<;
using guitest::filledStream;
using guitest::valueAt;

// Adds to the fixture the helpers that the suites below share: reading the text, typing, and
// finding a click position.
class MemoTest : public guitest::MemoFixture {
protected:
    // The whole text, read through the accessible interface.
    QString text() const
    {
        // While a batch is open this gives the text from before the batch, although Lines()
        // already answers for the new lines. NestedBatchesCommitAtTheOutermostEnd depends on that
        // difference.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(memo);
        return iface->textInterface()->text(0, iface->textInterface()->characterCount());
    }

    // Sends what a keyboard sends for each character, Cyrillic or not.
    void type(const QString &text)
    {
        // Qt's key codes for Latin letters equal their upper-case character codes, so 'z' is sent
        // as Key_Z with "z" as its text. The loop goes by UTF-16 unit, so a character that needs
        // two units would arrive as two key events; callers pass characters of one unit.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, memo, Qt::Key(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
    }

    // The middle of a line in view, at a column given by the text before it.
    QPoint pointAt(Int64 line, const QString &before = {}) const
    {
        // The text before the column is measured in the memo's own font, so the point falls on the
        // boundary after that text and the click resolves to that column.
        const int x = 2 + QFontMetrics(memo->font()).horizontalAdvance(before);
        const int y =
            1 + static_cast<int>(line - memo->topLine()) * memo->lineHeight() + memo->lineHeight() / 2;
        return {x, y};
    }
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    // For a memo the widget has to be its viewport, since a scroll area paints its content there.
    // Qt drops the filter when this object is destroyed, so a counter on the stack needs no
    // clean-up.
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    int count = 0;

protected:
    // Sees each event before the widget does, so a paint is counted when it is delivered, not when
    // it is requested. Several update requests merged into one paint count once.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        // False lets the event go on to the widget; true would swallow the paint and leave the
        // widget undrawn.
        return false;
    }
};

// ----- lines as the program sees them ------------------------------------------------

TEST_F(MemoTest, CountsLinesLikeThePlatform)
{
    TMemo fresh;
    EXPECT_EQ(fresh.Lines()->Count(), 1); // a new memo holds one empty line
    EXPECT_EQ(fresh.Lines()->Strings(0), "");
    TStrings *lines = memo->Lines();
    // The fixture's memo starts with no lines and Clear brings it back to that, so in this test
    // the single empty line is seen just on the newly made memo.
    EXPECT_EQ(lines->Count(), 0);
    lines->Add("a");
    EXPECT_EQ(lines->Count(), 1);
    EXPECT_EQ(lines->Strings(0), "a");
    EXPECT_EQ(text(), "a\n"); // the caret's line after the last line break
    // Add returns the index of the new line: with "a" at 0, "b" gets 1.
    EXPECT_EQ(lines->Add("b"), 1);
    EXPECT_EQ(lines->Strings(1), "b");
    lines->Clear();
    EXPECT_EQ(lines->Count(), 0);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(lines->Add("only"), 0);
    EXPECT_EQ(lines->Count(), 1);
    // An index equal to Count is refused even though the text ends with a line break and so shows
    // an empty line there. That line belongs to the caret, not to the list.
    EXPECT_THROW(lines->Strings(1), Exception);
    EXPECT_THROW(lines->Strings(-1), Exception);

    setText("typed"); // a last line with text counts
    EXPECT_EQ(lines->Count(), 1);
    // The last line has no line break yet, so Add first ends it and then appends: the result is a
    // second line at index 1, not "typedadded".
    EXPECT_EQ(lines->Add("added"), 1);
    EXPECT_EQ(text(), "typed\nadded\n");
}

TEST_F(MemoTest, ListStreamShowsEveryValue)
{
    std::unique_ptr<TMemoryStream> stream(filledStream(1000));
    TMemoryStream *s = stream.get();
    // A listing replaces what the memo holds. Were this text kept, the count below would be 1001
    // and the values would be shifted by one.
    setText("typed before");
    ListStream(s, memo->Lines(), 1000);
    ASSERT_EQ(memo->Lines()->Count(), 1000);
    // Samples the first, second, middle and last line. A line is the value from the stream
    // followed by "; ".
    for (Int64 i : {0, 1, 500, 999})
        EXPECT_EQ(memo->Lines()->Strings(static_cast<Integer>(i)), IntToStr(valueAt(s, i)) + "; ");
    EXPECT_EQ(memo->caretPos(), QPoint(0, 0)); // a new listing shows from the top
    EXPECT_EQ(memo->topLine(), 0);
    // There are 1001 rows to scroll over, the thousand lines and the empty one after the last line
    // break. With a page of 10 rows the highest top line is 991.
    EXPECT_EQ(memo->verticalScrollBar()->maximum(), 1001 - memo->verticalScrollBar()->pageStep());
}

TEST_F(MemoTest, BatchRepaintsOnceAtTheEnd)
{
    memo->Lines()->Add("old");
    // Lets the paint caused by "old" happen now, before the counter is attached; otherwise it
    // would be counted as one of the batch's.
    QApplication::processEvents();
    PaintCounter paints(memo->viewport());

    memo->Lines()->BeginUpdate();
    memo->Lines()->Clear();
    for (int i = 0; i < 5000; ++i)
        memo->Lines()->Add(IntToStr(i) + "; ");
    memo->viewport()->repaint(); // even a repaint inside the batch still shows the old lines
    EXPECT_EQ(memo->Lines()->Count(), 5000);
    // The scroll range still belongs to the single old line, which fits in view, although Count
    // already answers 5000.
    EXPECT_EQ(memo->verticalScrollBar()->maximum(), 0);
    // Includes the forced repaint above. Comparing against this number shows that 5000 Adds left
    // no paint waiting in the event queue.
    const int inside = paints.count;
    QApplication::processEvents();
    EXPECT_EQ(paints.count, inside);

    memo->Lines()->EndUpdate();
    QApplication::processEvents();
    // Exactly one paint for the whole batch, however many lines it added.
    EXPECT_EQ(paints.count, inside + 1);
    EXPECT_GT(memo->verticalScrollBar()->maximum(), 4000);
}

// A long command repaints the window while it lists: the memo then shows what it
// had before the batch, whole, wherever the batch has got to.
TEST_F(MemoTest, ARepaintInsideAListingShowsTheLinesFromBeforeIt)
{
    for (int i = 0; i < 50; ++i)
        memo->Lines()->Add("old " + IntToStr(i));
    // Scrolled away from the top, so the picture taken below also proves that the scroll position
    // is kept while the batch runs.
    memo->verticalScrollBar()->setValue(20);
    QApplication::processEvents();
    const QImage before = memo->viewport()->grab().toImage();
    memo->Lines()->BeginUpdate();
    memo->Lines()->Clear();
    for (int i = 0; i < 5000; ++i) {
        memo->Lines()->Add(IntToStr(i) + "; ");
        // Compares at 0, 1000, 2000, 3000 and 4000, so the picture is checked both with a single
        // new line and with thousands of them. Grabbing renders the viewport afresh each time.
        if (i % 1000 == 0) {
            EXPECT_EQ(memo->viewport()->grab().toImage(), before) << "after " << i << " lines";
        }
    }
    memo->Lines()->EndUpdate();
    // Once the batch has ended the new lines have to show. This also proves that the comparisons
    // above are able to tell the two contents apart.
    EXPECT_NE(memo->viewport()->grab().toImage(), before);
}

TEST_F(MemoTest, OutsideABatchEveryChangeShows)
{
    // Paints left over from setting up must not be counted; the totals below are exact.
    QApplication::processEvents();
    PaintCounter paints(memo->viewport());
    memo->Lines()->Add("one");
    QApplication::processEvents();
    // One change gives one paint, and the Clear that follows gives a second, so neither waits for
    // a later change to become visible.
    EXPECT_EQ(paints.count, 1);
    memo->Lines()->Clear();
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 2);
}

TEST_F(MemoTest, NestedBatchesCommitAtTheOutermostEnd)
{
    TStrings *lines = memo->Lines();
    lines->Add("old");
    lines->BeginUpdate();
    lines->Clear();
    lines->BeginUpdate();
    lines->Add("x");
    // Ends the inner batch only. The outer one is still open, so nothing is committed and the old
    // line stays on show.
    lines->EndUpdate();
    EXPECT_EQ(memo->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(text(), "old\n"); // still the old text on show
    lines->EndUpdate();
    EXPECT_EQ(text(), "x\n");
    lines->EndUpdate(); // one too many does nothing
    EXPECT_EQ(lines->Count(), 1);
}

// Inside a batch the short lines are gathered and go into the list some thousands at
// a time: each is a line all the same, counted, readable and in order among the long
// or special lines added between them, before and after a batch ends.
TEST_F(MemoTest, LinesAddedInABatchAreThereAtOnceAndInOrder)
{
    TStrings *lines = memo->Lines();
    setText("typed");
    lines->BeginUpdate();
    std::vector<String> expected{"typed"};
    for (int i = 0; i < 10000; ++i) {
        String line = IntToStr(i) + "; ";
        // True for i = 5, 3006, 6007 and 9008. These lines have to land between short ones still
        // being gathered without overtaking them.
        if (i % 3001 == 5)
            line = "a tab\tand a line long enough not to be gathered " + IntToStr(i);
        expected.push_back(line);
        ASSERT_EQ(lines->Add(line), i + 1);
        // Reads back in the middle of the batch, close to multiples of 4096. After i = 4095 the
        // batch has added 4096 lines, so with "typed" Count is 4097 and the newest line has index
        // 4096.
        if (i == 4094 || i == 4095 || i == 4096 || i == 8191) {
            ASSERT_EQ(lines->Count(), i + 2);
            ASSERT_EQ(lines->Strings(i + 1), line);
        }
    }
    lines->EndUpdate();
    // Everything is compared again after the batch, which catches a line lost, doubled or moved
    // when the gathered ones were committed.
    ASSERT_EQ(lines->Count(), static_cast<Integer>(expected.size()));
    for (Integer i = 0; i < lines->Count(); ++i)
        ASSERT_EQ(lines->Strings(i), expected[static_cast<size_t>(i)]) << i;
}

// ----- running out of memory ---------------------------------------------------------

class MemoOutOfMemory : public MemoTest {
protected:
    void SetUp() override
    {
        // The base has to run first, because the next lines already use the memo.
        MemoTest::SetUp();
        for (int i = 0; i < 10; ++i)
            memo->Lines()->Add("kept " + IntToStr(i));
        before = text();
        // Set after the ten lines are in, and in bytes: 65,536. The tests below exceed it with
        // many short lines or with one long one.
        memo->SetCapacityLimit(64 * 1024); // about 5000 short lines
        // Drains the paints of the set-up, so a counter made in a test starts from a quiet memo.
        QApplication::processEvents();
    }
    // Checks a failed change through both views: the text on show and the list. The count guards
    // against leftovers, and the last line against lost ones.
    void expectUnchanged()
    {
        EXPECT_EQ(text(), before);
        EXPECT_EQ(memo->Lines()->Count(), 10);
        EXPECT_EQ(memo->Lines()->Strings(9), "kept 9");
    }
    // The whole text of the ten lines, taken before the limit is set, for comparison after a
    // failure.
    QString before;
};

// What a failed listing leaves: its first lines, each the stream's value, and no
// line from before it, which the stream may no longer hold.
void expectListedFrom(TMemo *memo, TMemoryStream *s, const std::string &error)
{
    const Integer kept = memo->Lines()->Count();
    for (Integer i = 0; i < kept; ++i)
        ASSERT_EQ(memo->Lines()->Strings(i), IntToStr(valueAt(s, i)) + "; ") << i;
    const std::string what = kept == 0 ? ". The list is left empty"
                                       : ". The list shows its first " + std::to_string(kept) + " lines only";
    EXPECT_EQ(error, "Out of memory while growing the list" + what);
}

TEST_F(MemoOutOfMemory, FailedListingKeepsTheLinesItGotToAndEndsTheBatch)
{
    // 30,000 lines take about 200 KB: more than the 64 KB allowed, which their first
    // few thousand show.
    std::unique_ptr<TMemoryStream> stream(filledStream(30000));
    TMemoryStream *s = stream.get();
    PaintCounter paints(memo->viewport());
    std::string error;
    try {
        ListStream(s, memo->Lines(), 30000);
        FAIL() << "the listing should not fit";
    } catch (const EOutOfMemory &e) {
        error = e.what();
    }
    expectListedFrom(memo, s, error);
    EXPECT_GT(memo->Lines()->Count(), 1000);
    EXPECT_LT(memo->Lines()->Count(), 30000);
    EXPECT_EQ(text().count(u'\n'), memo->Lines()->Count()) << "the view shows the same";
    QApplication::processEvents();
    EXPECT_GE(paints.count, 1);

    // No EndUpdate came; the next batch starts afresh and commits at its own end.
    ListStream(s, memo->Lines(), 100);
    EXPECT_EQ(memo->Lines()->Count(), 100);
    EXPECT_EQ(memo->Lines()->Strings(99), IntToStr(valueAt(s, 99)) + "; ");
    memo->SetCapacityLimit(vcl::TextStore::Unlimited);
    ListStream(s, memo->Lines(), 30000);
    EXPECT_EQ(memo->Lines()->Count(), 30000);
}

// A listing of more lines than could ever fit fails before it has filled the
// memory, not at the limit: the stream's position tells how far it read.
TEST_F(MemoOutOfMemory, AListingThatCanNeverFitFailsEarly)
{
    memo->SetCapacityLimit(1 << 20);
    std::unique_ptr<TMemoryStream> stream(filledStream(1'000'000));
    TMemoryStream *s = stream.get();
    struct Case {
        Integer count;
        Int64 readAtMost;
    };
    // More lines than a list can number fail before anything is read; 10^6 lines
    // of about seven bytes each, past the 1 MB allowed, after a block or two.
    for (const Case c : {Case{2147483647, 0}, Case{1'000'000, 4 * 40'000}}) {
        SCOPED_TRACE(c.count);
        s->SetPosition(0);
        std::string error;
        try {
            ListStream(s, memo->Lines(), c.count);
            FAIL() << "the listing should not fit";
        } catch (const EOutOfMemory &e) {
            error = e.what();
        }
        EXPECT_LE(s->Position(), c.readAtMost);
        EXPECT_LE(memo->Lines()->Count(), s->Position() / 4);
        expectListedFrom(memo, s, error);
    }
}

TEST_F(MemoOutOfMemory, FailedAppendingBatchDropsWhatItAdded)
{
    // There is no Clear here, so the batch appends to the ten lines, and a failure has to remove
    // just what came after them.
    memo->Lines()->BeginUpdate();
    // The whole loop is the statement under test, because which Add fails depends on the limit.
    // The failing Add also closes the batch, so no EndUpdate follows.
    EXPECT_THROW(for (int i = 0; i < 100000; ++i) memo->Lines()->Add("more"), EOutOfMemory);
    expectUnchanged();
    memo->Lines()->Add("after");
    EXPECT_EQ(memo->Lines()->Count(), 11); // shown at once: no batch is open any more
    // Eleven lines and the empty one after the last line break make 12 rows. The maximum is 0 when
    // they fit in view.
    EXPECT_EQ(memo->verticalScrollBar()->maximum(), std::max(0, 12 - memo->verticalScrollBar()->pageStep()));
}

// Lines gathered in a batch go into the list when it ends at the latest: when they
// do not fit then, EndUpdate fails as the Add would have, and the batch is over.
TEST_F(MemoOutOfMemory, GatheredLinesThatDoNotFitFailAtTheEndOfTheBatch)
{
    TStrings *lines = memo->Lines();
    lines->BeginUpdate();
    // Each line takes 16 bytes and a line break, so 4000 of them need 68,000 bytes, over the
    // 65,536 allowed. The Adds are outside the EXPECT_THROW, so they have to succeed: the excess
    // shows up only when the gathered lines are committed.
    for (int i = 0; i < 4000; ++i)
        lines->Add("sixteen bytes 16");
    EXPECT_THROW(lines->EndUpdate(), EOutOfMemory);
    expectUnchanged();
    lines->Add("after");
    EXPECT_EQ(lines->Count(), 11); // shown at once: no batch is open any more
}

TEST_F(MemoOutOfMemory, FailedAddOutsideABatchChangesNothing)
{
    // One line of 100,000 bytes is over the limit by itself. With no batch open, the failure has
    // just this line to take back.
    EXPECT_THROW(memo->Lines()->Add(std::string(100000, 'x')), EOutOfMemory);
    expectUnchanged();
}

TEST_F(MemoOutOfMemory, APasteThatDoesNotFitIsRefusedWithAnErrorBoxAndTypingGoesOn)
{
    // Drops the ten lines of the set-up so that the whole text can be compared at a glance.
    setText("");
    memo->Lines()->Add("kept 0");
    QGuiApplication::clipboard()->setText(QString(100000, u'y'));
    memo->setCaretPos({2, 0});
    // Has to be in place before the paste: the box opens and is closed again while
    // PasteFromClipboard is still running.
    const auto box = guitest::closeNextMessageBox();
    memo->PasteFromClipboard();
    EXPECT_TRUE(box->seen);
    EXPECT_EQ(box->text, "Out of memory while pasting.");
    EXPECT_EQ(text(), "kept 0\n");
    // The refused paste must leave the caret at column 2, so the letter lands between "ke" and "pt
    // 0".
    type("z");
    EXPECT_EQ(text(), "kezpt 0\n");
}

// ----- editing keys ------------------------------------------------------------------

struct Key {
    // One key press of a table row. The default modifier lets a plain key be written with its code
    // alone.
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// One row of the table: a text and caret to start from, the keys to press, and the text, caret and
// selection they must lead to.
struct EditCase {
    // Becomes the name of the test through the lambda at the end of the table, so it has to be
    // unique there and limited to characters that GoogleTest accepts in a name.
    const char *name;
    const char *before;
    QPoint caret; // x: column, y: line
    std::vector<Key> keys;
    const char *after;
    // Columns count UTF-16 units, not characters: stepping over the emoji in "a😀b" goes from
    // column 1 to 3, and "e" with its combining accent ends at column 2.
    QPoint caretAfter;
    // Left out, it means that nothing may be selected at the end. It is compared in every case, so
    // a selection left behind by accident fails the test.
    const char *selected = "";
};

class MemoKeys : public MemoTest, public testing::WithParamInterface<EditCase> {};

// Runs one table row: set the text, place the caret, press the keys in order, then compare text,
// caret and selection.
TEST_P(MemoKeys, EditAndMoveAsExpected)
{
    const EditCase &c = GetParam();
    // Setting the text is itself a step that can be undone, so a row with one Ctrl+Z too many
    // would take away its own starting text. The undo rows therefore also prove that typing does
    // not merge with that step.
    setText(QString::fromUtf8(c.before));
    memo->setCaretPos(c.caret);
    // Given a key code, QTest works out the character itself, so Key_X types a lower-case x.
    for (const Key &k : c.keys)
        QTest::keyClick(memo, k.key, k.modifiers);
    EXPECT_EQ(text(), QString::fromUtf8(c.after));
    EXPECT_EQ(memo->caretPos(), c.caretAfter);
    EXPECT_EQ(memo->SelText(), c.selected);
}

constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Ctrl = Qt::ControlModifier;

// Some rows rest on state between keys. Going down from column 3 over "x" clamps the caret to
// column 1, yet the next Down returns to 3, so the wanted column is remembered apart from the
// caret. Typing x, Return, y makes three undo steps, and two Ctrl+Z leave "abx". After x, undo and
// q, Ctrl+Y has nothing to bring back, so "abq" stays. Undoing a deletion or replacement selects
// the returned text and puts the caret at its end.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoKeys,
    testing::Values(
        EditCase{"BackspaceInLine", "abc", {2, 0}, {{Qt::Key_Backspace}}, "ac", {1, 0}},
        EditCase{"BackspaceJoinsLines", "ab\ncd", {0, 1}, {{Qt::Key_Backspace}}, "abcd", {2, 0}},
        EditCase{"BackspaceAtStartDoesNothing", "ab", {0, 0}, {{Qt::Key_Backspace}}, "ab", {0, 0}},
        EditCase{"BackspaceTakesTheSelection",
                 "abcd",
                 {1, 0},
                 {{Qt::Key_Right, Shift}, {Qt::Key_Right, Shift}, {Qt::Key_Backspace}},
                 "ad",
                 {1, 0}},
        EditCase{"CtrlZBringsBackADeletion",
                 "abc",
                 {1, 0},
                 {{Qt::Key_Delete}, {Qt::Key_Z, Ctrl}},
                 "abc",
                 {2, 0},
                 "b"},
        EditCase{"CtrlZTakesBackTypedCharactersAtOnce",
                 "ab",
                 {2, 0},
                 {{Qt::Key_X}, {Qt::Key_Y}, {Qt::Key_Z, Ctrl}},
                 "ab",
                 {2, 0}},
        EditCase{"ALineBreakEndsATypedRun",
                 "ab",
                 {2, 0},
                 {{Qt::Key_X}, {Qt::Key_Return}, {Qt::Key_Y}, {Qt::Key_Z, Ctrl}, {Qt::Key_Z, Ctrl}},
                 "abx",
                 {3, 0}},
        EditCase{"CtrlShiftZRedoes",
                 "ab",
                 {2, 0},
                 {{Qt::Key_X}, {Qt::Key_Z, Ctrl}, {Qt::Key_Z, Ctrl | Shift}},
                 "abx",
                 {3, 0}},
        EditCase{"CtrlYRedoesToo",
                 "ab",
                 {2, 0},
                 {{Qt::Key_X}, {Qt::Key_Z, Ctrl}, {Qt::Key_Y, Ctrl}},
                 "abx",
                 {3, 0}},
        EditCase{"ANewEditDropsWhatWasUndone",
                 "ab",
                 {2, 0},
                 {{Qt::Key_X}, {Qt::Key_Z, Ctrl}, {Qt::Key_Q}, {Qt::Key_Y, Ctrl}},
                 "abq",
                 {3, 0}},
        EditCase{"UndoingAReplacementSelectsWhatCameBack",
                 "abcd",
                 {1, 0},
                 {{Qt::Key_Right, Shift}, {Qt::Key_Right, Shift}, {Qt::Key_X}, {Qt::Key_Z, Ctrl}},
                 "abcd",
                 {3, 0},
                 "bc"},
        EditCase{"CtrlBackspaceTakesAWord", "abc def", {7, 0}, {{Qt::Key_Backspace, Ctrl}}, "abc ", {4, 0}},
        EditCase{"DeleteInLine", "abc", {1, 0}, {{Qt::Key_Delete}}, "ac", {1, 0}},
        EditCase{"DeleteJoinsLines", "ab\ncd", {2, 0}, {{Qt::Key_Delete}}, "abcd", {2, 0}},
        EditCase{"DeleteAtEndDoesNothing", "ab", {2, 0}, {{Qt::Key_Delete}}, "ab", {2, 0}},
        EditCase{"EnterSplitsLine", "abcd", {2, 0}, {{Qt::Key_Return}}, "ab\ncd", {0, 1}},
        EditCase{"KeypadEnterToo", "abcd", {2, 0}, {{Qt::Key_Enter, Qt::KeypadModifier}}, "ab\ncd", {0, 1}},
        EditCase{"EnterReplacesSelection",
                 "abcd",
                 {1, 0},
                 {{Qt::Key_Right, Shift}, {Qt::Key_Return}},
                 "a\ncd",
                 {0, 1}},
        EditCase{
            "TypingReplacesSelection", "abcd", {1, 0}, {{Qt::Key_Right, Shift}, {Qt::Key_X}}, "axcd", {2, 0}},
        EditCase{"LeftWrapsToPreviousLine", "ab\ncd", {0, 1}, {{Qt::Key_Left}}, "ab\ncd", {2, 0}},
        EditCase{"RightWrapsToNextLine", "ab\ncd", {2, 0}, {{Qt::Key_Right}}, "ab\ncd", {0, 1}},
        EditCase{"LeftStopsAtStart", "ab", {0, 0}, {{Qt::Key_Left}}, "ab", {0, 0}},
        EditCase{"CtrlRightGoesByWord", "abc def", {0, 0}, {{Qt::Key_Right, Ctrl}}, "abc def", {4, 0}},
        EditCase{"HomeAndEnd", "abc\nde", {1, 0}, {{Qt::Key_End}}, "abc\nde", {3, 0}},
        EditCase{"Home", "abc\nde", {2, 1}, {{Qt::Key_Home}}, "abc\nde", {0, 1}},
        EditCase{"DownKeepsTheColumnOverAShortLine",
                 "abcd\nx\nabcd",
                 {3, 0},
                 {{Qt::Key_Down}, {Qt::Key_Down}},
                 "abcd\nx\nabcd",
                 {3, 2}},
        EditCase{"UpOnFirstLineStays", "abc\nd", {2, 0}, {{Qt::Key_Up}}, "abc\nd", {2, 0}},
        EditCase{"DownOnLastLineStays", "abc\nd", {1, 1}, {{Qt::Key_Down}}, "abc\nd", {1, 1}},
        EditCase{"CtrlEnd", "ab\ncd\nef", {1, 1}, {{Qt::Key_End, Ctrl}}, "ab\ncd\nef", {2, 2}},
        EditCase{"CtrlHome", "ab\ncd\nef", {1, 1}, {{Qt::Key_Home, Ctrl}}, "ab\ncd\nef", {0, 0}},
        EditCase{"ShiftRightSelects",
                 "abcd",
                 {1, 0},
                 {{Qt::Key_Right, Shift}, {Qt::Key_Right, Shift}},
                 "abcd",
                 {3, 0},
                 "bc"},
        EditCase{"ShiftLeftSelects", "abcd", {3, 0}, {{Qt::Key_Left, Shift}}, "abcd", {2, 0}, "c"},
        EditCase{"ShiftEndSelects", "abcd\nx", {1, 0}, {{Qt::Key_End, Shift}}, "abcd\nx", {4, 0}, "bcd"},
        EditCase{"ShiftHomeSelects", "abcd", {3, 0}, {{Qt::Key_Home, Shift}}, "abcd", {0, 0}, "abc"},
        EditCase{"ShiftDownSelectsTheLineBreak",
                 "ab\ncd",
                 {1, 0},
                 {{Qt::Key_Down, Shift}},
                 "ab\ncd",
                 {1, 1},
                 "b\nc"},
        EditCase{"ShiftCtrlEndSelectsToTheEnd",
                 "ab\ncd",
                 {1, 0},
                 {{Qt::Key_End, Ctrl | Shift}},
                 "ab\ncd",
                 {2, 1},
                 "b\ncd"},
        EditCase{"LeftCollapsesSelectionToItsStart",
                 "abcd",
                 {1, 0},
                 {{Qt::Key_Right, Shift}, {Qt::Key_Right, Shift}, {Qt::Key_Left}},
                 "abcd",
                 {1, 0}},
        EditCase{"RightCollapsesSelectionToItsEnd",
                 "abcd",
                 {3, 0},
                 {{Qt::Key_Left, Shift}, {Qt::Key_Right}},
                 "abcd",
                 {3, 0}},
        EditCase{"SelectAllThenDelete", "ab\ncd", {1, 0}, {{Qt::Key_A, Ctrl}, {Qt::Key_Delete}}, "", {0, 0}},
        // Unicode: the caret steps over whole characters.
        EditCase{"CyrillicLeft", "Привет", {6, 0}, {{Qt::Key_Left}, {Qt::Key_Left}}, "Привет", {4, 0}},
        EditCase{"CyrillicBackspace",
                 "Привет",
                 {6, 0},
                 {{Qt::Key_Backspace}, {Qt::Key_Backspace}},
                 "Прив",
                 {4, 0}},
        EditCase{"CyrillicDelete", "Привет", {0, 0}, {{Qt::Key_Delete}}, "ривет", {0, 0}},
        EditCase{"CyrillicSelect",
                 "Привет",
                 {1, 0},
                 {{Qt::Key_Right, Shift}, {Qt::Key_Right, Shift}},
                 "Привет",
                 {3, 0},
                 "ри"},
        EditCase{"CombiningAccentIsOneStep", "e\u0301x", {0, 0}, {{Qt::Key_Right}}, "e\u0301x", {2, 0}},
        EditCase{"DeleteTakesLetterWithAccent", "e\u0301x", {0, 0}, {{Qt::Key_Delete}}, "x", {0, 0}},
        EditCase{"BackspaceTakesTheAccentAlone", "e\u0301", {2, 0}, {{Qt::Key_Backspace}}, "e", {1, 0}},
        EditCase{"EmojiIsOneStep", "a😀b", {1, 0}, {{Qt::Key_Right}}, "a😀b", {3, 0}},
        EditCase{"BackspaceTakesTheWholeEmoji", "a😀b", {3, 0}, {{Qt::Key_Backspace}}, "ab", {1, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MemoTest, PageDownAndUpMoveByWhatIsInView)
{
    QString lines;
    for (int i = 0; i < 100; ++i)
        lines += "line " + QString::number(i) + "\n";
    setText(lines);
    memo->setCaretPos({2, 0});
    const int page = memo->verticalScrollBar()->pageStep();
    // The checks below need several rows in view; with a tiny page they would prove little.
    ASSERT_GT(page, 3);
    QTest::keyClick(memo, Qt::Key_PageDown);
    EXPECT_EQ(memo->caretPos(), QPoint(2, page));
    // The view moves together with the caret, so the caret keeps its place within the window.
    EXPECT_EQ(memo->topLine(), page);
    QTest::keyClick(memo, Qt::Key_PageDown, Shift);
    EXPECT_EQ(memo->caretPos(), QPoint(2, 2 * page));
    // The selection starts at column 2 of line number page, past "li". With a page of 10 it begins
    // "ne 10" and a line break.
    const std::string firstSelected = "ne " + std::to_string(page) + "\n";
    EXPECT_EQ(memo->SelText().substr(0, firstSelected.size()), firstSelected);
    QTest::keyClick(memo, Qt::Key_PageUp);
    // Without Shift the key moves on from the caret at 2 * page and not from the start of the
    // selection, so it arrives at page.
    EXPECT_EQ(memo->caretPos(), QPoint(2, page));
    QTest::keyClick(memo, Qt::Key_End, Ctrl);
    EXPECT_EQ(memo->caretPos(), QPoint(0, 100));
    // The last of 101 rows sits at the bottom: with a page of 10 the top line is 91 and rows 91 to
    // 100 are in view.
    EXPECT_EQ(memo->topLine(), 101 - page);
}

TEST_F(MemoTest, TypesCyrillicAndOtherText)
{
    type("Привет, мир");
    EXPECT_EQ(text(), "Привет, мир");
    EXPECT_EQ(memo->caretPos(), QPoint(11, 0));
    // Takes the last letter, and Left then steps before "и", so the next letter goes in between
    // "м" and "и".
    QTest::keyClick(memo, Qt::Key_Backspace);
    QTest::keyClick(memo, Qt::Key_Left);
    type("ё");
    EXPECT_EQ(text(), "Привет, мёи");
    EXPECT_EQ(memo->Lines()->Strings(0), "Привет, мёи");

    // Input methods deliver finished text in an event of their own and without key presses, so
    // this takes a different way into the memo than type() does.
    QInputMethodEvent composed;
    composed.setCommitString("日本");
    QApplication::sendEvent(memo, &composed);
    EXPECT_EQ(text(), "Привет, мё日本и");
}

TEST_F(MemoTest, ControlKeysTypeNothing)
{
    setText("ab");
    QTest::keyClick(memo, Qt::Key_Escape);
    QTest::keyClick(memo, Qt::Key_B, Ctrl);
    QTest::keyClick(memo, Qt::Key_F5);
    EXPECT_EQ(text(), "ab");
}

TEST_F(MemoTest, TabMovesTheFocusOn)
{
    setText("ab");
    // Tab must leave the text alone and pass the focus on; Shift+Tab below comes back the same
    // way.
    QTest::keyClick(memo, Qt::Key_Tab);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(text(), "ab");
    QTest::keyClick(other, Qt::Key_Tab, Shift);
    EXPECT_TRUE(memo->hasFocus());
    EXPECT_EQ(text(), "ab");
}

TEST_F(MemoTest, DisabledMemoTakesNoTyping)
{
    setText("ab");
    memo->SetEnabled(false);
    QTest::keyClick(memo, Qt::Key_X);
    EXPECT_EQ(text(), "ab");
}

TEST_F(MemoTest, ReadOnlyMovesAndCopiesButChangesNothing)
{
    setText("one\ntwo");
    memo->setReadOnly(true);
    memo->setCaretPos({1, 0});
    QTest::keyClick(memo, Qt::Key_X);
    QTest::keyClick(memo, Qt::Key_Backspace);
    QTest::keyClick(memo, Qt::Key_Delete);
    // Built by hand because the test has to look at the event afterwards to see whether it was
    // accepted, which keyClick does not allow.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(memo, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "Enter stays in the memo, it does not press a default button";
    QGuiApplication::clipboard()->setText("pasted");
    QTest::keyClick(memo, Qt::Key_V, Ctrl);
    EXPECT_EQ(text(), "one\ntwo");

    // The refused keys have not moved the caret from column 1, so this selects "ne", the text that
    // the copy below has to deliver.
    QTest::keyClick(memo, Qt::Key_End, Shift);
    QTest::keyClick(memo, Qt::Key_X, Ctrl); // cut copies nothing away
    EXPECT_EQ(text(), "one\ntwo");
    QTest::keyClick(memo, Qt::Key_C, Ctrl);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ne");
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(memo)->state().readOnly);
}

TEST_F(MemoTest, WordWrapBreaksLongLinesIntoRows)
{
    memo->setWordWrap(true);
    const QString words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron";
    setText("short\n" + words + "\nlast");
    // Lets pending layout and resize events finish before the viewport's width is taken and rows
    // are counted.
    QApplication::processEvents();
    const int width = memo->viewport()->width() - 4;
    ASSERT_GT(QFontMetrics(memo->font()).horizontalAdvance(words), 2 * width)
        << "the line must need three rows";

    // Down goes row by row through the wrapped line, then on to the next line.
    memo->setCaretPos({0, 0});
    QTest::keyClick(memo, Qt::Key_Down);
    EXPECT_EQ(memo->caretPos(), QPoint(0, 1));
    int rows = 1;
    // The bound of 10 ends the loop if the caret gets stuck in the line, so the test fails instead
    // of hanging.
    for (int column = 0; memo->caretPos().y() == 1 && rows < 10; ++rows) {
        QTest::keyClick(memo, Qt::Key_Down);
        if (memo->caretPos().y() == 1) {
            EXPECT_GT(memo->caretPos().x(), column) << "each row starts further into the line";
            column = memo->caretPos().x();
        }
    }
    EXPECT_GE(rows - 1, 3);
    EXPECT_EQ(memo->caretPos(), QPoint(0, 2));

    // A click on the second row of the wrapped line lands in it, past its first row.
    const int rowHeight = memo->lineHeight();
    // Row 0 is "short" and row 1 the start of the wrapped line, so two full rows down lies that
    // line's second row. pointAt() cannot be used here, as it takes one row for each line.
    QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(6, 1 + 2 * rowHeight + rowHeight / 2));
    EXPECT_EQ(memo->caretPos().y(), 1);
    // This close to the left edge, an unwrapped line would give one of its first columns. A larger
    // one shows that the row's own start within the line is added.
    EXPECT_GT(memo->caretPos().x(), 4);

    // End goes to the end of the line, not of the row.
    QTest::keyClick(memo, Qt::Key_End);
    // The caret's column counts from the start of the line, however many rows the line takes.
    EXPECT_EQ(memo->caretPos(), QPoint(static_cast<int>(words.size()), 1));
}

TEST_F(MemoTest, LinesPropertySetsAllLinesAtOnce)
{
    // The empty string in the middle has to survive as a line of its own, both in the list and
    // when the property is read back.
    memo->setProperty("lines", QStringList{"Тема", "", "Задание"});
    EXPECT_EQ(memo->Lines()->Count(), 3);
    EXPECT_EQ(memo->Lines()->Strings(0), "Тема");
    EXPECT_EQ(memo->Lines()->Strings(1), "");
    EXPECT_EQ(memo->property("lines").toStringList(), (QStringList{"Тема", "", "Задание"}));
}

// ----- clipboard ---------------------------------------------------------------------

TEST_F(MemoTest, CopyCutAndPasteThroughTheClipboard)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    setText("one\ntwo\nthree");
    memo->setCaretPos({1, 0});
    memo->setCaretPos({2, 1}, true);
    QTest::keyClick(memo, Qt::Key_C, Ctrl);
    EXPECT_EQ(clipboard->text(), "ne\ntw");

    QTest::keyClick(memo, Qt::Key_X, Ctrl);
    EXPECT_EQ(clipboard->text(), "ne\ntw");
    // The cut spans a line break, so what is left of both lines is joined: "o" from "one" and "o"
    // from "two".
    EXPECT_EQ(text(), "oo\nthree");
    EXPECT_EQ(memo->caretPos(), QPoint(1, 0));

    QTest::keyClick(memo, Qt::Key_End, Ctrl);
    QTest::keyClick(memo, Qt::Key_V, Ctrl);
    EXPECT_EQ(text(), "oo\nthreene\ntw");
    EXPECT_EQ(memo->caretPos(), QPoint(2, 2));

    // Line breaks of two characters have to become the single one that the memo keeps; the text
    // below shows no carriage return.
    clipboard->setText("win\r\nlines\r\n");
    QTest::keyClick(memo, Qt::Key_Insert, Shift); // the other binding for paste
    EXPECT_EQ(text(), "oo\nthreene\ntwwin\nlines\n");

    QTest::keyClick(memo, Qt::Key_A, Ctrl);
    QTest::keyClick(memo, Qt::Key_Insert, Ctrl); // and for copy
    EXPECT_EQ(clipboard->text(), "oo\nthreene\ntwwin\nlines\n");
    QTest::keyClick(memo, Qt::Key_Delete, Shift); // and for cut
    EXPECT_EQ(text(), "");
}

TEST_F(MemoTest, PasteReplacesTheSelection)
{
    setText("hello world");
    memo->setCaretPos({6, 0});
    memo->setCaretPos({11, 0}, true);
    QGuiApplication::clipboard()->setText("мир");
    memo->PasteFromClipboard();
    EXPECT_EQ(text(), "hello мир");
    // The selection started at column 6 and three letters replaced it, so the caret ends at 9.
    EXPECT_EQ(memo->caretPos(), QPoint(9, 0));
}

// ----- mouse and scrolling -----------------------------------------------------------

TEST_F(MemoTest, MouseClickDragShiftClickAndDoubleClick)
{
    setText("first line\nsecond line\nthird line");
    memo->setCaretPos({0, 0});
    // Takes the focus away first, so the click has to bring it back to the memo.
    other->setFocus();
    QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, pointAt(1, "sec"));
    EXPECT_TRUE(memo->hasFocus());
    EXPECT_EQ(memo->caretPos(), QPoint(3, 1));

    QTest::mouseClick(memo->viewport(), Qt::LeftButton, Shift, pointAt(2, "thi"));
    EXPECT_EQ(memo->SelText(), "ond line\nthi");

    // A drag in its three parts: the press sets the anchor, the move carries the caret, and the
    // release ends it. The next click must not extend this selection.
    QTest::mousePress(memo->viewport(), Qt::LeftButton, {}, pointAt(0, "fir"));
    QTest::mouseMove(memo->viewport(), pointAt(1, "se"));
    QTest::mouseRelease(memo->viewport(), Qt::LeftButton, {}, pointAt(1, "se"));
    EXPECT_EQ(memo->SelText(), "st line\nse");

    // Lands inside the word, after "seco". The selection grows both ways and stops before the
    // space.
    QTest::mouseDClick(memo->viewport(), Qt::LeftButton, {}, pointAt(1, "seco"));
    EXPECT_EQ(memo->SelText(), "second");

    QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(150, memo->viewport()->height() - 2));
    EXPECT_EQ(memo->caretPos(), QPoint(10, 2)); // below the text: the last line, at its end
}

TEST_F(MemoTest, WheelAndScrollBarScrollWithoutMovingTheCaret)
{
    memo->Lines()->BeginUpdate();
    for (int i = 0; i < 200; ++i)
        memo->Lines()->Add(IntToStr(i) + "; ");
    memo->Lines()->EndUpdate();
    QScrollBar *bar = memo->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    const QPoint at = memo->viewport()->rect().center();
    // An angle of 120 units is one notch of an ordinary wheel, and a negative one scrolls towards
    // the end of the text.
    QWheelEvent wheel(at, memo->viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(memo->viewport(), &wheel);
    // One notch moves by the number of lines set for the application, so the test asks for it
    // instead of assuming one.
    EXPECT_EQ(memo->topLine(), QApplication::wheelScrollLines());
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(memo->topLine(), QApplication::wheelScrollLines() + 1);
    bar->setValue(150);
    EXPECT_EQ(memo->topLine(), 150);
    EXPECT_EQ(memo->caretPos(), QPoint(0, 0));

    QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, pointAt(152, "1"));
    EXPECT_EQ(memo->caretPos(), QPoint(1, 152));
    QTest::keyClick(memo, Qt::Key_Down);
    EXPECT_EQ(memo->caretPos(), QPoint(1, 153));
}

TEST_F(MemoTest, CaretBlinksWhileFocused)
{
    // One full cycle is 100 ms, on and off, so the caret changes about five times in the 260 ms
    // below. Asking for three paints leaves room for a slow machine.
    QApplication::setCursorFlashTime(100);
    memo->setCaretPos({0, 0}); // restarts the blink
    PaintCounter paints(memo->viewport());
    QTest::qWait(260);
    EXPECT_GE(paints.count, 3);
    other->setFocus();
    // Losing the focus may itself cause a paint, to take the caret away. It has to be over before
    // the count is noted.
    QApplication::processEvents();
    const int unfocused = paints.count;
    QTest::qWait(260);
    EXPECT_EQ(paints.count, unfocused);
    // The setting belongs to the whole application, so a fast blink left in place would add paints
    // to tests that count them.
    QApplication::setCursorFlashTime(1000);
}

TEST_F(MemoTest, LooksLikeAFlatMemo)
{
    EXPECT_EQ(memo->frameShape(), QFrame::Box);
    EXPECT_EQ(memo->frameShadow(), QFrame::Plain);
    EXPECT_EQ(memo->lineWidth(), 1);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    memo->setFrameShape(QFrame::NoFrame); // as the form may set it
    EXPECT_EQ(memo->frameWidth(), 0);

    // Text is drawn in the palette's text colour on its base.
    memo->Lines()->Add("████");
    // Moves the caret off the first line, so that it cannot add dark pixels to the row examined
    // below.
    memo->setCaretPos({0, 1});
    const QImage image = memo->viewport()->grab().toImage();
    int dark = 0;
    // Looks at a row of pixels through the middle of the first line. The block characters fill
    // their cells, so dark pixels are plentiful there if the text is drawn at all.
    for (int x = 0; x < 60; ++x)
        dark += qGray(image.pixel(x, memo->lineHeight() / 2)) < 64;
    EXPECT_GT(dark, 10);
    // The corner is away from both text and caret, so it shows the bare background.
    EXPECT_EQ(image.pixelColor(image.width() - 5, image.height() - 5), memo->palette().color(QPalette::Base));
}

// The memo paints its scroll bar in bands, each filled on the GUI thread: pixel for
// pixel what Qt paints for a plain scroll bar in its place, whatever the slider shows.
TEST_F(MemoTest, ItsScrollBarLooksAsAPlainOne)
{
    // One appearance of the scroll bar. The number of lines and the memo's height together set the
    // size of the slider.
    struct Case {
        const char *name;
        int lines, value, height;
    };
    const Case cases[] = {
        {"empty, the slider fills the groove", 0, 0, 160},
        {"at the top", 200, 0, 160},
        {"in the middle", 200, 90, 160},
        {"at the end", 200, 200, 160},
        {"many bands", 1000, 300, 700},
        {"a band and a bit", 200, 10, 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        memo->resize(200, c.height);
        memo->Lines()->BeginUpdate();
        memo->Lines()->Clear();
        for (int i = 0; i < c.lines; ++i)
            memo->Lines()->Add(IntToStr(i) + "; ");
        memo->Lines()->EndUpdate();
        QApplication::processEvents();
        QScrollBar *bar = memo->verticalScrollBar();
        // The bar clamps the value to its range: in the case "at the end" 200 lies above the
        // maximum of 201 less the page. The plain bar below is therefore given the value actually
        // reached.
        bar->setValue(c.value);
        // Has the same parent as the memo's bar, so that both inherit the same style and palette.
        QScrollBar plain(Qt::Vertical, bar->parentWidget());
        plain.setGeometry(bar->geometry());
        // The range has to come before the value, which would otherwise be clamped to the plain
        // bar's default range.
        plain.setRange(bar->minimum(), bar->maximum());
        plain.setPageStep(bar->pageStep());
        plain.setValue(bar->value());
        ASSERT_GT(bar->height(), 64);
        EXPECT_EQ(bar->grab().toImage(), plain.grab().toImage());
    }
}

// ----- ten million lines -------------------------------------------------------------

TEST_F(MemoTest, EditsAtTheMiddleOfTenMillionLines)
{
    constexpr Integer count = 10'000'000;
    constexpr Integer middle = count / 2;
    std::unique_ptr<TMemoryStream> stream(filledStream(count));
    TMemoryStream *s = stream.get();
    ListStream(s, memo->Lines(), count);
    ASSERT_EQ(memo->Lines()->Count(), count);
    const String original = IntToStr(valueAt(s, middle)) + "; ";
    EXPECT_EQ(memo->Lines()->Strings(middle), original);
    EXPECT_EQ(memo->Lines()->Strings(count - 1), IntToStr(valueAt(s, count - 1)) + "; ");

    // Puts the middle line in the third row, so that pointAt() finds it in view.
    memo->verticalScrollBar()->setValue(middle - 2);
    QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, pointAt(middle));
    EXPECT_EQ(memo->caretPos(), QPoint(0, middle));

    type("7");
    EXPECT_EQ(memo->Lines()->Strings(middle), "7" + original);
    QTest::keyClick(memo, Qt::Key_Backspace);
    EXPECT_EQ(memo->Lines()->Strings(middle), original);

    QTest::keyClick(memo, Qt::Key_End);
    QTest::keyClick(memo, Qt::Key_Return);
    // The new empty line pushes the rest down by one: the value that was on line middle + 1 is now
    // on middle + 2.
    EXPECT_EQ(memo->Lines()->Count(), count + 1);
    EXPECT_EQ(memo->Lines()->Strings(middle + 1), "");
    EXPECT_EQ(memo->Lines()->Strings(middle + 2), IntToStr(valueAt(s, middle + 1)) + "; ");
    QTest::keyClick(memo, Qt::Key_Delete); // joins the new empty line with the next
    EXPECT_EQ(memo->Lines()->Count(), count);
    EXPECT_EQ(memo->Lines()->Strings(middle + 1), IntToStr(valueAt(s, middle + 1)) + "; ");
    QTest::keyClick(memo, Qt::Key_Backspace); // and that one with the line above
    EXPECT_EQ(memo->Lines()->Count(), count - 1);
    EXPECT_EQ(memo->Lines()->Strings(middle), original + IntToStr(valueAt(s, middle + 1)) + "; ");
    // After the join the caret stands at the seam, just behind the original text. That is why the
    // following Return restores the two lines exactly.
    EXPECT_EQ(memo->caretPos(), QPoint(static_cast<int>(original.size()), middle));
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(memo->Lines()->Count(), count);
    EXPECT_EQ(memo->Lines()->Strings(middle), original);
    // Return left the caret at the start of the second half, so this selects that whole line.
    QTest::keyClick(memo, Qt::Key_End, Shift);
    EXPECT_EQ(memo->SelText(), IntToStr(valueAt(s, middle + 1)) + "; ");
    QTest::keyClick(memo, Qt::Key_Down);
    EXPECT_EQ(memo->caretPos().y(), middle + 2);
    QTest::keyClick(memo, Qt::Key_PageDown);
    EXPECT_GT(memo->caretPos().y(), middle + 1);

    QTest::keyClick(memo, Qt::Key_End, Ctrl);
    EXPECT_EQ(memo->caretPos(), QPoint(0, count));
    // The rows number count + 1 because of the empty last line, and the last page of them is in
    // view.
    EXPECT_EQ(memo->topLine(), count + 1 - memo->verticalScrollBar()->pageStep());
    QTest::keyClick(memo, Qt::Key_Home, Ctrl);
    EXPECT_EQ(memo->topLine(), 0);
}

// ----- undo --------------------------------------------------------------------------

// Once missing: Select All and Delete could not be taken back, and a listing that
// size is set aside by the edit rather than copied.
TEST_F(MemoTest, SelectAllAndDeleteOfAListingIsUndoneAndRedone)
{
    constexpr Integer count = 100'000;
    std::unique_ptr<TMemoryStream> stream(filledStream(count));
    TMemoryStream *s = stream.get();
    ListStream(s, memo->Lines(), count);
    EXPECT_FALSE(memo->CanUndo()) << "a listing is no edit";
    QTest::keyClick(memo, Qt::Key_A, Ctrl);
    QTest::keyClick(memo, Qt::Key_Delete);
    EXPECT_EQ(memo->Lines()->Count(), 0);
    QTest::keyClick(memo, Qt::Key_Z, Ctrl);
    ASSERT_EQ(memo->Lines()->Count(), count);
    EXPECT_EQ(memo->Lines()->Strings(count - 1), IntToStr(valueAt(s, count - 1)) + "; ");
    // SelText() is UTF-8, so its length can be compared with the byte count of the store; equality
    // means that the whole text is selected.
    EXPECT_EQ(memo->SelText().size(), memo->store().byteCount()) << "what came back is selected";
    QTest::keyClick(memo, Qt::Key_Y, Ctrl);
    EXPECT_EQ(memo->Lines()->Count(), 0);
    // Undoing a second time shows that the large text set aside survives a full round of undo and
    // redo.
    QTest::keyClick(memo, Qt::Key_Z, Ctrl);
    EXPECT_EQ(memo->Lines()->Count(), count);
}

TEST_F(MemoTest, AListingIsNoEditAndClearsTheHistory)
{
    type("abc");
    ASSERT_TRUE(memo->CanUndo());
    memo->Lines()->Add("listed");
    // Even a line added at the end drops the history, so the Ctrl+Z that follows must leave both
    // "abc" and the new line alone.
    EXPECT_FALSE(memo->CanUndo());
    QTest::keyClick(memo, Qt::Key_Z, Ctrl);
    EXPECT_EQ(text(), "abc\nlisted\n");
    type("x");
    memo->Lines()->Clear();
    EXPECT_FALSE(memo->CanUndo());
}

// The history holds what edits took away within its limit, dropping the oldest; what
// they put in is in the text already, so a paste costs it nothing.
TEST_F(MemoTest, TheHistoryKeepsNoMoreRemovedTextThanItsLimit)
{
    setText("abcdefghijkl");
    // Forgets the step that set the text, since the undo steps are counted exactly below.
    memo->ClearUndo();
    memo->SetUndoLimit(8);
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(memo, Qt::Key_Backspace);
    // Twelve edits of a byte each, of which the first four went.
    int undone = 0;
    // The bound of 20 stops a history that never runs out from looping for ever.
    while (memo->CanUndo() && undone < 20) {
        QTest::keyClick(memo, Qt::Key_Z, Ctrl);
        ++undone;
    }
    EXPECT_EQ(undone, 8);
    // Backspace took l, k, j, i first, and those four steps were dropped. The eight steps left
    // bring back "a" to "h".
    EXPECT_EQ(text(), "abcdefgh");
    memo->SetUndoLimit(4);
    QGuiApplication::clipboard()->setText("longer");
    QTest::keyClick(memo, Qt::Key_End);
    QTest::keyClick(memo, Qt::Key_V, Ctrl);
    EXPECT_EQ(text(), "abcdefghlonger");
    ASSERT_TRUE(memo->CanUndo()) << "a paste longer than the limit is undone all the same";
    QTest::keyClick(memo, Qt::Key_Z, Ctrl);
    EXPECT_EQ(text(), "abcdefgh");
}

// Once caught: after four pastes of 30 MB only the last could be undone.
TEST_F(MemoTest, EveryOneOfSeveralPastesBeyondTheLimitIsUndone)
{
    // Room for one paste of 800 bytes but not for two. If inserted text counted against the limit,
    // later undos would find nothing.
    memo->SetUndoLimit(1000);
    const guitest::NoMessageBox none;
    for (const QChar c : {u'a', u'b', u'c', u'd'}) {
        QGuiApplication::clipboard()->setText(QString(800, c));
        QTest::keyClick(memo, Qt::Key_V, Ctrl);
    }
    ASSERT_EQ(text().size(), 3200);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(memo->CanUndo()) << i;
        QTest::keyClick(memo, Qt::Key_Z, Ctrl);
    }
    EXPECT_EQ(text(), "");
    EXPECT_EQ(none.seen(), "");
}

// Once caught: with 10^8 values listed, deleting all but the first line (557 MB)
// could not be undone, and nothing said so: the history's limit dropped it. What
// stays is small, so the old text is set aside whole, as Select All + Delete does.
TEST_F(MemoTest, DeletingAllButTheFirstLineOfAListingBeyondTheLimitIsUndone)
{
    constexpr Integer count = 100'000;
    std::unique_ptr<TMemoryStream> stream(filledStream(count));
    TMemoryStream *s = stream.get();
    ListStream(s, memo->Lines(), count);
    memo->SetUndoLimit(1 << 16); // far below the 500 KB that go
    // Taken before the deletion, to show that undo brings back every byte and not just the right
    // number of lines.
    const Int64 bytes = memo->store().byteCount();
    const guitest::NoMessageBox none;
    QTest::keyClick(memo, Qt::Key_Home, Ctrl);
    QTest::keyClick(memo, Qt::Key_Down);
    QTest::keyClick(memo, Qt::Key_End, Ctrl | Shift);
    QTest::keyClick(memo, Qt::Key_Delete);
    ASSERT_EQ(memo->Lines()->Count(), 1);
    ASSERT_TRUE(memo->CanUndo());
    QTest::keyClick(memo, Qt::Key_Z, Ctrl);
    ASSERT_EQ(memo->Lines()->Count(), count);
    EXPECT_EQ(memo->store().byteCount(), bytes);
    EXPECT_EQ(memo->Lines()->Strings(count - 1), IntToStr(valueAt(s, count - 1)) + "; ");
    // The selection leaves out the first line and its line break of one byte: of 100 bytes with a
    // first line of 5, it would be 94.
    EXPECT_EQ(memo->SelText().size(), bytes - memo->store().lineLength(0) - 1)
        << "what came back is selected";
    QTest::keyClick(memo, Qt::Key_Y, Ctrl);
    EXPECT_EQ(memo->Lines()->Count(), 1);
    EXPECT_EQ(none.seen(), "");
}

// An edit whose undo can be kept neither way (what goes and what stays both beyond
// the limit) asks first; No leaves the text and the history as they were.
TEST_F(MemoTest, AnEditThatCannotBeUndoneAsksFirst)
{
    // The middle 1000 bytes go and 2000 stay. Both are above the limit of 100 set next.
    const QString before = QString(1000, u'a') + QString(1000, u'b') + QString(1000, u'c');
    setText(before);
    memo->SetUndoLimit(100);
    const auto selectMiddle = [this] {
        memo->setCaretPos({1000, 0});
        memo->setCaretPos({2000, 0}, true);
    };
    // A way to make the edit and the name under which a failure is reported.
    struct Try {
        const char *name;
        std::function<void()> edit;
    };
    const std::vector<Try> tries = {
        {"Delete", [this] { QTest::keyClick(memo, Qt::Key_Delete); }},
        {"Typing", [this] { QTest::keyClick(memo, Qt::Key_X); }},
        {"Paste", [this] { QTest::keyClick(memo, Qt::Key_V, Ctrl); }},
        {"Cut", [this] { QTest::keyClick(memo, Qt::Key_X, Ctrl); }},
        {"ContextMenusDelete", [this] { memo->ClearSelection(); }},
    };
    for (const Try &t : tries) {
        SCOPED_TRACE(t.name);
        QGuiApplication::clipboard()->setText("pasted");
        selectMiddle();
        ASSERT_TRUE(memo->CanUndo()) << "the paste that set the text";
        QString asked, title;
        QStringList buttons;
        // Runs while t.edit() is still waiting for an answer, so what it needs from the box is
        // copied out before the click closes it.
        const auto seen = guitest::inspectNextMessageBox([&](QMessageBox *box) {
            asked = box->text();
            title = box->windowTitle();
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            // No is the default button, so an absent-minded Enter keeps the text.
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            for (QAbstractButton *b : box->buttons())
                buttons << b->text().remove(u'&');
            QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
        });
        t.edit();
        ASSERT_TRUE(*seen);
        EXPECT_EQ(asked, "This edit cannot be undone. Continue?");
        EXPECT_EQ(title, QCoreApplication::applicationName());
        EXPECT_EQ(buttons.size(), 2);
        EXPECT_EQ(text(), before);
        EXPECT_EQ(memo->SelText().size(), 1000) << "still selected";
        // This matters most for Cut: after a No even the clipboard must be untouched, so the
        // question has to come before the copy.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "pasted");
        EXPECT_TRUE(memo->CanUndo());
    }
    const auto yes = guitest::inspectNextMessageBox(
        [](QMessageBox *box) { QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton); });
    QTest::keyClick(memo, Qt::Key_Delete);
    ASSERT_TRUE(*yes);
    EXPECT_EQ(text(), QString(1000, u'a') + QString(1000, u'c'));
    // The whole history goes, including the step that set the text.
    EXPECT_FALSE(memo->CanUndo()) << "as the box said";
}

// The window went under the question (another program destroyed it): the question
// counts as No, and the edit is not made. Once a Yes in the box left alone made a
// 60-million-character delete in a window that was gone.
TEST_F(MemoTest, AQuestionNobodyCanAnswerMakesNoEdit)
{
    const QString before = QString(1000, u'a') + QString(1000, u'b') + QString(1000, u'c');
    setText(before);
    memo->SetUndoLimit(100);
    memo->setCaretPos({1000, 0});
    memo->setCaretPos({2000, 0}, true);
    const auto seen = guitest::inspectNextMessageBox([](QMessageBox *) { vcl::answerModalWindows(); });
    QTest::keyClick(memo, Qt::Key_Delete);
    ASSERT_TRUE(*seen);
    EXPECT_EQ(text(), before);
    EXPECT_TRUE(memo->CanUndo());
}

// The question's box runs an event loop of its own, in which anything may come.
TEST_F(MemoTest, WhileItAsksNoOtherEditGoesInAndLinesListedMeanwhileCountAsNo)
{
    const QString before = QString(1000, u'a') + QString(1000, u'b') + QString(1000, u'c');
    setText(before);
    memo->SetUndoLimit(100);
    memo->setCaretPos({1000, 0});
    memo->setCaretPos({2000, 0}, true);
    const auto seen = guitest::inspectNextMessageBox([this](QMessageBox *box) {
        // Made while the question is open, this edit must be dropped. The new line after it is
        // accepted, as lines from the program are no edits.
        memo->replaceRange({0, 0}, {0, 0}, "refused");
        memo->Lines()->Add("listed");
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    QTest::keyClick(memo, Qt::Key_Delete);
    ASSERT_TRUE(*seen);
    // The middle part is still there in spite of the Yes, since the text changed after the
    // question was asked. The new line starts on its own because the old text had no line break at
    // its end.
    EXPECT_EQ(text(), before + "\nlisted\n");
}

// A screen reader's edit is answered at once: one whose undo cannot be kept is
// refused, with nothing asked.
TEST_F(MemoTest, AnEditFromOutsideThatCannotBeUndoneIsRefused)
{
    const QString before = QString(1000, u'a') + QString(1000, u'b') + QString(1000, u'c');
    setText(before);
    memo->SetUndoLimit(100);
    const guitest::NoMessageBox none;
    memo->replaceRange({0, 1000}, {0, 2000}, "");
    EXPECT_EQ(text(), before);
    EXPECT_TRUE(memo->CanUndo());
    // Fifty bytes are within the limit of 100, so this edit can be undone and goes in without a
    // question.
    memo->replaceRange({0, 1000}, {0, 1050}, "");
    EXPECT_EQ(text().size(), 2950) << "one that can be kept goes on";
    EXPECT_EQ(none.seen(), "");
}

// ----- limits of the clipboard -------------------------------------------------------

// Once caught: a paste of more than 2^31 bytes crashed inside the toolkit, and a
// smaller one that did not fit failed with only a beep.
TEST_F(MemoTest, APasteBeyondTheClipboardLimitIsRefusedWithAnErrorBox)
{
    setText("kept");
    memo->SetClipboardLimit(1000);
    QGuiApplication::clipboard()->setText(QString(2000, u'x'));
    const auto box = guitest::closeNextMessageBox();
    QTest::keyClick(memo, Qt::Key_V, Ctrl);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, "The clipboard's text is too large to paste: 2000 bytes, at most 1000 bytes.");
    EXPECT_EQ(box->icon, QMessageBox::Critical);
    EXPECT_EQ(text(), "kept");
    // Exactly at the limit a paste is still accepted; it takes more than 1000 bytes to be refused.
    QGuiApplication::clipboard()->setText(QString(1000, u'y'));
    QTest::keyClick(memo, Qt::Key_V, Ctrl);
    EXPECT_EQ(text(), "kept" + QString(1000, u'y'));
}

// Raw bytes on the clipboard, offered as UTF-8 whatever they are.
void offerBytes(const QByteArray &bytes)
{
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain;charset=utf-8"), bytes);
    mime->setData(QStringLiteral("text/plain"), bytes);
    QGuiApplication::clipboard()->setMimeData(mime);
}

// Once caught: 10^9 bad bytes grew to three each with no memory asked for, the
// process killed in a 4 GiB memory group, the list lost. The limit counts the
// text as the list will keep it, and the box says what the bytes became.
TEST_F(MemoTest, APasteWhoseInvalidBytesGrowPastTheLimitIsRefusedWithAnErrorBox)
{
    setText("kept");
    memo->SetClipboardLimit(1000);
    offerBytes(QByteArray(500, '\xFF'));
    const auto box = guitest::closeNextMessageBox();
    QTest::keyClick(memo, Qt::Key_V, Ctrl);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text,
              "The clipboard's text is too large to paste: 500 bytes, 1500 bytes with its invalid bytes "
              "replaced, at most 1000 bytes.");
    EXPECT_EQ(text(), "kept");
    offerBytes(QByteArray(300, '\xFF'));
    QTest::keyClick(memo, Qt::Key_V, Ctrl);
    EXPECT_EQ(text(), "kept" + QString(300, QChar(0xFFFD)));
}

// Once caught: the text was read as a command, then cleaned, put into the list and
// recorded for undo after it, the window deaf for seconds. All of it is the
// command: the progress window says which step it is at, and a Cancel while the
// text goes in leaves the list as it was, silently.
TEST_F(MemoTest, APasteIsOneCommandThatACancelStopsWhileTheTextGoesIn)
{
    setText("kept");
    const bool couldUndo = memo->CanUndo();
    QByteArray bytes;
    for (int i = 0; bytes.size() < (24 << 20); ++i)
        bytes += "line \xFF" + QByteArray::number(i) + "\r\n";
    offerBytes(bytes);
    vcl::SetProgressDelay(0);
    QStringList steps;
    guitest::NoMessageBox none;
    const auto cancelled = guitest::onProgressWindow([&](QWidget *progress) {
        const QString detail = progress->findChild<QLabel *>(QStringLiteral("detail"))->text();
        const QString step = detail.section(u' ', -1);
        if (steps.isEmpty() || steps.last() != step)
            steps << step;
        if (step != QLatin1String("pasted"))
            return false;
        QTest::mouseClick(progress->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
        return true;
    });
    QTest::keyClick(memo, Qt::Key_V, Ctrl);
    vcl::SetProgressDelay(vcl::kDefaultProgressDelayMs);
    EXPECT_TRUE(*cancelled);
    // Each step in its words, in this order (a quick one may pass unseen).
    const QStringList order{"checked", "converted", "checked", "pasted"};
    qsizetype at = 0;
    for (const QString &step : steps) {
        while (at < order.size() && order[at] != step)
            ++at;
        EXPECT_LT(at, order.size()) << "steps seen: " << steps.join(u',').toStdString();
    }
    EXPECT_EQ(none.seen(), "");
    EXPECT_EQ(text(), "kept");
    EXPECT_EQ(memo->CanUndo(), couldUndo) << "nothing was recorded";
    // Not stopped, it comes in whole, and is undone as one edit.
    QTest::keyClick(memo, Qt::Key_V, Ctrl);
    EXPECT_EQ(memo->Lines()->Strings(0), "keptline \xEF\xBF\xBD"
                                         "0");
    EXPECT_EQ(memo->store().lineCount(), bytes.count("\r\n") + 1);
    QTest::keyClick(memo, Qt::Key_Z, Ctrl);
    EXPECT_EQ(text(), "kept");
}

// Once caught: a copy too large for the clipboard only beeped.
TEST_F(MemoTest, ACopyOrCutBeyondTheClipboardLimitIsRefusedWithAnErrorBox)
{
    setText("twenty characters...");
    memo->SetClipboardLimit(10);
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(memo, Qt::Key_A, Ctrl);
    // The second pass relies on the first leaving the selection in place. A refused cut must not
    // delete what it could not copy.
    for (const Qt::Key key : {Qt::Key_C, Qt::Key_X}) {
        const auto box = guitest::closeNextMessageBox();
        QTest::keyClick(memo, key, Ctrl);
        ASSERT_TRUE(box->seen);
        EXPECT_EQ(box->text, "The selection is too large for the clipboard: 20 bytes, at most 10 bytes.");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        EXPECT_EQ(text(), "twenty characters...");
    }
}

// Clipboard data that counts how often its text is read.
class CountingMimeData : public QMimeData {
public:
    // Mutable because Qt fetches data through a const method, which still has to count.
    mutable int reads = 0;

protected:
    // QMimeData hands out its stored data through this method, text included, while asking which
    // formats exist does not come here.
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        ++reads;
        return QMimeData::retrieveData(mimeType, type);
    }
};

// Once caught: the context menu read the whole clipboard to decide on Paste.
TEST_F(MemoTest, TheContextMenuOffersPasteWithoutReadingTheClipboardsText)
{
    for (const bool withText : {true, false}) {
        auto *mime = new CountingMimeData;
        if (withText)
            mime->setText(QString(100000, u'x'));
        QGuiApplication::clipboard()->setMimeData(mime); // the clipboard owns it
        // Starts as the opposite of what is expected, so the test also fails if the menu has no
        // Paste entry or does not open.
        bool pasteEnabled = !withText;
        // Queued before the event is sent, because the menu opens and has to be closed again
        // during that call. The captured locals are therefore still alive when it runs.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            for (QAction *a : menu->actions())
                if (a->text() == "&Paste")
                    pasteEnabled = a->isEnabled();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), memo->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(memo->viewport(), &event);
        EXPECT_EQ(pasteEnabled, withText);
        EXPECT_EQ(mime->reads, 0);
    }
}

// ----- long lines --------------------------------------------------------------------

// Once caught: every caret blink, key and paint laid out the whole of a long line
// (a line of 10^8 characters was drawn blank). Now only what is in view is.
TEST_F(MemoTest, ALineOfTenMillionCharactersIsShownAndEditedAtItsEnd)
{
    const std::string digits(10'000'000, '7');
    memo->Lines()->Add("short");
    memo->Lines()->Add(digits);
    memo->setCaretPos({0, 1});
    QTest::keyClick(memo, Qt::Key_End);
    EXPECT_EQ(memo->caretPos(), QPoint(10'000'000, 1));
    // Kept from before the "x" is typed: it marks the end of the digits, from which the click
    // further down is measured.
    const QRect caret = memo->characterRect(memo->caret());
    EXPECT_TRUE(memo->viewport()->rect().contains(caret.center())) << "the caret is in view";

    type("x");
    QTest::keyClick(memo, Qt::Key_Left, Shift);
    QTest::keyClick(memo, Qt::Key_Left, Shift);
    EXPECT_EQ(memo->SelText(), "7x");
    // Drops the selection and leaves the caret at its end, after the "x".
    QTest::keyClick(memo, Qt::Key_Right);
    const int digit = QFontMetrics(memo->font()).horizontalAdvance(u'7');
    // Aims one and a quarter digits left of the old end. With digits 8 pixels wide that is 10
    // pixels, and the nearest boundary is the one at 8, column 9,999,999.
    QTest::mouseClick(memo->viewport(), Qt::LeftButton, {},
                      {caret.left() - digit - digit / 4, caret.center().y()});
    EXPECT_EQ(memo->caretPos(), QPoint(9'999'999, 1)) << "a click lands where it was made";

    // Drawn, not blank: dark pixels in the row of the long line.
    QApplication::processEvents();
    const QImage image = memo->viewport()->grab().toImage();
    int dark = 0;
    // Follows the row of pixels at the height of the caret's middle across the whole viewport, so
    // it crosses the digits.
    for (int x = 0; x < image.width(); ++x)
        dark += image.pixelColor(x, caret.center().y()).lightness() < 128;
    EXPECT_GT(dark, 10);

    QTest::keyClick(memo, Qt::Key_Up); // to a short line: shown from its start again
    EXPECT_EQ(memo->caretPos().y(), 0);
    const QRect start = memo->characterRect({0, 0});
    EXPECT_FALSE(start.isNull()) << "the short line's start is not laid out";
    EXPECT_TRUE(memo->viewport()->rect().contains(start.center()));
    QTest::keyClick(memo, Qt::Key_Down);
    QTest::keyClick(memo, Qt::Key_Home);
    EXPECT_EQ(memo->caretPos(), QPoint(0, 1));
    // Compares two lines: the start of the long one must be at the same left edge as the start of
    // the short one, so no sideways shift remains.
    EXPECT_EQ(memo->characterRect(memo->caret()).left(), memo->characterRect({0, 0}).left())
        << "back at the start, lines start at the left again";
    QTest::keyClick(memo, Qt::Key_End, Ctrl);
    QTest::keyClick(memo, Qt::Key_Up);
    // The line is still whole after scrolling, selecting and clicking in it; the single "x" is its
    // only change.
    EXPECT_EQ(memo->Lines()->Strings(1), digits + "x");
}

} // namespace
