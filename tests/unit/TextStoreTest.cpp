#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "CaseName.h"
#include "vcl/TextStore.h"
#include "vcl/Utf8.h"

using vcl::TextStore;
using Pos = TextStore::Pos;

namespace {

using zerkol::test::operator<<;

std::vector<std::string> linesOf(const TextStore &s)
{
    std::vector<std::string> out;
    for (Int64 i = 0; i < s.lineCount(); ++i)
        out.emplace_back(s.line(i));
    return out;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += '\n';
        out += lines[i];
    }
    return out;
}

// Everything the store keeps about its text, checked against the lines themselves.
void expectConsistent(const TextStore &s, const std::vector<std::string> &model)
{
    ASSERT_EQ(linesOf(s), model);
    const std::string all = joined(model);
    EXPECT_EQ(s.byteCount(), static_cast<Int64>(all.size()));
    EXPECT_EQ(s.utf16Count(), vcl::utf8::utf16Units(all));
    EXPECT_EQ(s.text({0, 0}, s.end()), all);
}

// Blocks of four lines or 16 bytes, so that small texts already span many.
constexpr TextStore::Limits tiny{4, 16};

TEST(TextStore, StartsWithOneEmptyLine)
{
    TextStore s;
    EXPECT_EQ(s.lineCount(), 1);
    EXPECT_EQ(s.line(0), "");
    EXPECT_TRUE(s.lastLineEmpty());
    EXPECT_EQ(s.byteCount(), 0);
    EXPECT_EQ(s.end(), (Pos{0, 0}));
}

// addLine is the memo's Lines->Add: the text ends with an empty line to type on.
struct AddCase {
    const char *name;
    std::vector<std::string> before; // lines of the store before, via insert
    std::string added;
    std::vector<std::string> after;
};

class TextStoreAdd : public testing::TestWithParam<AddCase> {};

