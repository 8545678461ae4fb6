#include "vcl/Platform.h"

#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vcl::os {

namespace {

// MemAvailable from /proc/meminfo, in bytes; -1 when it cannot be read.
std::int64_t systemAvailableBytes()
{
    std::ifstream meminfo("/proc/meminfo");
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

} // namespace

std::int64_t AvailableMemoryBytes()
{
    return systemAvailableBytes();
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

void *AllocatePages(std::size_t bytes)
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

void FreePages(void *pages, std::size_t bytes) noexcept
{
    munmap(pages, bytes);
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
