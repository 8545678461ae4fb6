#include "vcl/Platform.h"

#include <cstdlib>
#include <cstring>
#include <emscripten/heap.h>
#include <malloc.h>
#include <unistd.h>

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

void *ResizePages(void *pages, std::size_t oldBytes, std::size_t newBytes)
{
    auto *p = static_cast<char *>(std::realloc(pages, newBytes));
    if (p && newBytes > oldBytes)
        std::memset(p + oldBytes, 0, newBytes - oldBytes);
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
