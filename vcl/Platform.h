#pragma once
// What the layer asks of the operating system, behind one seam: each platform has
// its own implementation file (PlatformLinux.cpp, …), chosen by the build. Nothing
// above this seam tests which system it runs on.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace vcl::os {

// Bytes of memory the system can still hand to this process right now, the
// tightest of what the machine has free and any limit set on the process's group;
// -1 when it cannot be told.
std::int64_t AvailableMemoryBytes();

// Where the system's own files are read from ("" is the real system's /): the
// tests point it at a folder that holds a made-up /proc and /sys/fs/cgroup.
void SetSystemFilesRoot(std::string root);

// Bytes of address space the process may still map under a limit of its own
// (ulimit -v and the like); -1 when no such limit is set.
std::int64_t AddressSpaceLeftBytes();

// Memory in whole pages straight from the system, reading as zero, and back to it
// as soon as it is freed (an allocator keeps freed blocks for itself, so a program
// that lists again and again would hold the most it ever held). Sizes are rounded
// up to whole pages. nullptr when the pages cannot be had; a failed resize keeps
// the old pages as they were. A resize may move them. `reach` is the most a resize
// may later ask of this buffer: where pages cannot otherwise grow without a copy
// (Windows), that much address range is set aside now, so that growth up to it is
// in place; growth past it still works, by a move.
void *AllocatePages(std::size_t bytes, std::size_t reach = 0);
void *ResizePages(void *pages, std::size_t oldBytes, std::size_t newBytes);
void FreePages(void *pages, std::size_t bytes) noexcept;
// FreePages for each of many buffers, in any order (the spans may be reordered).
// Where the system allows, buffers that lie side by side go back in one call.
struct PageSpan {
    void *pages;
    std::size_t bytes;
};
void FreeManyPages(PageSpan *spans, std::size_t count) noexcept;
// Large frees may be finished a moment later, off the calling thread (giving back
// gigabytes takes the system most of a second), and until then the memory figures
// above do not count what they give back. WaitForReleases returns once every free
// so far is done: for a growth that finds too little memory, and for tests and
// benchmarks that measure what the process holds.
bool ReleasesPending() noexcept;
void WaitForReleases() noexcept;
// Asks the system to back pages that are about to be written all through at once,
// rather than one fault at a time as they are first touched. Only a hint.
void PreparePages(void *pages, std::size_t bytes) noexcept;

// The full path of the running executable; empty when it cannot be told.
std::string ExecutablePath();

// The local time of day for a moment.
std::tm LocalTime(std::time_t moment);

} // namespace vcl::os
