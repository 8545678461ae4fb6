#include "vcl/Platform.h"
#include "vcl/PlatformReleases.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <psapi.h>
#include <string>
#include <vector>

namespace vcl::os {

namespace {

bool memoryStatus(MEMORYSTATUSEX &status)
{
    status = {};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) != 0;
}

// The memory limit of the job this process runs in (per process or for the whole
// job, whichever is tighter), in bytes; -1 when there is no job or no such limit.
std::int64_t jobMemoryLimit()
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &info, sizeof info, nullptr))
        return -1;
    std::int64_t limit = -1;
    const DWORD flags = info.BasicLimitInformation.LimitFlags;
    if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY)
        limit = static_cast<std::int64_t>(info.ProcessMemoryLimit);
    if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY) {
        const auto job = static_cast<std::int64_t>(info.JobMemoryLimit);
        limit = limit < 0 ? job : std::min(limit, job);
    }
    return limit;
}

// The memory this process has committed, which is what a job's limit counts.
std::int64_t committedBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters),
                              sizeof counters))
        return -1;
    return static_cast<std::int64_t>(counters.PrivateUsage);
}

} // namespace

// Windows is asked by calls, not through files: nothing to point elsewhere.
void SetSystemFilesRoot(std::string) {}

std::int64_t AvailableMemoryBytes()
{
    // Free physical memory, but no more than the system can still commit: past
    // the commit limit an allocation fails even with memory free.
    MEMORYSTATUSEX status;
    if (!memoryStatus(status))
        return -1;
    return static_cast<std::int64_t>(std::min(status.ullAvailPhys, status.ullAvailPageFile));
}

std::int64_t AddressSpaceLeftBytes()
{
    const std::int64_t limit = jobMemoryLimit();
    if (limit >= 0) {
        // Other processes of the same job are not counted: Windows tells a job's
        // current use only to whoever holds the job's handle.
        const std::int64_t committed = committedBytes();
        if (committed < 0)
            return 0; // limited, and how much is used cannot be told: assume nothing is left
        return std::max<std::int64_t>(limit - committed, 0);
    }
    MEMORYSTATUSEX status;
    if (!memoryStatus(status))
        return -1;
    return static_cast<std::int64_t>(status.ullAvailVirtual);
}

