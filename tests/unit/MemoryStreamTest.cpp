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
#include "vcl/SysUtils.h"

namespace {

using zerkol::test::operator<<;

// Far-write positions are measured back from here, so that adding a count lands on the largest
// offset or wraps past it.
constexpr Int64 kInt64Max = std::numeric_limits<Int64>::max();
// The full text of the stream's growth error, with no full stop; the failed-growth cases compare
// it with both what() and Message().
constexpr const char *kOutOfMemory = "Out of memory while expanding memory stream";

// Copies Size() bytes out of the stream, so a snapshot taken before a change stays valid when the
// buffer later moves or is freed. An empty stream gives an empty range and so an empty vector.
std::vector<unsigned char> contentOf(const TMemoryStream &s)
{
    const auto *p = static_cast<const unsigned char *>(s.Memory());
    return {p, p + s.Size()};
}

// Makes one Write call a byte, starting at the current position, which each call moves on by one.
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

// Clear goes further than SetSize(0) is asked to here: the capacity must read 0 as well, so the
// buffer is given up and not kept for later writes.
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
    // Each byte of the value differs, so the order in which they land in the stream shows.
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
    // The write covers offsets 2 and 3 and ends at 4, short of the size of 6, so the size must
    // stay and bytes 5 and 6 must survive.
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
    // The stream holds one byte and the position skips to 4: offsets 1 to 3 were never written and
    // must read as zero, which makes the size 5.
    s.SetPosition(4);
    writeBytes(s, {8});
    EXPECT_EQ(contentOf(s), (std::vector<unsigned char>{7, 0, 0, 0, 8}));
}

