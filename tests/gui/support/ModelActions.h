#pragma once
// The things a user does to the main window in the model test, one entry each in
// the table of ModelActions.cpp: how an action reads in a report, what the model
// (WindowModel.h) makes of it, what is done to the real window (LiveWindow.h),
// and how the random runs pick it. Adding an action is adding one entry.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "WindowModel.h"

namespace model {

class LiveWindow;
class ActionSource;
struct Action;

// How the window differs from the model.
struct Difference {
    std::string what;    // which part differs: stays the same while a run is cut down
    std::string details; // expected and actual
};

// A text as C++ would write it; long runs of one character are counted instead
// ("-" + 33000 * "0" + "7").
std::string quoted(const std::string &s);

// What the summary of the runs counts an action as.
enum class Counted { Edit, FieldStep, Fill, Find, Swap, Resize };

struct ActionKind {
    const char *name;
    // Out of the table's sum: how often the random runs pick it.
    int weight;
    Counted counted;
    // Fills in the action's details for a random run.
    void (*pick)(ActionSource &source, Action &a);
    std::string (*describe)(const Action &a);
    // Applies the action to the model; returns whether the error box must show.
    bool (*toModel)(Window &m, const Action &a, std::u32string_view decimalPoint);
    // Does it to the real window; returns how the error box differed, if it did.
    std::optional<Difference> (*toWindow)(LiveWindow &w, const Action &a, bool boxExpected);
    // What a run does instead when the field's text is already long (grows it no
    // further), or nothing.
    const char *whenTextLong = nullptr;
    // The values the command works through now (a fill draws them, a swap lists
    // them), or nothing for an action that works through none.
    Integer (*work)(const Window &m) = nullptr;
};

// Every kind of action, and one by its name ("set text", "fill", ...).
const std::vector<ActionKind> &AllKinds();
const ActionKind &KindNamed(std::string_view name);

struct Action {
    const ActionKind *kind = nullptr;
    Field field = Field::Count;
    std::string text;        // set, typed or pasted
    int direction = 0;       // +1 up, -1 down
    std::uint32_t clock = 0; // the time of day a fill seeds the generator from
    int width = 0, height = 0;
};

// An action of the named kind, for the regression cases.
Action Do(std::string_view kind, Field field = Field::Count, std::string text = {}, int direction = 0);

std::string Describe(const std::vector<Action> &actions);

// Fills and listings past this many values would make a run slow; the source
// keeps below it, and a shrunk run that would pass it is not tried.
constexpr Integer kWorkLimit = 150'000;
bool WithinLimits(const Window &m, const Action &a);

// Random actions, with the texts a clumsy or hostile user would give.
class ActionSource {
public:
    // The locale's decimal separator is typed too: the fields take it.
    ActionSource(std::uint64_t seed, std::u32string decimalPoint);

    Action next(const Window &m);

    // The pieces the table's entries build their actions from.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::int64_t uniform64(std::int64_t lo, std::int64_t hi)
    {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    std::string countText();
    std::string maximumText();
    std::string anyText();
    std::string numberText(std::int64_t v);
    std::string keys();
    std::uint32_t clock();
    std::int64_t smallCount();

private:
    template <class T> T oneOf(std::initializer_list<T> items)
    {
        return items.begin()[uniform(0, static_cast<int>(items.size()) - 1)];
    }
    void spoil(std::string &s);

    std::mt19937_64 rng_;
    std::u32string decimalPoint_;
};

} // namespace model
