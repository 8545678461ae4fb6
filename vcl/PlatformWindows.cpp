#include "vcl/Platform.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <psapi.h>
#include <string>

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

void *AllocatePages(std::size_t bytes)
{
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); // zeroed
}

void *ResizePages(void *pages, std::size_t oldBytes, std::size_t newBytes)
{
    if (newBytes <= oldBytes) {
        // The tail goes back to the system; the block stays where it is.
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        const std::size_t page = info.dwPageSize;
        const std::size_t keep = (newBytes + page - 1) / page * page;
        const std::size_t had = (oldBytes + page - 1) / page * page;
        if (keep < had)
            VirtualFree(static_cast<char *>(pages) + keep, had - keep, MEM_DECOMMIT);
        return pages;
    }
    // A block cannot grow in place past its reservation: move it.
    void *moved = AllocatePages(newBytes);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, pages, oldBytes);
    FreePages(pages, oldBytes);
    return moved;
}

void FreePages(void *pages, std::size_t) noexcept
{
    VirtualFree(pages, 0, MEM_RELEASE);
}

void FreeManyPages(PageSpan *spans, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        FreePages(spans[i].pages, spans[i].bytes); // each was one allocation here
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