struct ReadCase {
    const char *name;
    Int64 position;
    Integer count;
    // The smaller of the count and what is left from the position: at position 4 of six bytes, a
    // read of 4 gives 2. It is 0 at or past the end, at a negative position and for a count of 0
    // or less.
    Integer expectRead;
    // The position moves by the bytes read, not by the count asked for; a read that gives nothing
    // leaves it where it was, even at -4 or 100.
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
    // None of the stream's bytes, 10 to 15, equals 0xAA, so a byte copied too far cannot pass for
    // the fill.
    buffer.fill(0xAA);
    EXPECT_EQ(s.Read(buffer.data(), c.count), c.expectRead);
    EXPECT_EQ(s.Position(), c.expectPosition);
    // The byte at offset p is 10 + p. For ShortAtTheEnd the position is 4, so the two bytes read
    // must be 14 and 15, and buffer bytes 2 to 7 must still hold the fill.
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

// Calls one after another go straight ahead between checks; every byte still comes
// once, in order, and the stream's last byte, a boundary and the end are where a
// stretch stops: sizes and counts that put a call's end exactly on them and one past.
struct SequenceCase {
    const char *name;
    Int64 size;
    Integer count;
};

class MemoryStreamSequence : public testing::TestWithParam<SequenceCase> {};

// The expected byte at offset i, cut to eight bits. With i * 7 alone the pattern would repeat
// every 256 bytes and hide a block read from the wrong place; i / 251 shifts it, so offset 0 gives
// 0 and offset 256 gives 1792 + 1, which is 1.
unsigned char byteAt(Int64 i)
{
    return static_cast<unsigned char>(i * 7 + i / 251);
}

TEST_P(MemoryStreamSequence, ReadsGiveEveryByteOnceUpToTheEnd)
{
    const SequenceCase c = GetParam();
    TMemoryStream s;
    std::vector<unsigned char> content(static_cast<size_t>(c.size));
    for (Int64 i = 0; i < c.size; ++i)
        content[static_cast<size_t>(i)] = byteAt(i);
    // The content goes in with a single call, so the many small calls under test here are the
    // reads alone.
    s.Write(content.data(), static_cast<Integer>(c.size));
    s.SetPosition(0);
    std::vector<unsigned char> buffer(static_cast<size_t>(c.count));
    Int64 at = 0;
    // Runs until a read gives 0, and that last read is checked like the others before the loop
    // ends. With size 3 and count 4, the first read gives 3 and leaves the fourth buffer byte
    // alone; the second gives 0 and the position stays 3.
    for (;;) {
        // Refilled before each read, so bytes left from the previous call cannot be taken for
        // bytes this call delivered.
        std::fill(buffer.begin(), buffer.end(), 0xAA);
        const Integer n = s.Read(buffer.data(), c.count);
        ASSERT_EQ(n, std::min<Int64>(c.count, c.size - at)) << "at " << at;
        for (Integer i = 0; i < n; ++i)
            ASSERT_EQ(buffer[i], byteAt(at + i)) << "at " << at + i;
        for (size_t i = static_cast<size_t>(n); i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xAA) << "byte " << i << " past the end was touched";
        at += n;
        ASSERT_EQ(s.Position(), at);
        if (n == 0)
            break;
    }
    EXPECT_EQ(at, c.size);
}

TEST_P(MemoryStreamSequence, WritesPutEveryByteOnceAndGrowExactly)
{
    const SequenceCase c = GetParam();
    TMemoryStream s;
    std::vector<unsigned char> buffer(static_cast<size_t>(c.count));
    for (Int64 at = 0; at < c.size; at += c.count) {
        // The whole buffer is filled even when the last call writes less of it. The surplus bytes
        // must not reach the stream, which the size checks below would show.
        for (Integer i = 0; i < c.count; ++i)
            buffer[static_cast<size_t>(i)] = byteAt(at + i);
        // The last call is cut to what is missing: size 3 with count 4 writes 3 bytes, and
        // position and size must both end at 3.
        const auto n = static_cast<Integer>(std::min<Int64>(c.count, c.size - at));
        ASSERT_EQ(s.Write(buffer.data(), n), n);
        ASSERT_EQ(s.Position(), at + n);
        ASSERT_EQ(s.Size(), at + n);
    }
    const std::vector<unsigned char> content = contentOf(s);
    ASSERT_EQ(static_cast<Int64>(content.size()), c.size);
    for (Int64 i = 0; i < c.size; ++i)
        ASSERT_EQ(content[static_cast<size_t>(i)], byteAt(i)) << "at " << i;
}

// The table's sizes are built from this, so they stay on and around the check boundaries if the
// constant changes.
constexpr Int64 kCheck = vcl::kWorkCheckBytes;

// In the first case the last full call ends exactly on a boundary that is also the end; the second
// has one more value after it. In ThreesAcrossBoundaries, 3 * kCheck divides by three, so the last
// call moves just the 2 bytes left over.
INSTANTIATE_TEST_SUITE_P(
    Table, MemoryStreamSequence,
    testing::Values(SequenceCase{"FoursEndingOnABoundary", 2 * kCheck, 4},
                    SequenceCase{"FoursOnePastABoundary", 2 * kCheck + 4, 4},
                    SequenceCase{"ThreesAcrossBoundaries", 3 * kCheck + 2, 3},
                    SequenceCase{"EightsEndingShort", kCheck + 8 * 5 + 5, 8},
                    SequenceCase{"OnesAcrossABoundary", kCheck + 3, 1},
                    SequenceCase{"OneValue", 4, 4}, SequenceCase{"ShorterThanACall", 3, 4},
                    SequenceCase{"PagedFours", (Int64{1} << 21) + 4, 4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MemoryStream, ReadOnAnEmptyStreamLeavesTheBuffer)
{
    TMemoryStream s;
    Integer v = 1234;
    EXPECT_EQ(s.Read(&v, 4), 0);
    EXPECT_EQ(v, 1234);
}

// SetPosition compares the offset with neither the size nor the limit: 1 << 40 is far above the
// default limit, yet it is kept as given and the size stays 0. Refusing is left to the write that
// follows.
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

// With n = 4096, the stream is filled with ones, cut to 2048 and grown back: the first 2048 bytes
// must still be 0xFF and the other 2048 must be zero, though their old contents may still lie in
// the buffer.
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
    // Memory() is asked for again after each change of size that may move the buffer; a pointer
    // kept from before could dangle.
    const auto *p = static_cast<const unsigned char *>(s.Memory());
    EXPECT_EQ(std::count(p, p + n / 2, 0xFF), n / 2);
    EXPECT_EQ(std::count(p + n / 2, p + n, 0), n - n / 2);
    // A write past the end leaves zeros in the gap, where ones were before.
    s.SetSize(n / 4);
    // With n = 4096 the size is now 1024 and the one byte goes to offset 4095. Offsets 1024 to
    // 4094, 3071 bytes, become the gap that must be zero.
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

// One size for each kind of buffer; both are multiples of four, so the halves and quarters come
// out exact.
INSTANTIATE_TEST_SUITE_P(Table, MemoryStreamRegrow,
                         testing::Values(RegrowCase{"Small", 4096}, RegrowCase{"WholePages", Int64{3} << 20}),
                         [](const auto &info) { return std::string(info.param.name); });

// After four writes the position is 4, and shrinking to 2 pulls it back to 2. A position still
// inside is left alone: 1 stays 1 when the size goes to 3.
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
    // The step that must raise EStreamError. It gets a stream of six bytes at position 3 with a
    // limit of 16.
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
    // Caught by hand because the message is checked as well as the type. FAIL returns from the
    // test, so the state checks below run only after the expected error.
    try {
        GetParam().grow(s);
        FAIL() << "no error raised";
    } catch (const EStreamError &e) {
        EXPECT_STREQ(e.what(), kOutOfMemory);
        EXPECT_EQ(e.Message(), kOutOfMemory);
    }
    // A growth must find out that it fails before it touches size or position, or a caller that
    // catches the error would go on with a damaged stream.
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
                                      // The limit is raised first, so that 1 << 61 passes the
                                      // limit check and the allocation itself has to fail; at a
                                      // limit of 16 this would merely repeat SizePastTheLimit.
                                      s.SetCapacityLimit(Int64{1} << 62);
                                      s.SetSize(Int64{1} << 61);
                                  }}),
    [](const auto &info) { return std::string(info.param.name); });

