// Faults the fuzzers found (fuzz/), each kept as a plain case. Their minimal inputs
// stay in fuzz/corpus/ so the fuzzers replay them on every run too.
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "vcl/Classes.h"

namespace {

constexpr Int64 kInt64Max = std::numeric_limits<Int64>::max();

std::vector<unsigned char> contentOf(const TMemoryStream &s)
{
    const auto *p = static_cast<const unsigned char *>(s.Memory());
    return {p, p + s.Size()};
}

// A write whose end no 64-bit offset can hold used to overflow the end's sum
// (undefined behaviour) instead of failing like any other write past the limit.
struct FarWrite {
    const char *name;
    Int64 position;
    Integer count;
};

class MemoryStreamFarWrite : public testing::TestWithParam<FarWrite> {};

TEST_P(MemoryStreamFarWrite, FailsAndChangesNothing)
{
    const FarWrite c = GetParam();
    TMemoryStream s;
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    s.Write(bytes, 3);
    s.SetPosition(c.position);
    EXPECT_THROW(s.Write(bytes, c.count), EStreamError);
    EXPECT_EQ(s.Size(), 3);
    EXPECT_EQ(s.Position(), c.position);
    EXPECT_EQ(contentOf(s), (std::vector<unsigned char>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Table, MemoryStreamFarWrite,
                         testing::Values(FarWrite{"AtTheLastOffset", kInt64Max, 1},
                                         FarWrite{"EndOneBeyondTheLastOffset", kInt64Max - 3, 5},
                                         FarWrite{"EndAtTheLastOffset", kInt64Max - 8, 8},
                                         FarWrite{"LargestCountFarOut", kInt64Max / 2 + 1,
                                                  std::numeric_limits<Integer>::max()}),
                         [](const auto &info) { return std::string(info.param.name); });

// A limit lowered below what the stream had already allocated used to be ignored:
// growth within the old allocation went past the new limit.
class MemoryStreamLoweredLimit : public testing::Test {
protected:
    void SetUp() override
    {
        s.SetCapacityLimit(64);
        const unsigned char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        s.Write(bytes, 10);
        ASSERT_GT(s.Capacity(), 12); // room to grow without reallocating
        s.SetCapacityLimit(8);
        s.SetPosition(4);
        before = contentOf(s);
    }

    void expectUnchanged()
    {
        EXPECT_EQ(s.Size(), 10);
        EXPECT_EQ(s.Position(), 4);
        EXPECT_EQ(contentOf(s), before);
    }

    TMemoryStream s;
    std::vector<unsigned char> before;
};

TEST_F(MemoryStreamLoweredLimit, GrowingWriteFails)
{
    s.SetPosition(10);
    const unsigned char b = 0xEE;
    EXPECT_THROW(s.Write(&b, 1), EStreamError);
    EXPECT_EQ(s.Position(), 10);
    s.SetPosition(4);
    expectUnchanged();
}

TEST_F(MemoryStreamLoweredLimit, SetSizeBeyondTheLimitFailsEvenWhenShrinking)
{
    EXPECT_THROW(s.SetSize(12), EStreamError);
    EXPECT_THROW(s.SetSize(9), EStreamError);
    expectUnchanged();
}

TEST_F(MemoryStreamLoweredLimit, WriteInsideTheContentStillWorks)
{
    const unsigned char two[2] = {0xEE, 0xEF};
    EXPECT_EQ(s.Write(two, 2), 2); // bytes 4 and 5, no growth
    before[4] = 0xEE;
    before[5] = 0xEF;
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Position(), 6);
    EXPECT_EQ(contentOf(s), before);
}

TEST_F(MemoryStreamLoweredLimit, ShrinkingToTheLimitWorks)
{
    s.SetSize(8);
    EXPECT_EQ(s.Size(), 8);
    EXPECT_EQ(s.Position(), 4);
}

} // namespace