TEST_P(TextStoreAdd, MakesTheExpectedLines)
{
    const AddCase &c = GetParam();
    TextStore s(tiny);
    s.insert({0, 0}, joined(c.before));
    s.addLine(c.added);
    expectConsistent(s, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextStoreAdd,
    testing::Values(AddCase{"IntoEmpty", {""}, "12; ", {"12; ", ""}},
                    AddCase{"AfterTypedLine", {"typed"}, "a", {"typed", "a", ""}},
                    AddCase{"AfterLineBreak", {"x", ""}, "a", {"x", "a", ""}},
                    AddCase{"EmptyLine", {""}, "", {"", ""}},
                    AddCase{"LineBreaksSplit", {""}, "a\r\nb\rc\nd", {"a", "b", "c", "d", ""}},
                    AddCase{"Cyrillic", {""}, "Привет", {"Привет", ""}},
                    AddCase{"BadUtf8Replaced",
                            {""},
                            "a\xFF"
                            "b\xC3",
                            {"a\xEF\xBF\xBD"
                             "b\xEF\xBF\xBD",
                             ""}},
                    AddCase{"LongerThanABlock", {""}, std::string(100, 'x'), {std::string(100, 'x'), ""}},
                    AddCase{"Tab", {""}, "a\tb", {"a\tb", ""}}),
    [](const auto &info) { return std::string(info.param.name); });

// addLine checks a word at a time; a byte that needs the slow way must be seen
// wherever it lies, at every length the quick copy handles and past it.
TEST(TextStore, AddSeesEverySpecialByteWhereverItIs)
{
    for (size_t n = 1; n <= 40; ++n)
        for (size_t at = 0; at < n; ++at)
            for (const std::string special : {"\n", "\r", "\t", "é", "\x01"}) {
                std::string line(n, 'x');
                line.replace(at, 1, special);
                TextStore s;
                s.addLine(line);
                std::vector<std::string> expected;
                if (special == "\n" || special == "\r")
                    expected = {std::string(at, 'x'), std::string(n - at - 1, 'x'), ""};
                else
                    expected = {line, ""};
                ASSERT_NO_FATAL_FAILURE(expectConsistent(s, expected)) << n << " bytes, special at " << at;
            }
}

TEST(TextStore, ManyAddsFillBlocksAndReadBack)
{
    TextStore s(tiny);
    std::vector<std::string> model;
    for (int i = 0; i < 1000; ++i) {
        model.push_back(std::to_string(i * 7) + "; ");
        s.addLine(model.back());
    }
    model.emplace_back();
    expectConsistent(s, model);
    EXPECT_GT(s.blockCount(), 200u);
}

// A listing's lines gathered and added at once: the same text as adding them one by
// one, wherever the blocks end and whatever the store held before.
struct AddLinesCase {
    const char *name;
    TextStore::Limits limits;
    std::string before; // inserted first
    std::vector<std::string> lines;
};

class TextStoreAddLines : public testing::TestWithParam<AddLinesCase> {};

TEST_P(TextStoreAddLines, MatchAddingEachInTurn)
{
    const AddLinesCase &c = GetParam();
    TextStore one(c.limits), all(c.limits);
    one.insert({0, 0}, c.before);
    all.insert({0, 0}, c.before);
    std::string text;
    std::vector<std::uint8_t> lengths;
    for (const std::string &line : c.lines) {
        one.addLine(line);
        text += line;
        lengths.push_back(static_cast<std::uint8_t>(line.size()));
    }
    all.addLines(text.data(), lengths.data(), lengths.size());
    expectConsistent(all, linesOf(one));
    EXPECT_EQ(all.blockCount(), one.blockCount());
}

std::vector<std::string> listed(int count)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(i % 50 == 7 ? std::string() : std::to_string(i * 37 % 1000) + "; ");
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextStoreAddLines,
    testing::Values(AddLinesCase{"IntoEmpty", {}, "", listed(40000)},
                    AddLinesCase{"TinyBlocks", tiny, "", listed(500)},
                    AddLinesCase{"AfterTypedLine", tiny, "typed", listed(30)},
                    AddLinesCase{"AfterLineBreak", {}, "x\n", listed(30)},
                    AddLinesCase{"WideBlocks", {16384, 1 << 20}, "", listed(30000)},
                    AddLinesCase{"OneLongLinePerBlock", {4, 8}, "", {"0123456789", "ab", "", "0123456789"}},
                    AddLinesCase{"SpecialBytesAmongThem", tiny, "", {"1; ", "a\tb", "c\nd", "Привет", "2; "}},
                    AddLinesCase{"None", tiny, "x", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextStore, TruncateUndoesAddsBackToTheMark)
{
    TextStore s(tiny);
    s.insert({0, 0}, "one\ntwo");
    const auto mark = s.mark();
    for (int i = 0; i < 50; ++i)
        s.addLine("added");
    s.truncate(mark);
    expectConsistent(s, {"one", "two"});

    TextStore empty(tiny);
    const auto emptyMark = empty.mark();
    empty.addLine("a");
    empty.truncate(emptyMark);
    expectConsistent(empty, {""});
}

TEST(TextStore, ClearLeavesOneEmptyLine)
{
    TextStore s(tiny);
    for (int i = 0; i < 100; ++i)
        s.addLine("line");
    s.clear();
    expectConsistent(s, {""});
    EXPECT_EQ(s.blockCount(), 1u);
    s.addLine("again");
    expectConsistent(s, {"again", ""});
}

// Edits against a plain vector of lines, at random places, with blocks so small
// that most edits cross them.
TEST(TextStore, RandomEditsMatchAPlainModel)
{
    std::mt19937 rng(12345);
    const std::vector<std::string> pieces = {"a",
                                             "bc",
                                             "\n",
                                             "Ж",
                                             "😀",
                                             "x\ny",
                                             "\n\n",
                                             "long piece of text",
                                             "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12"};
    TextStore s(tiny);
    std::vector<std::string> model{""};
    auto randomPos = [&] {
        const auto line = static_cast<Int64>(rng() % model.size());
        // Whole characters only: pick among the line's character boundaries.
        const std::string &ln = model[static_cast<size_t>(line)];
        std::vector<Int64> cuts{0};
        for (size_t i = 0; i < ln.size(); ++i)
            if (!vcl::utf8::isContinuation(static_cast<unsigned char>(ln[i])) && i > 0)
                cuts.push_back(static_cast<Int64>(i));
        cuts.push_back(static_cast<Int64>(ln.size()));
        return Pos{line, cuts[rng() % cuts.size()]};
    };
    auto flat = [&](Pos p) {
        Int64 off = 0;
        for (Int64 i = 0; i < p.line; ++i)
            off += static_cast<Int64>(model[static_cast<size_t>(i)].size()) + 1;
        return off + p.column;
    };
    auto setFlat = [&](const std::string &all) {
        model.clear();
        size_t start = 0;
        for (;;) {
            const size_t nl = all.find('\n', start);
            model.push_back(all.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos)
                break;
            start = nl + 1;
        }
    };
    for (int step = 0; step < 5000; ++step) {
        std::string all = joined(model);
        if (rng() % 3 != 0 || all.size() < 10) {
            const Pos p = randomPos();
            const std::string &piece = pieces[rng() % pieces.size()];
            const Pos end = s.insert(p, piece);
            all.insert(static_cast<size_t>(flat(p)), piece);
            setFlat(all);
            EXPECT_EQ(flat(end), flat(p) + static_cast<Int64>(piece.size()));
        } else {
            // Mostly short removals, so that the text grows over many blocks.
            const Pos a = randomPos();
            Pos b = randomPos();
            if (rng() % 4 != 0) {
                b.line = std::min<Int64>(a.line + static_cast<Int64>(rng() % 3),
                                         static_cast<Int64>(model.size()) - 1);
                b.column =
                    std::min<Int64>(b.column, static_cast<Int64>(model[static_cast<size_t>(b.line)].size()));
                while (b.column > 0 &&
                       vcl::utf8::isContinuation(static_cast<unsigned char>(
                           model[static_cast<size_t>(b.line)][static_cast<size_t>(b.column)])))
                    --b.column;
            }
            EXPECT_EQ(s.text(a, b), all.substr(static_cast<size_t>(std::min(flat(a), flat(b))),
                                               static_cast<size_t>(std::abs(flat(a) - flat(b)))));
            s.remove(a, b);
            all.erase(static_cast<size_t>(std::min(flat(a), flat(b))),
                      static_cast<size_t>(std::abs(flat(a) - flat(b))));
            setFlat(all);
        }
        ASSERT_NO_FATAL_FAILURE(expectConsistent(s, model)) << "step " << step;
    }
    EXPECT_GT(s.blockCount(), 10u); // the edits did cross blocks
}

TEST(TextStore, Utf16OffsetsRoundTrip)
{
    for (const auto limits : {tiny, TextStore::Limits{}}) {
        TextStore s(limits);
        s.insert({0, 0}, "ab\nПривет\n\n😀x\nplain ascii line\nend");
        const std::string all = s.text({0, 0}, s.end());
        for (Int64 line = 0; line < s.lineCount(); ++line) {
            const std::string_view ln = s.line(line);
            for (size_t col = 0; col <= ln.size(); ++col) {
                if (col < ln.size() && vcl::utf8::isContinuation(static_cast<unsigned char>(ln[col])))
                    continue;
                const Pos p{line, static_cast<Int64>(col)};
                const Int64 off = s.utf16Offset(p);
                EXPECT_EQ(s.posAtUtf16(off), p);
                EXPECT_EQ(off, vcl::utf8::utf16Units(all.data(), static_cast<size_t>(s.byteOffset(p))));
            }
        }
        EXPECT_EQ(s.posAtUtf16(-5), (Pos{0, 0}));
        EXPECT_EQ(s.posAtUtf16(1 << 20), s.end());
    }
}

TEST(TextStore, LargePasteBuildsNewBlocks)
{
    TextStore s(tiny);
    s.insert({0, 0}, "head tail\nnext");
    std::string paste;
    std::vector<std::string> model{"head "};
    for (int i = 0; i < 500; ++i) {
        paste += "p" + std::to_string(i) + "\n";
        if (i)
            model.push_back("p" + std::to_string(i));
        else
            model.back() += "p0";
    }
    model.push_back("tail");
    model.push_back("next");
    const Pos end = s.insert({0, 5}, paste);
    EXPECT_EQ(end, (Pos{500, 0}));
    expectConsistent(s, model);
}

// Failure leaves the store as it was: a limit on its buffers stands in for the
// memory running out.
// A block keeps its line ends in 16 bits while its text stays within 65535 bytes.
// A listing fills many such blocks; a line too long for one, arriving after short
// lines or typed into the middle of a block, takes a block of 32-bit ends, and
// every edit still reads back right.
TEST(TextStore, LinesPastSixtyFourKilobytesKeepTheirEnds)
{
    TextStore s;
    std::vector<std::string> model;
    for (int i = 0; i < 40'000; ++i) {
        model.push_back(std::to_string(i % 255) + "; ");
        s.addLine(model.back());
    }
    EXPECT_GT(s.blockCount(), 2u);
    const std::string longLine(70'000, 'w');
    model.push_back(longLine);
    s.addLine(longLine);
    for (int i = 0; i < 100; ++i) {
        model.push_back(std::to_string(i) + "; ");
        s.addLine(model.back());
    }
    model.emplace_back();
    expectConsistent(s, model);

    // Typed into a full block of short lines: that block's text grows past 64 KB.
    const std::string typed(66'000, 't');
    s.insert({10, 1}, typed);
    model[10].insert(1, typed);
    expectConsistent(s, model);
    EXPECT_EQ(s.line(10001), model[10001]);

    // Removing across the long lines, and then adding behind them.
    s.remove({9, 2}, {40'000, 5});
    model[9] = model[9].substr(0, 2) + model[40'000].substr(5);
    model.erase(model.begin() + 10, model.begin() + 40'001);
    expectConsistent(s, model);
    s.addLine("end; ");
    model.back() = "end; ";
    model.emplace_back();
    expectConsistent(s, model);
}

TEST(TextStore, FailedGrowthChangesNothing)
{
    TextStore s(tiny, 4096);
    s.insert({0, 0}, "kept\ntext");
    const auto before = linesOf(s);
    const auto allocated = s.allocatedBytes();

    EXPECT_THROW(s.insert({1, 2}, std::string(5000, 'x')), EOutOfMemory);
    EXPECT_THROW(s.insert({1, 2}, std::string(3000, '\n')), EOutOfMemory);
    EXPECT_THROW(s.addLine(std::string(5000, 'y')), EOutOfMemory);
    EXPECT_EQ(linesOf(s), before);
    EXPECT_EQ(s.allocatedBytes(), allocated);

    try {
        for (;;)
            s.addLine("more and more");
    } catch (const EOutOfMemory &e) {
        EXPECT_STREQ(e.what(), "Out of memory while growing the list");
    }
    EXPECT_LE(s.allocatedBytes(), 4096);
    EXPECT_EQ(s.line(s.lineCount() - 2), "more and more");
    EXPECT_TRUE(s.lastLineEmpty());
}

// Gathered lines that do not all fit: those that went in stay, the rest stay
// gathered, and a second try in a store with room adds them after, none twice.
TEST(TextStore, GatheredLinesThatDoNotFitWaitForAnotherTry)
{
    TextStore s({}, 16 * 1024);
    vcl::LineStage stage;
    stage.start();
    std::vector<std::string> expected;
    for (int i = 0; i < 4000; ++i) {
        expected.push_back(std::to_string(i) + "; " + std::string(i % 9, 'x'));
        ASSERT_TRUE(stage.tryAdd(expected.back()));
    }
    EXPECT_THROW(stage.flushInto(s), EOutOfMemory);
    const auto added = static_cast<size_t>(s.lineCount() - 1);
    ASSERT_GT(added, 0u);
    ASSERT_LT(added, expected.size());
    EXPECT_EQ(stage.count(), expected.size() - added);
    EXPECT_EQ(stage.line(0), expected[added]);
    s.setCapacityLimit(TextStore::Unlimited);
    stage.flushInto(s);
    EXPECT_EQ(stage.count(), 0u);
    expected.push_back("");
    EXPECT_EQ(linesOf(s), expected);
}

// Lines of a listing: "<value>; " with values of up to three digits.
void addListingLines(TextStore &s, Int64 count)
{
    for (Int64 i = 0; i < count; ++i)
        s.addLine(std::to_string(i % 1000) + "; ");
}

TEST(TextStore, ExpectedLinesThatCanNeverFitFailAtOnce)
{
    TextStore s({}, 4 << 20);
    s.addLine("kept");
    const auto allocated = s.allocatedBytes();
    // More lines than a list can number, and more than even empty lines would take.
    EXPECT_THROW(s.expectLines(TextStore::MaxLines), EOutOfMemory);
    EXPECT_THROW(s.expectLines(Int64{3} << 20), EOutOfMemory);
    EXPECT_EQ(s.expectedLines(), 0);
    EXPECT_EQ(linesOf(s), (std::vector<std::string>{"kept", ""}));
    EXPECT_EQ(s.allocatedBytes(), allocated);
}

TEST(TextStore, ExpectedLinesThatWillNotFitFailOnceTheFirstLinesShowWhatTheyTake)
{
    // 10^6 lines of up to seven bytes each (five of text, two of line end) need
    // about 7 MB, past the 4 MB allowed: found out after a block or two.
    constexpr Int64 limit = 4 << 20;
    TextStore early({}, limit);
    early.expectLines(1'000'000);
    EXPECT_THROW(addListingLines(early, 1'000'000), EOutOfMemory);
    EXPECT_LT(early.allocatedBytes(), limit / 8);
    EXPECT_LT(early.lineCount(), 50'000);

    // Without being told, the same lines fail only at the limit.
    TextStore late({}, limit);
    EXPECT_THROW(addListingLines(late, 1'000'000), EOutOfMemory);
    EXPECT_GT(late.allocatedBytes(), limit - limit / 8);
}

TEST(TextStore, ExpectedLinesThatFitAllCome)
{
    TextStore s({}, 4 << 20);
    s.expectLines(400'000); // about 2.8 MB
    addListingLines(s, 400'000);
    EXPECT_EQ(s.lineCount(), 400'001);
    EXPECT_EQ(s.line(399'999), "999; ");
    s.clear();
    EXPECT_EQ(s.expectedLines(), 0);
    s.expectLines(0);
    EXPECT_EQ(s.expectedLines(), 0);
}

TEST(TextStore, CleanNormalisesLineBreaksAndBadBytes)
{
    EXPECT_EQ(vcl::utf8::clean("a\r\nb\rc\n"), "a\nb\nc\n");
    EXPECT_EQ(vcl::utf8::clean("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                 // overlong
    EXPECT_EQ(vcl::utf8::clean("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // surrogate
    EXPECT_EQ(vcl::utf8::clean("ok Ж 😀"), "ok Ж 😀");
    EXPECT_TRUE(vcl::utf8::isClean("Привет\n"));
    EXPECT_FALSE(vcl::utf8::isClean("a\rb"));
}

} // namespace

// ----- a large insertion -------------------------------------------------------------
// From a megabyte on, an insertion is built aside a piece at a time, with the work
// hook's turns between.

namespace {

std::string manyLines(size_t bytes)
{
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
        out += "line " + std::to_string(i) + (i % 7 == 0 ? "\xC3\xA9\n" : "\n");
    return out;
}

} // namespace

// What goes in, and where, is what the small insertion makes: into the middle of
// a line, of a block, with the text's lines and without.
TEST(TextStore, ALargeInsertionMakesWhatASmallOneMakes)
{
    for (const std::string &text : {manyLines(3 << 20), std::string(3 << 20, 'x')}) {
        TextStore s(tiny);
        std::vector<std::string> model = {"first", "sec|ond", "third", "fourth", "fifth"};
        s.insert({}, joined(model));
        const Pos end = s.insert({1, 3}, text);
        std::string all = joined(model);
        all.insert(6 + 3, text);
        std::vector<std::string> after;
        for (size_t at = 0;;) {
            const size_t nl = all.find('\n', at);
            after.push_back(all.substr(at, nl - at));
            if (nl == std::string::npos)
                break;
            at = nl + 1;
        }
        expectConsistent(s, after);
        EXPECT_EQ(s.byteOffset(end), 6 + 3 + static_cast<Int64>(text.size()));
    }
}

// The whole paste is one command: a Cancel while it goes into the list leaves the
// list as it was. Once caught: the insertion came after the command, the window
// deaf for seconds, and could not be stopped.
TEST(TextStore, ALargeInsertionStoppedOnTheWayChangesNothing)
{
    static int calls;
    for (int stopAt : {1, 2, 5}) {
        SCOPED_TRACE(stopAt);
        calls = 0;
        static int stop;
        stop = stopAt;
        TextStore s(tiny);
        const std::vector<std::string> model = {"kept", "as", "it was"};
        s.insert({}, joined(model));
        const Int64 allocated = s.allocatedBytes();
        vcl::SetWorkHook([](Int64, Int64, const vcl::WorkWords &) {
            if (++calls == stop)
                Abort();
        });
        EXPECT_THROW(s.insert({1, 1}, manyLines(4 << 20)), EAbort);
        vcl::SetWorkHook(nullptr);
        expectConsistent(s, model);
        EXPECT_EQ(s.allocatedBytes(), allocated) << "what was built aside was given back";
    }
}