// Having nothing to cut off does not make a negative size acceptable; it is refused as it is on a
// filled stream.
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
    // The sum is made in 64 bits; in 32 it would overflow before it reached the stream.
    EXPECT_THROW(s.SetSize(Int64{2147483647} + 1), EStreamError);
    EXPECT_EQ(s.Size(), 0);
}

// Each change of capacity counts as one reallocation. Doubling from a few bytes to 4,000,000 takes
// about 20 of them, while growth in fixed steps of 4096 bytes would take over 900, so the bound of
// 40 tells the two apart.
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

// A growth step larger than the room left must not fail early: all ten one-byte writes fit under a
// limit of 10, and the eleventh raises and leaves size and position at 10.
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
    // The refusal has to come before the source is read: in LargestCountFarOut the count is far
    // larger than the eight bytes the buffer holds.
    EXPECT_THROW(s.Write(bytes, c.count), EStreamError);
    EXPECT_EQ(s.Size(), 3);
    EXPECT_EQ(s.Position(), c.position);
    EXPECT_EQ(contentOf(s), (std::vector<unsigned char>{1, 2, 3}));
}

// In the first two cases position plus count does not fit in 64 bits. In the last two it does,
// kInt64Max - 8 + 8 being exactly kInt64Max, and the write must fail on the capacity limit
// instead.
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
    // Leaves ten bytes at position 4 under a limit of 8, a size already above its limit. Lowering
    // the limit neither fails nor cuts the content.
    void SetUp() override
    {
        s.SetCapacityLimit(64);
        const unsigned char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        s.Write(bytes, 10);
        // Every size the tests ask for is at most 12. Without this spare room a growth would have
        // to reallocate, and the tests would not reach growth inside the old allocation.
        ASSERT_GT(s.Capacity(), 12); // room to grow without reallocating
        s.SetCapacityLimit(8);
        s.SetPosition(4);
        before = contentOf(s);
    }

    // Expects position 4, as SetUp left it; a test that moves the position has to put it back
    // first.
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
    // One byte at the end would make the size 11, which the allocation could hold but the limit of
    // 8 does not allow.
    s.SetPosition(10);
    const unsigned char b = 0xEE;
    EXPECT_THROW(s.Write(&b, 1), EStreamError);
    EXPECT_EQ(s.Position(), 10);
    s.SetPosition(4);
    expectUnchanged();
}

// The new size is held against the limit, not against the old size: 12 grows and 9 shrinks, but
// both are above 8.
TEST_F(MemoryStreamLoweredLimit, SetSizeBeyondTheLimitFailsEvenWhenShrinking)
{
    EXPECT_THROW(s.SetSize(12), EStreamError);
    EXPECT_THROW(s.SetSize(9), EStreamError);
    expectUnchanged();
}

// The write ends at offset 6, inside the ten bytes, so no growth is involved. Only the two changed
// bytes are edited in the expected copy, so the comparison also shows that their neighbours kept
// their values.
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

