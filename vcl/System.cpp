#include "vcl/System.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace vcl {

RandomState randomState;

namespace {

TimeOfDayClock &clockSlot()
{
    static TimeOfDayClock clock;
    return clock;
}

Cardinal realTimeOfDayMs()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return static_cast<Cardinal>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms);
}

// MemAvailable from /proc/meminfo, in bytes; -1 when it cannot be read.
Int64 systemAvailableBytes()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    Int64 value = 0;
    std::string unit;
    while (meminfo >> key >> value >> unit) {
        if (key == "MemAvailable:")
            return value * 1024;
    }
    return -1;
}

// The process's mapped address space, in bytes; -1 when it cannot be read.
Int64 mappedBytes()
{
    std::ifstream statm("/proc/self/statm");
    Int64 pages = -1;
    if (!(statm >> pages))
        return -1;
    return pages * static_cast<Int64>(sysconf(_SC_PAGESIZE));
}

} // namespace

void SetTimeOfDayClock(TimeOfDayClock clock)
{
    clockSlot() = std::move(clock);
}

Cardinal TimeOfDayMs()
{
    return clockSlot() ? clockSlot()() : realTimeOfDayMs();
}

bool MemoryAvailableFor(Int64 Bytes)
{
    // What the program needs beyond the growth to go on: the error box that says
    // the growth failed, a repaint, the next command.
    constexpr Int64 headroom = Int64{64} << 20;
    const Int64 available = systemAvailableBytes();
    if (available >= 0 && Bytes + headroom > available)
        return false;
    // Under an address-space limit (ulimit -v, prlimit --as) the allocator fails
    // cleanly on its own, but only once nothing is left for anything else.
    // Address space goes faster than memory: the allocator reserves it in 64 MB
    // arenas, so keep several of them free.
    constexpr Int64 addressHeadroom = Int64{256} << 20;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const Int64 mapped = mappedBytes();
        if (mapped < 0 || mapped + Bytes + addressHeadroom > static_cast<Int64>(limit.rlim_cur))
            return false;
    }
    return true;
}

} // namespace vcl

void Randomize()
{
    vcl::randomState.seed = vcl::TimeOfDayMs();
}
