#include "vcl/Platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <emscripten/heap.h>
#include <functional>
#include <malloc.h>
#include <unistd.h>

#include "vcl/System.h"

// dlmalloc's: grows a block where it lies, or leaves it.
extern "C" void *realloc_in_place(void *, std::size_t);

namespace vcl::os {

// A web page's memory is one WebAssembly memory that grows on demand up to the
// maximum the module was built with; the browser never hands it back. What can
// still be had is everything past the allocator's break, up to that maximum, and
// what the allocator holds free below it.
std::int64_t AvailableMemoryBytes()
{
    const auto maximum = static_cast<std::int64_t>(emscripten_get_heap_max());
    const auto brk = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(sbrk(0)));
    const struct mallinfo info = mallinfo();
    return maximum - brk + static_cast<std::int64_t>(static_cast<unsigned>(info.fordblks));
}

// A page reads no system files.
void SetSystemFilesRoot(std::string) {}

// The address space is that same memory: its limit is the one above.
std::int64_t AddressSpaceLeftBytes()
{
    return -1;
}

// The module's memory never shrinks: freed pages go back to the allocator, which
// hands them out again, rather than to the browser.
void *AllocatePages(std::size_t bytes, std::size_t)
{
    return std::calloc(1, bytes);
}

namespace {

// A slice of a large move or clearing: some milliseconds' work.
constexpr std::size_t kSliceBytes = std::size_t{32} << 20;

// The page draws nothing while the module works: a move of a gigabyte is
// seconds without a frame. Between slices the command's work hook gets its turn
// (a frame, the progress window, Cancel); a Cancel then is not thrown from here,
// where the block is half moved: the command keeps it, and stops at its next turn.
void sliced(std::size_t bytes, const std::function<void(std::size_t, std::size_t)> &slice)
{
    bool pulse = bytes > kSliceBytes;
    for (std::size_t at = 0; at < bytes; at += kSliceBytes) {
        slice(at, std::min(kSliceBytes, bytes - at));
        if (pulse) {
            try {
                vcl::WorkPulse();
            } catch (...) {
                pulse = false;
            }
        }
    }
}

} // namespace

void *ResizePages(void *pages, std::size_t oldBytes, std::size_t newBytes)
{
    if (!pages || newBytes <= oldBytes)
        return std::realloc(pages, newBytes);
    // In place where the allocator can; else into a new block, in slices.
    auto *p = static_cast<char *>(realloc_in_place(pages, newBytes));
    if (!p) {
        p = static_cast<char *>(std::malloc(newBytes));
        if (!p)
            return nullptr;
        sliced(oldBytes, [&](std::size_t at, std::size_t n) { std::memcpy(p + at, static_cast<char *>(pages) + at, n); });
        std::free(pages);
    }
    sliced(newBytes - oldBytes, [&](std::size_t at, std::size_t n) { std::memset(p + oldBytes + at, 0, n); });
    return p;
}

void FreePages(void *pages, std::size_t) noexcept
{
    std::free(pages);
}

void FreeManyPages(PageSpan *spans, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        FreePages(spans[i].pages, spans[i].bytes); // each was one allocation here
}

// Every free here is done when it returns.
bool ReleasesPending() noexcept
{
    return false;
}
void WaitForReleases() noexcept {}

void PreparePages(void *, std::size_t) noexcept {}

// A page has no executable file.
std::string ExecutablePath()
{
    return {};
}

std::tm LocalTime(std::time_t moment)
{
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

} // namespace vcl::os
