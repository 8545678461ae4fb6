// The memory stream (TMemoryStream in vcl/Classes): the bytes, the position, growth and its failures.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "CaseName.h"
#include "vcl/Classes.h"

namespace {

using zerkol::test::operator<<;

constexpr Int64 kInt64Max = std::numeric_limits<Int64>::max();
constexpr const char *kOutOfMemory = "Out of memory while expanding memory stream";

std::vector<unsigned char> contentOf(const TMemoryStream &s)
{
    const auto *p = static_cast<const unsigned char *>(s.Memory());
    return {p, p + s.Size()};
}

void writeBytes(TMemoryStream &s, std::initializer_list<unsigned char> bytes)
{
    for (unsigned char b : bytes)
        s.Write(&b, 1);
}

TEST(MemoryStream, CreateIsEmptyAtPositionZero)
{
    TMemoryStream s;
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStream, ClearReleasesContentAndRewinds)
{
    TMemoryStream s;
    writeBytes(s, {1, 2, 3});
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.Capacity(), 0);
}

TEST(MemoryStream, WriteGrowsAndAdvances)
{
    TMemoryStream s;
    const Integer v = 0x04030201;
    EXPECT_EQ(s.Write(&v, 4), 4);
    EXPECT_EQ(s.Size(), 4);
    EXPECT_EQ(s.Position(), 4);
    EXPECT_EQ(contentOf(s), (std::vector<unsigned char>{1, 2, 3, 4})); // little-endian
}

TEST(MemoryStream, WriteInsideOverwritesWithoutGrowing)
{
    TMemoryStream s;
    writeBytes(s, {1, 2, 3, 4, 5, 6});
    s.SetPosition(2);
    const unsigned char two[] = {9, 9};
    EXPECT_EQ(s.Write(two, 2), 2);
    EXPECT_EQ(s.Size(), 6);
    EXPECT_EQ(s.Position(), 4);
    EXPECT_EQ(contentOf(s), (std::vector<unsigned char>{1, 2, 9, 9, 5, 6}));
}

TEST(MemoryStream, WritePastTheEndFillsTheGapWithZeros)
{
    TMemoryStream s;
    writeBytes(s, {7});
    s.SetPosition(4);
    writeBytes(s, {8});
    EXPECT_EQ(contentOf(s), (std::vector<unsigned char>{7, 0, 0, 0, 8}));
}

struct ReadCase {
    const char *name;
    Int64 position;
    Integer count;
    Integer expectRead;
    Int64 expectPosition;
};

class MemoryStreamRead : public testing::TestWithParam<ReadCase> {};

TEST_P(MemoryStreamRead, CopiesWhatIsLeftAndNeverTouchesTheBufferOtherwise)
{
    const ReadCase c = GetParam();
    TMemoryStream s;
    writeBytes(s, {10, 11, 12, 13, 14, 15}); // six bytes
    s.SetPosition(c.position);
    std::array<unsigned char, 8> buffer;
    buffer.fill(0xAA);
    EXPECT_EQ(s.Read(buffer.data(), c.count), c.expectRead);
    EXPECT_EQ(s.Position(), c.expectPosition);
    for (Integer i = 0; i < c.expectRead; ++i)
        EXPECT_EQ(buffer[i], 10 + c.position + i);
    for (size_t i = c.expectRead; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xAA) << "byte " << i << " was touched";
}

