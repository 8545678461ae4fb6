// The runtime's generator and clock (vcl/System).
#include <gtest/gtest.h>
#include <set>

#include "CaseName.h"
#include "vcl/System.h"

namespace {

using zerkol::test::operator<<;

// Pins the clock so that Randomize seeds alike on each run: the long loops draw a fixed sequence,
// and a failure repeats.
class RandomRange : public testing::Test {
protected:
    void SetUp() override
    {
        vcl::SetTimeOfDayClock([] { return Cardinal{12345}; });
    }
    // The clock is shared by the whole process, so the fixed one is dropped before the next test
    // runs.
    void TearDown() override { vcl::SetTimeOfDayClock({}); }
};

struct RangeCase {
    const char *name;
    Integer range;
    Int64 lowest; // as signed values
    Int64 highest;
};

// RandomRange already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class RandomRangeRule : public RandomRange, public testing::WithParamInterface<RangeCase> {};

TEST_P(RandomRangeRule, StaysWithinTheRange)
{
    const RangeCase c = GetParam();
    Randomize();
    for (int i = 0; i < 200'000; ++i) {
        const Integer v = Random(c.range);
        ASSERT_GE(v, c.lowest);
        ASSERT_LE(v, c.highest);
    }
}

// A negative range counts as unsigned: the most negative Integer is 2^31, so its results are 0 to
// 2^31 - 1, none of them negative.
INSTANTIATE_TEST_SUITE_P(Table, RandomRangeRule,
                         testing::Values(RangeCase{"Default", 255, 0, 254}, RangeCase{"One", 1, 0, 0},
                                         RangeCase{"Zero", 0, 0, 0}, RangeCase{"Two", 2, 0, 1},
                                         RangeCase{"MostNegative", std::numeric_limits<Integer>::min(), 0,
                                                   std::numeric_limits<Integer>::max()}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RandomRange, SmallRangeDrawsEveryValue)
{
    Randomize();
    std::set<Integer> seen;
    for (int i = 0; i < 10'000; ++i)
        seen.insert(Random(255));
    // With even draws, a given value is missed 10,000 times with a chance of about e^-39, so a gap
    // here means the value cannot be reached.
    EXPECT_EQ(seen.size(), 255u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 254);
}

TEST_F(RandomRange, MinusOneNeverGivesMinusOne)
{
    // U = 2^32 - 1: the top value 0xFFFFFFFF (-1) is out of range. The draw that
    // comes closest to it maps to 0xFFFFFFFE.
    Randomize();
    bool negative = false;
    for (int i = 0; i < 1'000'000; ++i) {
        const Integer v = Random(-1);
        ASSERT_NE(v, -1);
        negative = negative || v < 0;
    }
    EXPECT_TRUE(negative);
    // Find the seed whose next draw is the largest possible and check its value.
    vcl::randomState.seed = (0xFFFFFFFFu - 1013904223u) * 4276115653u; // inverse of 1664525
    // Undoes one step, seed * 1664525 + 1013904223 modulo 2^32, so this call moves the state to
    // 0xFFFFFFFF.
    EXPECT_EQ(static_cast<Cardinal>(Random(-1)), 0xFFFFFFFEu);
}

TEST_F(RandomRange, OtherNegativesReadBackAsSignedValues)
{
    Randomize();
    Integer lowest = 0, highest = 0;
    for (int i = 0; i < 100'000; ++i) {
        const Integer v = Random(-1000);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        // 0 .. 2^32 - 1001 as unsigned: never -1000 .. -1
        ASSERT_FALSE(v >= -1000 && v <= -1) << v;
    }
    // The range is 4294966296 unsigned, so results read as 0 to 2147483647 or -2147483648 to
    // -1001; these bounds show that both halves are reached.
    EXPECT_LT(lowest, -1'000'000'000);
    EXPECT_GT(highest, 1'000'000'000);
}

TEST(Randomize, SameClockValueGivesTheSameSequence)
{
    auto draw = [](Cardinal clock) {
        vcl::SetTimeOfDayClock([clock] { return clock; });
        Randomize();
        std::vector<Integer> v;
        for (int i = 0; i < 50; ++i)
            v.push_back(Random(1'000'000));
        vcl::SetTimeOfDayClock({});
        return v;
    };
    // Each call reseeds, so the second starts over instead of continuing the first one's sequence.
    EXPECT_EQ(draw(1000), draw(1000));
    EXPECT_NE(draw(1000), draw(1001));
}

TEST(Randomize, RealClockIsTheTimeOfDayInMilliseconds)
{
    const Cardinal now = vcl::TimeOfDayMs();
    EXPECT_LT(now, 86'400'000u);
}

} // namespace
