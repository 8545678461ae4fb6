/*
 * Checks the path from random numbers to a swapped result: FillStream writes 32-bit values into a
 * memory stream, ListStream turns them into text lines, FindMinMax reports the extremes with their
 * byte offsets, and SwapMinMax uses that report to exchange the two in place, so the search has to
 * come first. The tests share a fixture holding the stream, the list and a fake clock, and also
 * touch the global generator state. A fill reseeds from the clock, so a test can set the seed to
 * the same clock value and replay the numbers the fill must have drawn.
 */
#include <gtest/gtest.h>
#include <vector>

#include "CaseName.h"
#include "stream/ValueStream.h"

namespace {

using zerkol::test::operator<<;

// A fresh stream variable per test, released at the end like the process would.
class ValueStream : public testing::Test {
protected:
    void SetUp() override
    {
        // Captures the fixture, not a copy of the value, so a test that changes clock changes the
        // seed of its next fill.
        vcl::SetTimeOfDayClock([this] { return clock; });
    }
    void TearDown() override
    {
        // The lambda holds a pointer to this fixture, so it must be removed before the fixture is
        // destroyed. Deleting Stream is fine for tests that never made one, as it is then null.
        vcl::SetTimeOfDayClock({});
        delete Stream;
    }

    // Puts known values in the stream in place of a random fill. Clear comes first so that a
    // second load replaces the values instead of adding to them; an empty vector leaves a stream
    // that exists but holds nothing.
    void load(const std::vector<Integer> &values)
    {
        if (!Stream)
            Stream = new TMemoryStream();
        Stream->Clear();
        for (Integer v : values)
            Stream->Write(&v, 4);
    }

    // Copies straight from the stream's memory instead of reading, so the position stays where the
    // code under test left it and can still be checked.
    std::vector<Integer> values() const
    {
        std::vector<Integer> out(static_cast<size_t>(Stream->Size() / 4));
        if (!out.empty()) // an empty stream has no memory at all
            std::memcpy(out.data(), Stream->Memory(), out.size() * 4);
        return out;
    }

    std::vector<String> lines() const
    {
        std::vector<String> out;
        for (Integer i = 0; i < list.Count(); ++i)
            out.push_back(list.Strings(i));
        return out;
    }

    Cardinal clock = 4242;
    TMemoryStream *Stream = nullptr;
    TStringList list;
};

TEST_F(ValueStream, FillWithTheDefaultsGivesTwoHundredValuesBelowTheMaximum)
{
    FillStream(Stream, 200, 255);
    // The fixture's pointer starts out null, so the fill has to create the stream and store it in
    // the caller's variable.
    ASSERT_NE(Stream, nullptr);
    EXPECT_EQ(Stream->Size(), 800);
    for (Integer v : values()) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 254);
    }
    ListStream(Stream, &list, 200);
    ASSERT_EQ(list.Count(), 200);
    EXPECT_EQ(list.Strings(0), IntToStr(values()[0]) + "; ");
    // A count other than zero would mean that a BeginUpdate on the list was left without its
    // EndUpdate.
    EXPECT_EQ(list.UpdateCount(), 0);
}

TEST_F(ValueStream, FillDrawsTheGeneratorsSequenceInOrder)
{
    FillStream(Stream, 50, 1000);
    // The fill has already used up its draws, so the seed is put back to the clock's value; the
    // first Random below then matches the first value written.
    vcl::randomState.seed = clock;
    for (Integer v : values())
        EXPECT_EQ(v, Random(1000));
}

struct FillCase {
    const char *name;
    Integer count;
    Integer maximum;
    Int64 size;
    bool allZero;
};

// Names the case in test output instead of dumping its bytes.
class FillTable : public ValueStream, public testing::WithParamInterface<FillCase> {};

TEST_P(FillTable, SizeIsFourBytesPerValue)
{
    const FillCase c = GetParam();
    FillStream(Stream, c.count, c.maximum);
    EXPECT_EQ(Stream->Size(), c.size);
    if (c.allZero) {
        for (Integer v : values())
            EXPECT_EQ(v, 0);
    }
}