// A size equal to the limit is allowed, and position 4 lies inside the new end, so it does not
// move.
TEST_F(MemoryStreamLoweredLimit, ShrinkingToTheLimitWorks)
{
    s.SetSize(8);
    EXPECT_EQ(s.Size(), 8);
    EXPECT_EQ(s.Position(), 4);
}

// A read or write after the stream changed under it (its size, its position, its
// limit) sees the change, though the calls before went straight ahead.
struct ChangeCase {
    const char *name;
    // Runs between two reads, when four bytes have been read and the position is 4.
    std::function<void(TMemoryStream &)> change;
    Integer expectRead;
    Int64 expectPosition;
};

class MemoryStreamChanged : public testing::TestWithParam<ChangeCase> {};

// The 32 bytes each hold their own offset, so a value read tells where it came from. The first
// read puts the stream in the middle of sequential work before the change.
TEST_P(MemoryStreamChanged, TheNextReadSeesIt)
{
    const ChangeCase c = GetParam();
    TMemoryStream s;
    for (unsigned char b = 0; b < 32; ++b)
        s.Write(&b, 1);
    s.SetPosition(0);
    Integer v = 0;
    ASSERT_EQ(s.Read(&v, 4), 4);
    c.change(s);
    std::array<unsigned char, 4> buffer;
    buffer.fill(0xAA);
    // Taken after the change, which may have moved the position; the bytes expected are from, from
    // + 1 and so on, and the fill beyond expectRead.
    const Int64 from = s.Position();
    EXPECT_EQ(s.Read(buffer.data(), 4), c.expectRead);
    EXPECT_EQ(s.Position(), c.expectPosition);
    for (Integer i = 0; i < 4; ++i)
        EXPECT_EQ(buffer[static_cast<size_t>(i)], i < c.expectRead ? from + i : 0xAA) << "byte " << i;
}

// Shrinking to 2 pulls the position from 4 to 2, where nothing is left to read; shrinking to 6
// leaves offsets 4 and 5. In WrittenOnTo the write moves the position to 5, so the read takes 5 to
// 8 and ends at 9.
INSTANTIATE_TEST_SUITE_P(
    Table, MemoryStreamChanged,
    testing::Values(ChangeCase{"ShrunkToBehindThePosition", [](TMemoryStream &s) { s.SetSize(2); }, 0, 2},
                    ChangeCase{"ShrunkToInsideTheNextRead", [](TMemoryStream &s) { s.SetSize(6); }, 2, 6},
                    ChangeCase{"PositionSetNegative", [](TMemoryStream &s) { s.SetPosition(-2); }, 0, -2},
                    ChangeCase{"PositionSetPastTheEnd", [](TMemoryStream &s) { s.SetPosition(40); }, 0, 40},
                    ChangeCase{"PositionSetBack", [](TMemoryStream &s) { s.SetPosition(1); }, 4, 5},
                    ChangeCase{"Cleared", [](TMemoryStream &s) { s.Clear(); }, 0, 0},
                    ChangeCase{"WrittenOnTo",
                               [](TMemoryStream &s) {
                                   const unsigned char b = 4;
                                   s.Write(&b, 1); // byte 4, as it was
                               },
                               4, 9}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MemoryStream, AWriteAfterTheLimitWasLoweredFails)
{
    TMemoryStream s;
    const unsigned char bytes[4] = {1, 2, 3, 4};
    s.Write(bytes, 4);
    ASSERT_GT(s.Capacity(), 8); // the next write would fit without growing
    // Two bytes are left under the new limit: 4 + 4 is refused with nothing written, then 4 + 2
    // ends exactly on it and passes.
    s.SetCapacityLimit(6);
    EXPECT_THROW(s.Write(bytes, 4), EStreamError);
    EXPECT_EQ(s.Size(), 4);
    EXPECT_EQ(s.Position(), 4);
    EXPECT_EQ(s.Write(bytes, 2), 2);
    EXPECT_EQ(s.Size(), 6);
}

// ----- keeping long work alive -------------------------------------------------------
// Reads and writes hand how far they are to the work hook now and then; a hook that
// throws stops the work before the call that met it moves anything.

struct WorkCall {
    Int64 done;
    // -1 when the work does not know its end, as with writes.
    Int64 total;
    const vcl::WorkWords *words;
};

// Installs a hook that notes each check and can stop the work at a chosen point. The hook is a
// static function with no object to go with it, so what it collects is static too and SetUp has to
// reset it for each test.
class MemoryStreamWork : public testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        stopFrom = -1;
        vcl::SetWorkHook(record);
    }
    // The hook outlives the fixture object unless it is taken off; tests that run later would go
    // on being recorded.
    void TearDown() override { vcl::SetWorkHook(nullptr); }

    static void record(Int64 done, Int64 total, const vcl::WorkWords &words)
    {
        calls.push_back({done, total, &words});
        // Cleared before Abort, which leaves by an exception, so one setting stops the work once
        // and the test can then go on using the stream.
        if (stopFrom >= 0 && done >= stopFrom) {
            stopFrom = -1;
            Abort();
        }
    }
    // The largest stretch of bytes gone through with no check, from `from` to `to`.
    static Int64 longestStretch(Int64 from, Int64 to)
    {
        // Checks at 100 and 300 on the way from 0 to 350 leave stretches of 100, 200 and 50, so
        // the result is 200. With no checks it is the whole way.
        Int64 longest = 0, last = from;
        for (const WorkCall &c : calls) {
            longest = std::max(longest, c.done - last);
            last = c.done;
        }
        return std::max(longest, to - last);
    }

    static inline std::vector<WorkCall> calls;
    // The first check at or past this many bytes stops the work; a negative value never does.
    static inline Int64 stopFrom = -1;
    static constexpr Int64 kBytes = 5 * vcl::kWorkCheckBytes + 100;
};

