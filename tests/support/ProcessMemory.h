#pragma once
// The process's resident memory now and its peak so far, in bytes, on Linux and on
// Windows (where Wine reads them from Linux's own figures). For tests.

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include "ProcStatus.h"
#endif

namespace zerkol::test {

struct ResidentMemory {
    std::int64_t now = -1;
    std::int64_t peak = -1;
};

inline ResidentMemory residentMemory()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return {};
    return {static_cast<std::int64_t>(counters.WorkingSetSize), static_cast<std::int64_t>(counters.PeakWorkingSetSize)};
#else
    return {procStatusBytes("VmRSS"), procStatusBytes("VmHWM")};
#endif
}

} // namespace zerkol::test
