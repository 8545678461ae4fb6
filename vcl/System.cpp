#include "vcl/System.h"

#include "vcl/Platform.h"

#include <chrono>
#include <ctime>

namespace vcl {

RandomState randomState;
int workCountdown = kWorkCheckInterval;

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
    const std::tm local = os::LocalTime(t);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return static_cast<Cardinal>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms);
}

WorkHook workHook = nullptr;
const WorkWords *scopeWords = &kWorkDone;

} // namespace

void SetWorkHook(WorkHook Hook)
{
    workHook = Hook;
}

Int64 lastDone = 0;
Int64 lastTotal = -1;
const WorkWords *lastWords = &kWorkDone;

void workCheck(Int64 done, Int64 total, const WorkWords &words)
{
    workCountdown = kWorkCheckInterval;
    lastDone = done;
    lastTotal = total;
    lastWords = &words;
    if (workHook)
        workHook(done, total, words);
}

void workCheck(Int64 done, Int64 total)
{
    workCheck(done, total, *scopeWords);
}

const WorkWords &ScopeWorkWords()
{
    return *scopeWords;
}

WorkScope::WorkScope(const WorkWords &words) : previous_(scopeWords)
{
    scopeWords = &words;
}

WorkScope::~WorkScope()
{
    scopeWords = previous_;
}

void WorkPulse()
{
    if (workHook)
        workHook(lastDone, lastTotal, *lastWords);
}

void SetTimeOfDayClock(TimeOfDayClock clock)
{
    clockSlot() = std::move(clock);
}

Cardinal TimeOfDayMs()
{
    return clockSlot() ? clockSlot()() : realTimeOfDayMs();
}

namespace {

bool fits(Int64 Bytes)
{
    // What the program needs beyond the growth to go on: the error box that says
    // the growth failed, a repaint, the next command.
    constexpr Int64 headroom = Int64{64} << 20;
    const Int64 available = os::AvailableMemoryBytes();
    if (available >= 0 && Bytes + headroom > available)
        return false;
    // Under an address-space limit (ulimit -v, prlimit --as) the allocator fails
    // cleanly on its own, but only once nothing is left for anything else.
    // Address space goes faster than memory: the allocator reserves it in 64 MB
    // arenas, so keep several of them free.
    constexpr Int64 addressHeadroom = Int64{256} << 20;
    const Int64 addressLeft = os::AddressSpaceLeftBytes();
    if (addressLeft >= 0 && Bytes + addressHeadroom > addressLeft)
        return false;
    return true;
}

} // namespace

bool MemoryAvailableFor(Int64 Bytes)
{
    if (fits(Bytes))
        return true;
    // What is missing may be memory a large free is still giving back.
    if (!os::ReleasesPending())
        return false;
    os::WaitForReleases();
    return fits(Bytes);
}

} // namespace vcl

void Randomize()
{
    vcl::randomState.seed = vcl::TimeOfDayMs();
}