// Sequential work checks once a boundary of kWorkCheckBytes, whatever the size of
// its calls: often enough to stay alive, not at every call.
class MemoryStreamWorkBySize : public MemoryStreamWork, public testing::WithParamInterface<Integer> {};

TEST_P(MemoryStreamWorkBySize, ReadsCheckAtTheBoundariesTheyReach)
{
    const Integer count = GetParam();
    TMemoryStream s;
    s.SetSize(kBytes);
    std::vector<unsigned char> buffer(static_cast<size_t>(count));
    Int64 reads = 0;
    while (s.Read(buffer.data(), count) > 0)
        ++reads;
    EXPECT_EQ(s.Position(), kBytes);
    ASSERT_FALSE(calls.empty());
    for (const WorkCall &c : calls)
        EXPECT_EQ(c.total, kBytes) << "a read knows the size";
    // A call cannot be interrupted half-way, so one larger than two stretches may itself be the
    // longest.
    EXPECT_LE(longestStretch(0, kBytes), std::max<Int64>(2 * vcl::kWorkCheckBytes, count));
    // At most one check a call, the final read of nothing included, and about one a boundary:
    // reads of one byte are held by the second bound, very large ones by the first.
    EXPECT_LE(static_cast<Int64>(calls.size()), std::min(reads + 1, kBytes / vcl::kWorkCheckBytes + 2));
}

TEST_P(MemoryStreamWorkBySize, WritesCheckAtTheBoundariesTheyReach)
{
    const Integer count = GetParam();
    TMemoryStream s;
    const std::vector<unsigned char> buffer(static_cast<size_t>(count), 7);
    Int64 writes = 0;
    // The last write may run past kBytes, so the bounds below use the size actually reached.
    while (s.Size() < kBytes) {
        s.Write(buffer.data(), count);
        ++writes;
    }
    ASSERT_FALSE(calls.empty());
    for (const WorkCall &c : calls)
        EXPECT_EQ(c.total, -1) << "a write does not know where it ends";
    EXPECT_LE(longestStretch(0, s.Size()), std::max<Int64>(2 * vcl::kWorkCheckBytes, count));
    EXPECT_LE(static_cast<Int64>(calls.size()), std::min(writes, s.Size() / vcl::kWorkCheckBytes + 2));
}

INSTANTIATE_TEST_SUITE_P(Table, MemoryStreamWorkBySize, testing::Values(1, 3, 4, 1000, 40000),
                         [](const auto &info) { return "Count" + std::to_string(info.param); });

// Calls that move nothing, or keep going over the same bytes, count down instead.
struct StandingCase {
    const char *name;
    Int64 position;
    bool write;
    Integer count;
};

class MemoryStreamWorkStanding : public MemoryStreamWork, public testing::WithParamInterface<StandingCase> {};

