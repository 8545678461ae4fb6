#pragma once
// The runtime's basic types, the pseudo-random generator and the memory check
// used before large allocations.

#include <cstdint>
#include <functional>
#include <string>

using Integer = std::int32_t;
using Cardinal = std::uint32_t;
using Int64 = std::int64_t;
using String = std::string; // UTF-8 text throughout the program

namespace vcl {

// A 32-bit linear congruential generator: small, fast and repeatable.
struct RandomState {
    Cardinal seed = 0;
};
extern RandomState randomState;

inline Cardinal NextRandom()
{
    randomState.seed = randomState.seed * 1664525u + 1013904223u;
    return randomState.seed;
}

// Milliseconds since local midnight. Tests replace the clock to make fills repeatable.
using TimeOfDayClock = std::function<Cardinal()>;
void SetTimeOfDayClock(TimeOfDayClock clock); // an empty function restores the real clock
Cardinal TimeOfDayMs();

// False when the system says it cannot provide Bytes more of memory right now and
// still leave the program room to go on. Linux overcommits, so a large allocation
// can succeed and the process be killed later; growth of big buffers asks here
// first. It asks the system each time: ask on growth, not on every allocation.
bool MemoryAvailableFor(Int64 Bytes);

// What a piece of long work is doing, in its own words for the progress window:
// `known` says it when the total is known ("%1 of %2 bytes read"), `unknown` when
// it is not ("%1 bytes written"); %1 stands for Done, %2 for Total. Words may name
// neither (a wait: "Waiting for ..."), and then say only what is done.
struct WorkWords {
    const char *known;
    const char *unknown;
};
// The words of work that names none: a reader of the clipboard, say, that hands
// over how far it is without saying what it does; its command names it (WorkScope).
inline constexpr WorkWords kWorkDone{"%1 of %2 bytes done", "%1 bytes done"};
inline constexpr WorkWords kWorkRead{"%1 of %2 bytes read", "%1 bytes read"};
inline constexpr WorkWords kWorkWritten{"%1 of %2 bytes written", "%1 bytes written"};

// Long work is done in many small calls (a stream's reads and writes). Now and then
// one hands how far it is, and what it is doing, to the hook the forms install,
// which keeps the window alive and may stop the work by throwing. A call that moves
// bytes does when it starts on or crosses a multiple of kWorkCheckBytes, so that the
// usual call touches no shared state; the others (one that moves nothing, as a read
// past the end does, or the first after the position was set) count down, and every
// kWorkCheckInterval-th checks. Done and Total are bytes; Total is -1 when the work
// cannot know it.
using WorkHook = void (*)(Int64 Done, Int64 Total, const WorkWords &Words);
void SetWorkHook(WorkHook Hook);
constexpr Int64 kWorkCheckBytes = 16 * 1024;
static_assert((kWorkCheckBytes & (kWorkCheckBytes - 1)) == 0, "a power of two, for the crossing test");
constexpr int kWorkCheckInterval = 4096;
extern int workCountdown;
[[gnu::cold, gnu::noinline]] void workCheck(Int64 done, Int64 total, const WorkWords &words);
// With the words of the innermost WorkScope, or kWorkDone outside any.
[[gnu::cold, gnu::noinline]] void workCheck(Int64 done, Int64 total);
// For a long step inside the work that knows nothing of its progress (a large
// block moved): hands the hook what it was last told, once more.
void WorkPulse();
inline void WorkStep(Int64 Done, Int64 Total, const WorkWords &Words)
{
    if (--workCountdown < 0) [[unlikely]]
        workCheck(Done, Total, Words);
}
// A call about to move Count bytes from Done on (Count > 0, Done >= 0).
inline void WorkMove(Int64 Done, Int64 Count, Int64 Total, const WorkWords &Words)
{
    constexpr auto block = static_cast<std::uint64_t>(kWorkCheckBytes);
    const auto from = static_cast<std::uint64_t>(Done);
    if (from % block == 0 || (from ^ (from + static_cast<std::uint64_t>(Count))) >= block)
        workCheck(Done, Total, Words);
    else
        WorkStep(Done, Total, Words);
}

// Names the work done meanwhile by code that names none (workCheck without words,
// or with these words: work that the caller knows better, as a large insertion
// into a text is a paste).
const WorkWords &ScopeWorkWords();
class WorkScope {
public:
    explicit WorkScope(const WorkWords &words);
    ~WorkScope();
    WorkScope(const WorkScope &) = delete;
    WorkScope &operator=(const WorkScope &) = delete;

private:
    const WorkWords *previous_;
};

} // namespace vcl

// Reseeds the generator from the time of day, to the millisecond.
void Randomize();

// A value spread evenly over 0 .. U - 1, where U is Range taken as an unsigned
// 32-bit number; the result keeps the bit pattern as a signed value.
inline Integer Random(Integer Range)
{
    const std::uint64_t draw = vcl::NextRandom();
    return static_cast<Integer>(static_cast<Cardinal>((draw * static_cast<Cardinal>(Range)) >> 32));
}