// The maximum itself is never drawn, so a maximum of 1 leaves only 0, and a maximum of 0 gives 0
// as well. For CountZero the allZero check has no values to look at, and only the size counts.
INSTANTIATE_TEST_SUITE_P(Table, FillTable,
                         testing::Values(FillCase{"CountZero", 0, 255, 0, true},
                                         FillCase{"CountOne", 1, 255, 4, false},
                                         FillCase{"CountThree", 3, 255, 12, false},
                                         FillCase{"MaximumOne", 100, 1, 400, true},
                                         FillCase{"MaximumZero", 100, 0, 400, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ValueStream, SecondFillReusesTheSameObject)
{
    FillStream(Stream, 10, 255);
    TMemoryStream *first = Stream;
    FillStream(Stream, 3, 255);
    EXPECT_EQ(Stream, first);
    // Three values make 12 bytes: the ten of the first fill are gone, not just overwritten at the
    // front, which would leave 40.
    EXPECT_EQ(Stream->Size(), 12);
}

TEST_F(ValueStream, FillsAtTheSameClockDrawTheSameValues)
{
    FillStream(Stream, 20, 1'000'000);
    const auto a = values();
    FillStream(Stream, 20, 1'000'000);
    EXPECT_EQ(values(), a);
    // One millisecond is enough for another sequence. The range of a million makes it very
    // unlikely that twenty values agree by chance.
    clock += 1;
    FillStream(Stream, 20, 1'000'000);
    EXPECT_NE(values(), a);
}

TEST_F(ValueStream, NegativeCountFailsBeforeDrawingAndLeavesTheStreamEmpty)
{
    FillStream(Stream, 5, 255);
    ListStream(Stream, &list, 5);
    const auto before = lines();
    // A marker that differs from the clock's 4242, so a reseed before the failure would show.
    vcl::randomState.seed = 777;
    try {
        FillStream(Stream, -1, 255);
        FAIL();
    } catch (const EStreamError &e) {
        EXPECT_STREQ(e.what(), "Out of memory while expanding memory stream");
    }
    EXPECT_EQ(vcl::randomState.seed, 777u) << "the generator was reseeded";
    // The five old values are gone although the fill failed, while the list still shows them: only
    // ListStream changes the lines.
    EXPECT_EQ(Stream->Size(), 0);
    EXPECT_EQ(lines(), before);
}

TEST_F(ValueStream, FillThatRunsOutOfMemoryKeepsTheValuesWritten)
{
    Stream = new TMemoryStream();
    // Set on a stream made beforehand, so the fill must keep this object for the limit to apply.
    // Ten values take 40 bytes, and the eleventh write fails.
    Stream->SetCapacityLimit(40); // room for ten values
    EXPECT_THROW(FillStream(Stream, 20, 255), EStreamError);
    EXPECT_EQ(Stream->Size(), 40);
    vcl::randomState.seed = clock;
    for (Integer v : values())
        EXPECT_EQ(v, Random(255));
}

TEST_F(ValueStream, ListShowsEachValueFollowedBySemicolonAndSpace)
{
    load({-4, 0, 2147483647, -2147483648});
    ListStream(Stream, &list, 4);
    EXPECT_EQ(lines(), (std::vector<String>{"-4; ", "0; ", "2147483647; ", "-2147483648; "}));
    EXPECT_EQ(list.Strings(0).size(), 4u);
}

struct ListCase {
    const char *name;
    Integer count;
    std::vector<String> expected;
};

// Names the case in test output instead of dumping its bytes.
class ListTable : public ValueStream, public testing::WithParamInterface<ListCase> {};

TEST_P(ListTable, ReplacesTheLines)
{
    load({5, 1, 9});
    // A line that must be gone afterwards, even for a zero or negative count, where the list ends
    // up empty.
    list.Add("old line");
    ListStream(Stream, &list, GetParam().count);
    EXPECT_EQ(lines(), GetParam().expected);
    EXPECT_EQ(list.UpdateCount(), 0);
}

// Asking for five lines from three values is no error: the last value, 9, fills the two lines left
// over.
INSTANTIATE_TEST_SUITE_P(
    Table, ListTable,
    testing::Values(ListCase{"AllValues", 3, {"5; ", "1; ", "9; "}}, ListCase{"Fewer", 2, {"5; ", "1; "}},
                    ListCase{"MoreRepeatsTheLast", 5, {"5; ", "1; ", "9; ", "9; ", "9; "}},
                    ListCase{"Zero", 0, {}}, ListCase{"Negative", -3, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Expected results are given as Min, Max, MinPos, MaxPos. Positions are byte offsets, four per
// value: in {5, 1, 9, 1, 9} the first 1 is at 4 and the first 9 at 8.
struct SearchCase {
    const char *name;
    std::vector<Integer> values;
    TMinMax found;
    std::vector<Integer> swapped;
    TMinMax foundAfterSwap;
};

// Names the case in test output instead of dumping its bytes.
class SearchAndSwap : public ValueStream, public testing::WithParamInterface<SearchCase> {};

void expectSame(const TMinMax &a, const TMinMax &b)
{
    EXPECT_EQ(a.Min, b.Min);
    EXPECT_EQ(a.Max, b.Max);
    EXPECT_EQ(a.MinPos, b.MinPos);
    EXPECT_EQ(a.MaxPos, b.MaxPos);
}

TEST_P(SearchAndSwap, FindsFirstOccurrencesAndSwapsInPlace)
{
    const SearchCase &c = GetParam();
    load(c.values);
    TMinMax r;
    FindMinMax(Stream, r);
    expectSame(r, c.found);
    EXPECT_EQ(Stream->Position(), Stream->Size());
    EXPECT_EQ(values(), c.values) << "the search changed the stream";

    // The search has left the position at the end, so the swap must seek to the offsets in r
    // itself.
    SwapMinMax(Stream, r);
    EXPECT_EQ(values(), c.swapped);
    // A second search shows that the extremes traded places. With ties the first occurrence may be
    // another one: {3, 7, 3, 7} becomes {7, 3, 3, 7}, so the minimum is now at 4 and the maximum
    // at 0.
    TMinMax again;
    FindMinMax(Stream, again);
    expectSame(again, c.foundAfterSwap);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchAndSwap,
    testing::Values(SearchCase{"OneValue", {42}, {42, 42, 0, 0}, {42}, {42, 42, 0, 0}},
                    SearchCase{
                        "TiesKeepTheFirst", {5, 1, 9, 1, 9}, {1, 9, 4, 8}, {5, 9, 1, 1, 9}, {1, 9, 8, 4}},
                    SearchCase{"Alternating", {3, 7, 3, 7}, {3, 7, 0, 4}, {7, 3, 3, 7}, {3, 7, 4, 0}},
                    SearchCase{"AllEqual", {6, 6, 6}, {6, 6, 0, 0}, {6, 6, 6}, {6, 6, 0, 0}},
                    SearchCase{"NegativesAreSigned",
                               {-5, 3, -2147483647 - 1, 2147483647},
                               {-2147483647 - 1, 2147483647, 8, 12},
                               {-5, 3, 2147483647, -2147483647 - 1},
                               {-2147483647 - 1, 2147483647, 12, 8}},
                    SearchCase{"MinFirstMaxLast", {0, 1, 2, 3}, {0, 3, 0, 12}, {3, 1, 2, 0}, {0, 3, 12, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ValueStream, SearchOfNoStreamOrAnEmptyOneLeavesTheResult)
{
    // Four different markers, so a write to any one field shows. The first search gets a null
    // stream, the second an existing stream of size zero.
    TMinMax r{1, 2, 3, 4};
    FindMinMax(Stream, r);
    expectSame(r, {1, 2, 3, 4});
    load({});
    FindMinMax(Stream, r);
    expectSame(r, {1, 2, 3, 4});
}

TEST_F(ValueStream, MaximumInTheLastOfTwoHundredPlaces)
{
    std::vector<Integer> v(200, 7);
    v.back() = 8;
    load(v);
    TMinMax r;
    FindMinMax(Stream, r);
    // The last of 200 values starts at 199 * 4 = 796, so a search that stops one value early would
    // miss it. The minimum 7 fills the other places, and its first one counts.
    EXPECT_EQ(r.MaxPos, 796);
    EXPECT_EQ(r.MinPos, 0);
}

TEST_F(ValueStream, WholeExerciseWithoutAWindow)
{
    FillStream(Stream, 200, 255);
    ListStream(Stream, &list, 200);
    TMinMax r;
    FindMinMax(Stream, r);
    const auto before = values();
    SwapMinMax(Stream, r);
    const auto after = values();
    // Offsets are in bytes, so dividing by four gives the index into the values.
    EXPECT_EQ(after[r.MaxPos / 4], r.Min);
    EXPECT_EQ(after[r.MinPos / 4], r.Max);
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i)
        changed += before[i] != after[i];
    // The drawn values aren't fixed here, so both outcomes are allowed for: two places change when
    // the extremes differ, and none when all the values are equal.
    EXPECT_EQ(changed, r.Min == r.Max ? 0 : 2);
    EXPECT_EQ(Stream->Size(), 800);
}

} // namespace