// Setting the position back before each call means no boundary is ever reached by moving on, so
// the checks have to come from counting calls. Three intervals of calls may give 2 to 4 checks, as
// the count need not start at a full interval.
TEST_P(MemoryStreamWorkStanding, CallsThatGetNowhereStillCheck)
{
    const StandingCase c = GetParam();
    TMemoryStream s;
    s.SetSize(64);
    std::array<unsigned char, 8> buffer{};
    constexpr int kRounds = 3;
    for (int i = 0; i < kRounds * vcl::kWorkCheckInterval; ++i) {
        s.SetPosition(c.position);
        if (c.write)
            s.Write(buffer.data(), c.count);
        else
            s.Read(buffer.data(), c.count);
    }
    EXPECT_GE(calls.size(), size_t{kRounds - 1});
    EXPECT_LE(calls.size(), size_t{kRounds + 1});
}

INSTANTIATE_TEST_SUITE_P(Table, MemoryStreamWorkStanding,
                         testing::Values(StandingCase{"ReadPastTheEnd", 64, false, 4},
                                         StandingCase{"ReadAtANegativePosition", -8, false, 4},
                                         StandingCase{"ReadOfNothing", 8, false, 0},
                                         StandingCase{"ReadAtOnePlace", 8, false, 4},
                                         StandingCase{"WriteAtANegativePosition", -8, true, 4},
                                         StandingCase{"WriteOfNothing", 8, true, 0},
                                         StandingCase{"WriteAtOnePlace", 8, true, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MemoryStreamWork, AReadPastTheEndOfALongReadStillChecks)
{
    TMemoryStream s;
    s.SetSize(kBytes);
    Integer v = 0;
    while (s.Read(&v, 4) > 0) {
    }
    // Drops the checks made on the way to the end, so those counted below come from reads that
    // give nothing.
    calls.clear();
    for (int i = 0; i < 3 * vcl::kWorkCheckInterval; ++i)
        EXPECT_EQ(s.Read(&v, 4), 0);
    EXPECT_GE(calls.size(), 2u) << "the listing of more lines than the stream holds must be cancellable";
}

TEST_F(MemoryStreamWork, AStopInAReadLeavesItUndone)
{
    TMemoryStream s;
    for (Integer i = 0; i < kBytes / 4; ++i)
        s.Write(&i, 4);
    s.SetPosition(0);
    calls.clear();
    // Set after the fill, because writes call the hook too and would be stopped by it.
    stopFrom = vcl::kWorkCheckBytes;
    Integer v = -1, read = 0;
    const auto readOn = [&] {
        while (s.Read(&v, 4) == 4)
            ++read;
    };
    // Reads up to the boundary succeed, kWorkCheckBytes / 4 of them. The one that starts there
    // meets the hook and must throw before it moves the position or writes to v.
    EXPECT_THROW(readOn(), EAbort);
    EXPECT_EQ(s.Position(), vcl::kWorkCheckBytes) << "stopped at the first check from there";
    EXPECT_EQ(read, vcl::kWorkCheckBytes / 4);
    EXPECT_EQ(v, vcl::kWorkCheckBytes / 4 - 1) << "the value before the stop, untouched by it";
    // The stream goes on from where it stopped.
    EXPECT_EQ(s.Read(&v, 4), 4);
    // The value at the stop comes next, neither skipped nor read twice; the hook has already
    // cleared stopFrom, so this read goes through.
    EXPECT_EQ(v, vcl::kWorkCheckBytes / 4);
}

TEST_F(MemoryStreamWork, AStopInAWriteLeavesItUndone)
{
    TMemoryStream s;
    stopFrom = vcl::kWorkCheckBytes;
    Integer written = 0;
    const auto writeOn = [&] {
        // The counter is also the value written, and it goes up only after Write returns, so the
        // stopped write is not counted.
        for (; written < kBytes / 4; ++written)
            s.Write(&written, 4);
    };
    EXPECT_THROW(writeOn(), EAbort);
    EXPECT_EQ(written, vcl::kWorkCheckBytes / 4);
    // Checked along with the position: a hook called after the growth but before the copy would
    // leave four bytes more here.
    EXPECT_EQ(s.Size(), vcl::kWorkCheckBytes);
    EXPECT_EQ(s.Position(), vcl::kWorkCheckBytes);
}

} // namespace
