/*
 * Drives a real window and its model side by side and turns the first disagreement into a short
 * report. RunSeed feeds random actions into Run, which applies each one to the model and then to
 * the window and stops at the first difference. A failure is played again through Replay, and if
 * the same part differs, Shrink cuts the list down by replaying smaller candidates. Each run
 * builds its own window and model, so no state carries over from one try to the next.
 */
#include "ModelRun.h"

#include <QLocale>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

#include "LiveWindow.h"

namespace model {

// Runs actions from `next` on a fresh window, comparing after each.
Outcome Run(const std::function<std::optional<Action>(const Window &)> &next)
{
    Outcome out;
    LiveWindow window;
    Window m;
    if (!window.exposed())
        return {Outcome::Failed, 0, {"window", "the window was never exposed"}, {}};
    if (auto d = window.compare(m))
        return {Outcome::Failed, 0, *d, {}};
    while (auto a = next(m)) {
        // Checked before the action is recorded or applied, so the returned list holds only what
        // was really done.
        if (!WithinLimits(m, *a))
            return {Outcome::OutOfLimits, out.steps, {}, out.actions};
        out.actions.push_back(*a);
        ++out.steps;
        // The model goes first because its answer, whether the error box must show, is needed
        // while the window performs the action.
        const bool box = a->kind->toModel(m, *a, window.decimalPoint());
        auto d = window.perform(*a, box);
        if (!d)
            d = window.compare(m);
        if (d) {
            out.result = Outcome::Failed;
            out.difference = *d;
            return out;
        }
    }
    return out;
}

Outcome Replay(const std::vector<Action> &actions)
{
    // The lambda holds `i` by reference, which is fine because Run has finished with it before
    // Replay returns.
    size_t i = 0;
    return Run([&](const Window &) -> std::optional<Action> {
        if (i == actions.size())
            return std::nullopt;
        return actions[i++];
    });
}

// Cuts a failing run down (delta debugging): drops ever smaller chunks of actions
// as long as the same part of the window still differs, each try on a fresh window.
Outcome Shrink(Outcome failing)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    auto stillFails = [&](const std::vector<Action> &candidate, Outcome &result) {
        result = Replay(candidate);
        return result.result == Outcome::Failed && result.difference.what == failing.difference.what;
    };
    size_t parts = 2;
    while (failing.actions.size() >= 2 && Clock::now() < deadline) {
        const size_t n = failing.actions.size();
        // Rounded up so that `parts` chunks cover the whole list: 5 actions in 2 parts give chunks
        // of 3 and 2.
        const size_t chunk = (n + parts - 1) / parts;
        bool cut = false;
        for (size_t start = 0; start < n && !cut && Clock::now() < deadline; start += chunk) {
            std::vector<Action> candidate(failing.actions.begin(),
                                          failing.actions.begin() + static_cast<long>(start));
            candidate.insert(candidate.end(),
                             failing.actions.begin() + static_cast<long>(std::min(n, start + chunk)),
                             failing.actions.end());
            Outcome result;
            if (stillFails(candidate, result)) {
                // The replay may fail before the candidate's end, so this can drop more than the
                // chunk. Leaving the inner loop matters, since `n` and `chunk` belong to the old
                // list.
                failing = result; // its actions end where it failed
                parts = std::max<size_t>(parts - 1, 2);
                cut = true;
            }
        }
        if (!cut) {
            // Chunks are single actions by now, and dropping any one of them loses the failure, so
            // nothing more can go.
            if (parts >= n)
                break;
            // With 8 actions, chunks of 4 are followed by chunks of 2, then of 1.
            parts = std::min(parts * 2, n);
        }
    }
    return failing;
}

// Runs one random sequence; reports it, cut down, when the window differs.
bool RunSeed(std::uint64_t seed, size_t steps, Coverage &coverage)
{
    ActionSource source(seed, DecodeUtf8(QLocale().decimalPoint().toStdString()));
    size_t done = 0;
    const Outcome outcome = Run([&](const Window &m) -> std::optional<Action> {
        if (done == steps)
            return std::nullopt;
        ++done;
        Action a = source.next(m);
        // Counted before Run applies the action, so the coverage sees the fields and buttons as
        // the action finds them.
        coverage.count(m, a);
        return a;
    });
    // A run stopped by the work limit counts as passed; only a difference fails the seed.
    if (outcome.result != Outcome::Failed)
        return true;

    const Outcome again = Replay(outcome.actions);
    std::ostringstream report;
    report << "seed " << seed << ": after step " << outcome.steps << " the window differs from the model ("
           << outcome.difference.what << "): " << outcome.difference.details << "\n"
           << "replay with ZERKOL_MODEL_SEED=" << seed << " ZERKOL_MODEL_STEPS=" << outcome.steps << "\n";
    if (again.result != Outcome::Failed || again.difference.what != outcome.difference.what) {
        report << "on a fresh window the same actions do not show it again; they were:\n"
               << Describe(outcome.actions);
    } else {
        const Outcome small = Shrink(again);
        report << "shortest run found that shows it (" << small.actions.size() << " of " << outcome.steps
               << " actions): " << small.difference.details << "\n"
               << Describe(small.actions);
    }
    ADD_FAILURE() << report.str();
    return false;
}

std::optional<std::uint64_t> EnvironmentNumber(const char *name)
{
    const char *v = std::getenv(name);
    if (!v || !*v)
        return std::nullopt;
    // Base 0 takes decimal, hexadecimal after 0x, and octal after a leading 0.
    return std::strtoull(v, nullptr, 0);
}

} // namespace model