// Pages come from reservations of address space, committed as they are used: a
// reservation costs no memory, and committed pages read as zero.
//  - A buffer that may grow large has a reservation of its own, as big as it may
//    reach: it grows in place by committing more, so growth copies nothing and the
//    process never holds old and new at once.
//  - Small buffers (a list's thousands of blocks) are cut one after another from
//    shared reservations (arenas), and a freed one's pages are decommitted. Once
//    every buffer of an arena is freed the arena goes back in one call: freeing a
//    long list is a few calls, where one call a buffer took seconds.
namespace {

constexpr std::size_t kPage = 4096;
// Buffers that may reach this much get a reservation of their own.
constexpr std::size_t kOwnReservation = std::size_t{1} << 20;
constexpr std::size_t kArenaBytes = std::size_t{256} << 20;
// What a reservation is asked for at most: far beyond any buffer of the program's
// (a stream stops below 2 GB), far below the address space a process has.
constexpr std::size_t kMostReach = std::size_t{1} << 40;

std::size_t pagesFor(std::size_t bytes)
{
    return (bytes + kPage - 1) / kPage * kPage;
}

struct Region {
    char *base;
    std::size_t reserved; // bytes of address space
    std::size_t top;      // bytes from base handed out (an arena) or committed (a buffer's own)
    std::size_t live;     // buffers in it not yet freed
    bool arena;
};

// Every reservation, ordered by address; guarded by the lock (the program
// allocates on one thread, the toolkit's threads may too).
std::vector<Region> &regions()
{
    static std::vector<Region> all;
    return all;
}
SRWLOCK regionsLock = SRWLOCK_INIT;

class Locked {
public:
    Locked() { AcquireSRWLockExclusive(&regionsLock); }
    ~Locked() { ReleaseSRWLockExclusive(&regionsLock); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

// The region holding p, or end().
std::vector<Region>::iterator regionOf(const void *p)
{
    auto &all = regions();
    const char *c = static_cast<const char *>(p);
    auto it = std::upper_bound(all.begin(), all.end(), c, [](const char *a, const Region &r) { return a < r.base; });
    if (it == all.begin())
        return all.end();
    --it;
    return c < it->base + it->reserved ? it : all.end();
}

bool commit(char *at, std::size_t bytes)
{
    return bytes == 0 || VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

// A new region of `reserved` bytes with its first `committed` committed; nullptr when
// either cannot be had or the table cannot grow.
char *addRegion(std::size_t reserved, std::size_t committed, bool arena)
{
    auto &all = regions();
    try {
        all.reserve(all.size() + 1);
    } catch (...) {
        return nullptr;
    }
    auto *base = static_cast<char *>(VirtualAlloc(nullptr, reserved, MEM_RESERVE, PAGE_NOACCESS));
    if (base == nullptr)
        return nullptr;
    if (!commit(base, committed)) {
        VirtualFree(base, 0, MEM_RELEASE);
        return nullptr;
    }
    const Region r{base, reserved, committed, 1, arena};
    all.insert(std::upper_bound(all.begin(), all.end(), base,
                                [](const char *a, const Region &x) { return a < x.base; }),
               r); // cannot throw: the room is there
    return base;
}

void releaseRegion(std::vector<Region>::iterator it) noexcept
{
    VirtualFree(it->base, 0, MEM_RELEASE);
    regions().erase(it);
}

// Large releases are finished by the releasing thread: the address ranges stay
// reserved until then, so nothing else lands in them, and a growth that finds too
// little memory waits for them.
PageReleases &releases()
{
    // Never destroyed: its thread may still wait on it while the process ends.
    // The pages go back a piece at a time (Wine holds its lock of the address space
    // through each call), then the emptied range in one call.
    static auto *r = new PageReleases(
        [](char *pages, std::size_t bytes) noexcept { VirtualFree(pages, bytes, MEM_DECOMMIT); },
        [](const PageSpan &span) noexcept { VirtualFree(span.pages, 0, MEM_RELEASE); });
    return *r;
}

// Regions taken out of the table under the lock, released once it is let go
// (declared before the lock, so that it ends after it).
class Releases {
public:
    Releases() = default;
    Releases(const Releases &) = delete;
    Releases &operator=(const Releases &) = delete;
    void add(std::vector<Region>::iterator it) noexcept
    {
        const PageSpan span{it->base, it->top};
        regions().erase(it);
        try {
            spans_.push_back(span);
            bytes_ += span.bytes;
        } catch (...) {
            VirtualFree(span.pages, 0, MEM_RELEASE);
        }
    }
    ~Releases()
    {
        if (spans_.empty() ||
            (bytes_ >= kBackgroundReleaseBytes && releases().hand(spans_.data(), spans_.size())))
            return;
        for (const PageSpan &span : spans_)
            VirtualFree(span.pages, 0, MEM_RELEASE);
    }

private:
    std::vector<PageSpan> spans_;
    std::size_t bytes_ = 0;
};

// A buffer of `bytes` (whole pages) from the arena being filled, or from a new one.
char *fromArena(std::size_t bytes)
{
    auto &all = regions();
    // The arena filled last is the one with room; the others only wait to empty.
    static char *current = nullptr;
    auto it = current ? regionOf(current) : all.end();
    if (it != all.end() && it->arena && it->reserved - it->top >= bytes) {
        char *p = it->base + it->top;
        if (!commit(p, bytes))
            return nullptr;
        it->top += bytes;
        ++it->live;
        return p;
    }
    char *base = addRegion(kArenaBytes, bytes, true);
    if (base != nullptr)
        current = base;
    return base;
}

// One buffer of the region freed; the whole region goes back with its last, through
// `releases` when given.
void freeIn(std::vector<Region>::iterator it, char *p, std::size_t bytes, Releases *releases = nullptr) noexcept
{
    if (--it->live == 0 && releases)
        releases->add(it);
    else if (it->live == 0)
        releaseRegion(it);
    else if (it->arena && bytes > 0)
        VirtualFree(p, pagesFor(bytes), MEM_DECOMMIT);
}

void *allocate(std::size_t bytes, std::size_t reach)
{
    bytes = pagesFor(std::max<std::size_t>(bytes, 1));
    reach = std::max(bytes, pagesFor(std::min(reach, kMostReach)));
    if (reach < kOwnReservation)
        return fromArena(bytes);
    if (char *p = addRegion(reach, bytes, false))
        return p;
    return reach > bytes ? addRegion(bytes, bytes, false) : nullptr;
}

} // namespace

void *AllocatePages(std::size_t bytes, std::size_t reach)
{
    const Locked lock;
    return allocate(bytes, reach);
}

void *ResizePages(void *pages, std::size_t oldBytes, std::size_t newBytes)
{
    const Locked lock;
    auto it = regionOf(pages);
    if (it == regions().end())
        return nullptr;
    auto *p = static_cast<char *>(pages);
    const std::size_t had = pagesFor(oldBytes), keep = pagesFor(newBytes);
    if (keep <= had) {
        // The tail goes back to the system; the buffer stays where it is.
        if (keep < had)
            VirtualFree(p + keep, had - keep, MEM_DECOMMIT);
        if (!it->arena)
            it->top = keep;
        return pages;
    }
    // In place: the buffer's own reservation, or the arena's last buffer with room after it.
    const std::size_t offset = static_cast<std::size_t>(p - it->base);
    if (offset + had == it->top && offset + keep <= it->reserved) {
        if (!commit(p + had, keep - had))
            return nullptr;
        it->top = offset + keep;
        return pages;
    }
    // Moved: a buffer that outgrew its reservation takes one with room to double.
    const bool own = !it->arena;
    void *moved = allocate(keep, own ? keep * 2 : keep);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, pages, oldBytes);
    freeIn(regionOf(pages), p, oldBytes);
    return moved;
}

void FreePages(void *pages, std::size_t bytes) noexcept
{
    if (pages == nullptr)
        return;
    Releases releases;
    const Locked lock;
    const auto it = regionOf(pages);
    if (it != regions().end())
        freeIn(it, static_cast<char *>(pages), bytes, &releases);
}

void FreeManyPages(PageSpan *spans, std::size_t count) noexcept
{
    // In address order the buffers of one region come together: a region all of whose
    // buffers go is released in one call, and in one still in use the freed
    // neighbours are decommitted in one call a run.
    std::sort(spans, spans + count, [](const PageSpan &a, const PageSpan &b) { return a.pages < b.pages; });
    Releases releases;
    const Locked lock;
    for (std::size_t i = 0; i < count;) {
        auto it = regionOf(spans[i].pages);
        if (spans[i].pages == nullptr || it == regions().end()) {
            ++i;
            continue;
        }
        const char *end = it->base + it->reserved;
        std::size_t j = i;
        while (j < count && static_cast<const char *>(spans[j].pages) < end)
            ++j;
        if (j - i >= it->live) {
            releases.add(it);
        } else {
            it->live -= j - i;
            if (it->arena) {
                for (std::size_t k = i; k < j;) {
                    char *const start = static_cast<char *>(spans[k].pages);
                    char *stop = start + pagesFor(spans[k].bytes);
                    for (++k; k < j && spans[k].pages == stop; ++k)
                        stop += pagesFor(spans[k].bytes);
                    VirtualFree(start, static_cast<std::size_t>(stop - start), MEM_DECOMMIT);
                }
            }
        }
        i = j;
    }
}

bool ReleasesPending() noexcept
{
    return releases().pending();
}

void WaitForReleases() noexcept
{
    releases().wait();
}

void PreparePages(void *, std::size_t) noexcept {}

std::string ExecutablePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2); // truncated: a long path
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string utf8(static_cast<size_t>(std::max(bytes, 0)), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), utf8.data(), bytes,
                            nullptr, nullptr);
    return utf8;
}

std::tm LocalTime(std::time_t moment)
{
    std::tm local{};
    localtime_s(&local, &moment);
    return local;
}

} // namespace vcl::os
