// Memory in whole pages from the system (vcl/Platform), on every system the
// program is built for: buffers keep their bytes and read as zero where they grew,
// a growing stream holds no more at its peak than at its end, and freed buffers
// give their memory back.
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "ProcessMemory.h"
#include "vcl/Classes.h"
#include "vcl/Platform.h"

namespace {

constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB;

// First, in a process that has held little yet, so that its peak is this one's.
// It once caught Windows' growth, which took new pages, copied and freed the old:
// the peak was old and new together, 1.6 times the stream.
TEST(PagesGrowth, AStreamAtItsPeakHoldsNoMoreThanAtItsEnd)
{
    constexpr Int64 kBytes = 256 * kMiB;
    const zerkol::test::ResidentMemory before = zerkol::test::residentMemory();
    ASSERT_GT(before.now, 0);
    TMemoryStream stream;
    std::vector<char> chunk(64 * kKiB, 'x');
    for (Int64 written = 0; written < kBytes; written += static_cast<Int64>(chunk.size()))
        ASSERT_EQ(stream.Write(chunk.data(), static_cast<Integer>(chunk.size())),
                  static_cast<Integer>(chunk.size()));
    const zerkol::test::ResidentMemory after = zerkol::test::residentMemory();
    const Int64 held = after.now - before.now, peak = after.peak - before.now;
    std::printf("a stream of %lld MiB written: %lld MiB held at the end, %lld MiB at the peak\n",
                static_cast<long long>(kBytes / kMiB), static_cast<long long>(held / kMiB),
                static_cast<long long>(peak / kMiB));
    EXPECT_GE(held, kBytes * 9 / 10);
    EXPECT_LE(peak, kBytes + kBytes / 8);
    const auto *bytes = static_cast<const char *>(stream.Memory());
    for (Int64 i = 0; i < kBytes; i += 4093)
        ASSERT_EQ(bytes[i], 'x') << i;
}

struct GrowthCase {
    const char *name;
    std::size_t bytes, reach, grownTo;
    bool neighbourAfter; // another buffer allocated right after it
};

class PagesResize : public testing::TestWithParam<GrowthCase> {};

TEST_P(PagesResize, KeepsTheBytesAndGrowsWithZeros)
{
    const GrowthCase &c = GetParam();
    auto *p = static_cast<unsigned char *>(vcl::os::AllocatePages(c.bytes, c.reach));
    ASSERT_NE(p, nullptr);
    void *neighbour = c.neighbourAfter ? vcl::os::AllocatePages(c.bytes) : nullptr;
    for (std::size_t i = 0; i < c.bytes; ++i)
        ASSERT_EQ(p[i], 0) << i;
    for (std::size_t i = 0; i < c.bytes; ++i)
        p[i] = static_cast<unsigned char>(i * 7 + 1);
    // Shrunk first, so that the pages given back and taken again read as zero too.
    p = static_cast<unsigned char *>(vcl::os::ResizePages(p, c.bytes, c.bytes / 2));
    ASSERT_NE(p, nullptr);
    p = static_cast<unsigned char *>(vcl::os::ResizePages(p, c.bytes / 2, c.grownTo));
    ASSERT_NE(p, nullptr);
    for (std::size_t i = 0; i < c.bytes / 2; ++i)
        ASSERT_EQ(p[i], static_cast<unsigned char>(i * 7 + 1)) << i;
    // Whole pages: what the shrunk buffer's last page held past its end may stay.
    const std::size_t kept = (c.bytes / 2 + 4095) / 4096 * 4096;
    for (std::size_t i = kept; i < c.grownTo; i += 511)
        ASSERT_EQ(p[i], 0) << i;
    p[c.grownTo - 1] = 9;
    vcl::os::FreePages(p, c.grownTo);
    if (neighbour)
        vcl::os::FreePages(neighbour, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PagesResize,
    testing::Values(GrowthCase{"SmallBufferLastOfItsRun", 64 * kKiB, 0, 256 * kKiB, false},
                    GrowthCase{"SmallBufferWithANeighbourAfterIt", 64 * kKiB, 0, 256 * kKiB, true},
                    GrowthCase{"SmallBufferGrownLarge", 64 * kKiB, 0, 8 * kMiB, true},
                    GrowthCase{"LargeBufferWithinItsReach", 2 * kMiB, 64 * kMiB, 48 * kMiB, true},
                    GrowthCase{"LargeBufferPastItsReach", 2 * kMiB, 4 * kMiB, 24 * kMiB, true},
                    GrowthCase{"OddSizes", 20 * kKiB + 3, 0, 100 * kKiB + 5, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A long list's thousands of buffers, freed together, all go back: first every
// other one while the rest are still in use, then the rest.
TEST(PagesFreeMany, GivesTheMemoryBack)
{
    constexpr std::size_t kBuffers = 2000, kBytes = 64 * kKiB;
    std::vector<vcl::os::PageSpan> spans;
    vcl::os::WaitForReleases(); // what the cases before let go
    const Int64 before = zerkol::test::residentMemory().now;
    for (std::size_t i = 0; i < kBuffers; ++i) {
        auto *p = static_cast<char *>(vcl::os::AllocatePages(kBytes));
        ASSERT_NE(p, nullptr);
        std::memset(p, 1, kBytes);
        spans.push_back({p, kBytes});
    }
    const Int64 full = zerkol::test::residentMemory().now;
    EXPECT_GE(full - before, static_cast<Int64>(kBuffers * kBytes * 9 / 10));
    std::vector<vcl::os::PageSpan> odd, even;
    for (std::size_t i = 0; i < kBuffers; ++i)
        (i % 2 ? odd : even).push_back(spans[i]);
    vcl::os::FreeManyPages(odd.data(), odd.size());
    vcl::os::WaitForReleases(); // a large free may finish off this thread
    const Int64 half = zerkol::test::residentMemory().now;
    EXPECT_LE(half - before, static_cast<Int64>(kBuffers * kBytes * 6 / 10));
    for (const auto &s : even)
        ASSERT_EQ(static_cast<const char *>(s.pages)[kBytes - 1], 1);
    vcl::os::FreeManyPages(even.data(), even.size());
    vcl::os::WaitForReleases();
    EXPECT_LE(zerkol::test::residentMemory().now - before, static_cast<Int64>(8 * kMiB));
}

// One large buffer freed comes back too, and what is left in use keeps its bytes.
TEST(PagesFreeMany, ALargeBufferComesBackWhileTheOthersStay)
{
    constexpr std::size_t kLarge = 192 * kMiB, kSmall = 64 * kKiB;
    vcl::os::WaitForReleases();
    const Int64 before = zerkol::test::residentMemory().now;
    auto *large = static_cast<char *>(vcl::os::AllocatePages(kLarge));
    auto *small = static_cast<char *>(vcl::os::AllocatePages(kSmall));
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    std::memset(large, 3, kLarge);
    std::memset(small, 4, kSmall);
    vcl::os::FreePages(large, kLarge);
    vcl::os::WaitForReleases();
    EXPECT_FALSE(vcl::os::ReleasesPending());
    EXPECT_LE(zerkol::test::residentMemory().now - before, static_cast<Int64>(16 * kMiB));
    for (std::size_t i = 0; i < kSmall; i += 4093)
        ASSERT_EQ(small[i], 4) << i;
    vcl::os::FreePages(small, kSmall);
}

} // namespace