INSTANTIATE_TEST_SUITE_P(Table, MemoryStreamRead,
                         testing::Values(ReadCase{"Whole", 0, 4, 4, 4}, ReadCase{"ShortAtTheEnd", 4, 4, 2, 6},
                                         ReadCase{"AtTheEnd", 6, 4, 0, 6},
                                         ReadCase{"PastTheEnd", 100, 4, 0, 100},
                                         ReadCase{"NegativePosition", -4, 4, 0, -4},
                                         ReadCase{"ZeroCount", 0, 0, 0, 0},
                                         ReadCase{"NegativeCount", 0, -1, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MemoryStream, ReadOnAnEmptyStreamLeavesTheBuffer)
{
    TMemoryStream s;
    Integer v = 1234;
    EXPECT_EQ(s.Read(&v, 4), 0);
    EXPECT_EQ(v, 1234);
}

TEST(MemoryStream, PositionAcceptsAnyOffset)
{
    TMemoryStream s;
    for (Int64 p : {Int64{0}, Int64{5}, Int64{-7}, Int64{1} << 40}) {
        s.SetPosition(p);
        EXPECT_EQ(s.Position(), p);
    }
    EXPECT_EQ(s.Size(), 0);
}

TEST(MemoryStream, SetSizeGrowsWithZerosAndKeepsPosition)
{
    TMemoryStream s;
    writeBytes(s, {1, 2});
    s.SetSize(5);
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(s.Position(), 2);
    EXPECT_EQ(contentOf(s), (std::vector<unsigned char>{1, 2, 0, 0, 0}));
}

// Bytes that were written, cut off and then grown back read as zero again, in a
// buffer of the allocator's and in one of whole pages (where growth skips zeroing
// bytes it knows are zero).
struct RegrowCase {
    const char *name;
    Int64 bytes;
};

class MemoryStreamRegrow : public testing::TestWithParam<RegrowCase> {};

TEST_P(MemoryStreamRegrow, BytesCutOffReadAsZeroWhenGrownBack)
{
    const Int64 n = GetParam().bytes;
    TMemoryStream s;
    s.SetSize(n); // a fill's order: the size first, then every byte written
    const std::vector<unsigned char> ones(static_cast<size_t>(n), 0xFF);
    s.SetPosition(0);
    s.Write(ones.data(), static_cast<Integer>(n));
    s.SetSize(n / 2);
    s.SetSize(n);
    const auto *p = static_cast<const unsigned char *>(s.Memory());
    EXPECT_EQ(std::count(p, p + n / 2, 0xFF), n / 2);
    EXPECT_EQ(std::count(p + n / 2, p + n, 0), n - n / 2);
    // A write past the end leaves zeros in the gap, where ones were before.
    s.SetSize(n / 4);
    s.SetPosition(n - 1);
    const unsigned char seven = 7;
    s.Write(&seven, 1);
    p = static_cast<const unsigned char *>(s.Memory());
    EXPECT_EQ(std::count(p + n / 4, p + n - 1, 0), n - 1 - n / 4);
    EXPECT_EQ(p[n - 1], 7);
    // Growth beyond all that was ever written reads as zero too.
    s.SetSize(2 * n);
    p = static_cast<const unsigned char *>(s.Memory());
    EXPECT_EQ(std::count(p + n, p + 2 * n, 0), n);
}

INSTANTIATE_TEST_SUITE_P(Table, MemoryStreamRegrow,
                         testing::Values(RegrowCase{"Small", 4096}, RegrowCase{"WholePages", Int64{3} << 20}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MemoryStream, SetSizeShrinkingMovesAPositionBeyondTheEndToTheEnd)
{
    TMemoryStream s;
    writeBytes(s, {1, 2, 3, 4});
    s.SetSize(2);
    EXPECT_EQ(s.Size(), 2);
    EXPECT_EQ(s.Position(), 2);
    s.SetPosition(1);
    s.SetSize(3);
    EXPECT_EQ(s.Position(), 1);
}

TEST(MemoryStream, SetSizeZeroOnAnEmptyStreamChangesNothing)
{
    TMemoryStream s;
    s.SetSize(0);
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
}

// Every failed growth raises the one message and leaves size, position and content.
struct GrowthFailure {
    const char *name;
    std::function<void(TMemoryStream &)> grow;
};

class MemoryStreamFailedGrowth : public testing::TestWithParam<GrowthFailure> {};

TEST_P(MemoryStreamFailedGrowth, RaisesAndChangesNothing)
{
    TMemoryStream s;
    s.SetCapacityLimit(16);
    writeBytes(s, {1, 2, 3, 4, 5, 6});
    s.SetPosition(3);
    const auto before = contentOf(s);
    try {
        GetParam().grow(s);
        FAIL() << "no error raised";
    } catch (const EStreamError &e) {
        EXPECT_STREQ(e.what(), kOutOfMemory);
        EXPECT_EQ(e.Message(), kOutOfMemory);
    }
    EXPECT_EQ(s.Size(), 6);
    EXPECT_EQ(s.Position(), 3);
    EXPECT_EQ(contentOf(s), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MemoryStreamFailedGrowth,
    testing::Values(GrowthFailure{"NegativeSize", [](TMemoryStream &s) { s.SetSize(-1); }},
                    GrowthFailure{"MostNegativeSize",
                                  [](TMemoryStream &s) { s.SetSize(std::numeric_limits<Integer>::min()); }},
                    GrowthFailure{"SizePastTheLimit", [](TMemoryStream &s) { s.SetSize(17); }},
                    GrowthFailure{"WritePastTheLimit",
                                  [](TMemoryStream &s) {
                                      const unsigned char bytes[14] = {};
                                      s.Write(bytes, 14); // 3 + 14 > 16
                                  }},
                    GrowthFailure{"SizeTheMachineCannotHold",
                                  [](TMemoryStream &s) {
                                      s.SetCapacityLimit(Int64{1} << 62);
                                      s.SetSize(Int64{1} << 61);
                                  }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MemoryStream, NegativeSetSizeOnAnEmptyStreamFails)
{
    TMemoryStream s;
    EXPECT_THROW(s.SetSize(-4), EStreamError);
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStream, DefaultLimitIsTheLargestSignedThirtyTwoBitSize)
{
    TMemoryStream s;
    EXPECT_EQ(s.CapacityLimit(), 2147483647);
    EXPECT_THROW(s.SetSize(Int64{2147483647} + 1), EStreamError);
    EXPECT_EQ(s.Size(), 0);
}

TEST(MemoryStream, WritesGrowGeometrically)
{
    TMemoryStream s;
    int reallocations = 0;
    Int64 capacity = s.Capacity();
    for (Integer i = 0; i < 1'000'000; ++i) {
        s.Write(&i, 4);
        if (s.Capacity() != capacity) {
            ++reallocations;
            capacity = s.Capacity();
        }
    }
    EXPECT_EQ(s.Size(), 4'000'000);
    EXPECT_LT(reallocations, 40);
}

TEST(MemoryStream, GrowthStopsExactlyAtTheLimit)
{
    TMemoryStream s;
    s.SetCapacityLimit(10);
    const unsigned char b = 1;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(s.Write(&b, 1), 1);
    EXPECT_THROW(s.Write(&b, 1), EStreamError);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Position(), 10);
}

// Found by the fuzzer (fuzz/corpus/fuzz_memorystream/regress-write-end-overflows-int64):
// a write whose end no 64-bit offset can hold used to overflow the end's sum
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

// Found by the fuzzer (fuzz/corpus/fuzz_memorystream/regress-growth-past-lowered-limit):
// a limit lowered below what the stream had already allocated used to be ignored:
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
