#include "vcl/Platform.h"
#include "vcl/PlatformReleases.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vcl::os {

namespace {

std::string &systemRoot()
{
    static std::string root;
    return root;
}

// MemAvailable from /proc/meminfo, in bytes; -1 when it cannot be read.
std::int64_t systemAvailableBytes()
{
    std::ifstream meminfo(systemRoot() + "/proc/meminfo");
    std::string key;
    std::int64_t value = 0;
    std::string unit;
    while (meminfo >> key >> value >> unit) {
        if (key == "MemAvailable:")
            return value * 1024;
    }
    return -1;
}

// The process's mapped address space, in bytes; -1 when it cannot be read.
std::int64_t mappedBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = -1;
    if (!(statm >> pages))
        return -1;
    return pages * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

// A number from a control group's file; -1 when there is none, or "max" (no limit).
std::int64_t groupNumber(const std::string &file)
{
    std::ifstream in(file);
    std::int64_t value = -1;
    if (!(in >> value))
        return -1;
    // Version 1 says "no limit" with a number near 2^63.
    return value >= (std::int64_t{1} << 62) ? -1 : value;
}

// What the limits of a group and of each group above it still leave, the least of
// them; -1 when none is limited. path is the group's path under the hierarchy's
// mount point, limitFile and usageFile the names of its limit and usage files.
std::int64_t groupRoomBytes(const std::string &mount, std::string path, const char *limitFile,
                            const char *usageFile)
{
    std::int64_t room = -1;
    for (;;) {
        const std::string dir = mount + (path == "/" ? std::string() : path) + "/";
        const std::int64_t limit = groupNumber(dir + limitFile);
        if (limit >= 0) {
            const std::int64_t used = std::max<std::int64_t>(groupNumber(dir + usageFile), 0);
            const std::int64_t left = std::max<std::int64_t>(limit - used, 0);
            room = room < 0 ? left : std::min(room, left);
        }
        if (path.empty() || path == "/")
            return room;
        const size_t slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
}

// The room the process's own control groups leave (/proc/self/cgroup): version 2's
// memory.max less memory.current, version 1's memory.limit_in_bytes less
// memory.usage_in_bytes, at its group and every group above; -1 when unlimited.
std::int64_t controlGroupRoomBytes()
{
    const std::string root = systemRoot();
    std::ifstream self(root + "/proc/self/cgroup");
    std::string line;
    std::int64_t room = -1;
    auto take = [&room](std::int64_t r) {
        if (r >= 0)
            room = room < 0 ? r : std::min(room, r);
    };
    while (std::getline(self, line)) {
        // "hierarchy:controllers:path"; version 2 has hierarchy 0 and no controllers.
        const size_t a = line.find(':');
        const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos)
            continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        const std::string path = line.substr(b + 1);
        if (line.compare(0, a, "0") == 0 && controllers.empty()) {
            // Mounted alone, or beside version 1 in a hybrid layout.
            for (const char *mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
                take(groupRoomBytes(root + mount, path, "memory.max", "memory.current"));
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            take(groupRoomBytes(root + "/sys/fs/cgroup/memory", path, "memory.limit_in_bytes",
                                "memory.usage_in_bytes"));
        }
    }
    return room;
}

} // namespace

void SetSystemFilesRoot(std::string root)
{
    systemRoot() = std::move(root);
}

std::int64_t AvailableMemoryBytes()
{
    const std::int64_t system = systemAvailableBytes();
    const std::int64_t group = controlGroupRoomBytes();
    if (system < 0)
        return group;
    return group < 0 ? system : std::min(system, group);
}

std::int64_t AddressSpaceLeftBytes()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    const std::int64_t mapped = mappedBytes();
    if (mapped < 0)
        return 0; // limited, and how much is used cannot be told: assume nothing is left
    return static_cast<std::int64_t>(limit.rlim_cur) - mapped;
}

void *AllocatePages(std::size_t bytes, std::size_t)
{
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void *ResizePages(void *pages, std::size_t oldBytes, std::size_t newBytes)
{
    // The kernel moves the page tables, not the bytes.
    void *p = mremap(pages, oldBytes, newBytes, MREMAP_MAYMOVE);
    return p == MAP_FAILED ? nullptr : p;
}

namespace {

// A command that lets a long list go hands its pages to the releasing thread; a
// growth that finds too little memory waits for it and asks again.
PageReleases &releases()
{
    // Never destroyed: its thread may still wait on it while the process ends.
    static auto *r = new PageReleases([](char *pages, std::size_t bytes) noexcept { munmap(pages, bytes); });
    return *r;
}

// Frees runs of pages (each one mapping or neighbours), in the background when large.
void unmapRuns(PageSpan *runs, std::size_t count, std::size_t total) noexcept
{
    if (total >= kBackgroundReleaseBytes && releases().hand(runs, count))
        return;
    for (std::size_t i = 0; i < count; ++i)
        munmap(runs[i].pages, runs[i].bytes);
}

} // namespace

void FreePages(void *pages, std::size_t bytes) noexcept
{
    PageSpan span{pages, bytes};
    unmapRuns(&span, 1, bytes);
}

void FreeManyPages(PageSpan *spans, std::size_t count) noexcept
{
    // One call per run of neighbours: each call costs a flush of the translation
    // caches of every processor the program's threads ran on. The runs take the
    // spans' own places.
    std::sort(spans, spans + count, [](const PageSpan &a, const PageSpan &b) { return a.pages < b.pages; });
    std::size_t runs = 0, total = 0;
    for (std::size_t i = 0; i < count;) {
        char *const start = static_cast<char *>(spans[i].pages);
        char *end = start + spans[i].bytes;
        for (++i; i < count && spans[i].pages == end; ++i)
            end += spans[i].bytes;
        spans[runs++] = {start, static_cast<std::size_t>(end - start)};
        total += static_cast<std::size_t>(end - start);
    }
    unmapRuns(spans, runs, total);
}

bool ReleasesPending() noexcept
{
    return releases().pending();
}

void WaitForReleases() noexcept
{
    releases().wait();
}

void PreparePages(void *pages, std::size_t bytes) noexcept
{
#ifdef MADV_POPULATE_WRITE
    madvise(pages, bytes, MADV_POPULATE_WRITE); // an older system says no, and faults as usual
#else
    (void)pages;
    (void)bytes;
#endif
}

std::string ExecutablePath()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::tm LocalTime(std::time_t moment)
{
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

} // namespace vcl::os
