#include "vcl/System.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/resource.h>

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
    // Small requests are left to the allocator; asking the system costs a file read.
    constexpr Int64 smallRequest = Int64{64} << 20;
    if (Bytes <= smallRequest)
        return true;
    const Int64 available = systemAvailableBytes();
    if (available >= 0 && Bytes > available)
        return false;
    // An address-space limit (ulimit -v) makes the allocator fail cleanly on its own,
    // but leave some room below it for everything else the program needs.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<Int64>(limit.rlim_cur) < Bytes)
        return false;
    return true;
}

} // namespace vcl

void Randomize()
{
    vcl::randomState.seed = vcl::TimeOfDayMs();
}
