// The memory a web page can still have (vcl/PlatformWeb.cpp): the module's memory
// grows up to the limit it was built with and never shrinks, so what is left is
// the growth still allowed plus what the allocator holds free.
#include <cstdlib>
#include <cstring>
#include <emscripten/heap.h>
#include <gtest/gtest.h>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/Platform.h"
#include "vcl/System.h"

namespace {

constexpr Int64 kMiB = Int64{1} << 20;

Int64 heapMaximum()
{
    return static_cast<Int64>(emscripten_get_heap_max());
}

TEST(WebMemory, AvailableIsAtMostTheLimitAndAtLeastTheGrowthLeft)
{
    const Int64 available = vcl::os::AvailableMemoryBytes();
    const Int64 growthLeft = heapMaximum() - static_cast<Int64>(emscripten_get_heap_size());
    EXPECT_GE(available, growthLeft);
    EXPECT_LE(available, heapMaximum());
    EXPECT_GT(heapMaximum(), 1024 * kMiB) << "the module was built without room to grow";
}

TEST(WebMemory, ABlockInUseCountsAgainstItAndComesBackWhenFreed)
{
    const Int64 before = vcl::os::AvailableMemoryBytes();
    void *block = std::malloc(64 * kMiB);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, 64 * kMiB);
    const Int64 during = vcl::os::AvailableMemoryBytes();
    EXPECT_NEAR(static_cast<double>(before - during), static_cast<double>(64 * kMiB),
                static_cast<double>(kMiB));
    std::free(block);
    EXPECT_NEAR(static_cast<double>(vcl::os::AvailableMemoryBytes()), static_cast<double>(before),
                static_cast<double>(kMiB))
        << "freed memory stays with the allocator and can be had again";
}

TEST(WebMemory, NoRequestPastTheLimitPassesTheCheck)
{
    EXPECT_TRUE(vcl::MemoryAvailableFor(16 * kMiB));
    EXPECT_FALSE(vcl::MemoryAvailableFor(heapMaximum()));
    EXPECT_FALSE(vcl::MemoryAvailableFor(vcl::os::AvailableMemoryBytes()))
        << "the check keeps the program's headroom";
}

// The stream the program fills: past what the page's memory can hold it fails
// with the stream's error, and the page goes on.
TEST(WebMemory, AStreamLargerThanThePageCanHoldRaisesTheStreamError)
{
    TMemoryStream stream;
    EXPECT_THROW(stream.SetSize(heapMaximum() - 32 * kMiB), EStreamError);
    EXPECT_EQ(stream.Size(), 0);
    stream.SetSize(8 * kMiB);
    EXPECT_EQ(stream.Size(), 8 * kMiB);
}

TEST(WebPages, ComeZeroedAndKeepTheirContentWhenResized)
{
    constexpr std::size_t kSmall = 1 << 20;
    constexpr std::size_t kLarge = 3 << 20;
    auto *pages = static_cast<unsigned char *>(vcl::os::AllocatePages(kSmall));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(pages, pages + kSmall), std::vector<unsigned char>(kSmall, 0));
    std::memset(pages, 7, kSmall);
    pages = static_cast<unsigned char *>(vcl::os::ResizePages(pages, kSmall, kLarge));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(pages, pages + kSmall), std::vector<unsigned char>(kSmall, 7));
    EXPECT_EQ(std::vector<unsigned char>(pages + kSmall, pages + kLarge),
              std::vector<unsigned char>(kLarge - kSmall, 0));
    vcl::os::FreePages(pages, kLarge);
}

TEST(WebPages, ARequestPastTheLimitGetsNoPages)
{
    EXPECT_EQ(vcl::os::AllocatePages(static_cast<std::size_t>(heapMaximum())), nullptr);
}

} // namespace
