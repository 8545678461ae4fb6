#pragma once
// The model test's runs: a sequence of actions on a fresh window, compared with
// the model after each; a failing run replayed and cut down to the fewest actions
// that still show the difference, and reported with its seed.

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ModelActions.h"

namespace model {

struct Outcome {
    enum Result { Passed, Failed, OutOfLimits } result = Passed;
    size_t steps = 0; // actions performed; for a failure, up to and including the one that showed it
    Difference difference;
    std::vector<Action> actions;
};

// Runs actions from `next` on a fresh window, comparing after each.
Outcome Run(const std::function<std::optional<Action>(const Window &)> &next);
// The same actions on a fresh window.
Outcome Replay(const std::vector<Action> &actions);
// Cuts a failing run down (delta debugging), for a minute at most.
Outcome Shrink(Outcome failing);

// What the runs did, to see at a glance that every part got its share.
struct Coverage {
    size_t steps = 0, fills = 0, boxes = 0, finds = 0, findsDisabled = 0, swaps = 0, swapsDisabled = 0;
    size_t edits = 0, stepsOfFields = 0, resizes = 0;
    Integer longestList = 0;

    void count(const Window &m, const Action &a)
    {
        ++steps;
        switch (a.kind->counted) {
        case Counted::Fill:
            ++fills;
            boxes += m.Value(Field::Count) < 0;
            longestList = std::max(longestList, m.Value(Field::Count));
            break;
        case Counted::Find:
            ++finds;
            findsDisabled += !m.FindEnabled();
            break;
        case Counted::Swap:
            ++swaps;
            swapsDisabled += !m.SwapEnabled();
            break;
        case Counted::FieldStep:
            ++stepsOfFields;
            break;
        case Counted::Resize:
            ++resizes;
            break;
        case Counted::Edit:
            ++edits;
            break;
        }
    }
    std::string summary() const
    {
        std::ostringstream out;
        out << steps << " steps: " << fills << " fills (" << boxes << " with the error box), " << finds
            << " finds (" << findsDisabled << " disabled), " << swaps << " swaps (" << swapsDisabled
            << " disabled), " << edits << " edits, " << stepsOfFields << " steps of a field, " << resizes
            << " resizes; longest fill " << longestList << " values";
        return out.str();
    }
};

// Runs one random sequence; reports it, cut down, as a test failure when the
// window differs.
bool RunSeed(std::uint64_t seed, size_t steps, Coverage &coverage);

// The offscreen platform warns each time a window's size hints change, which a
// resize does; hundreds of those would bury a report.
class QuietSizeHints {
public:
    QuietSizeHints() { previous_ = qInstallMessageHandler(handler); }
    ~QuietSizeHints() { qInstallMessageHandler(previous_); }
    QuietSizeHints(const QuietSizeHints &) = delete;
    QuietSizeHints &operator=(const QuietSizeHints &) = delete;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg && message.contains(QLatin1String("propagateSizeHints")))
            return;
        if (previous_)
            previous_(type, context, message);
    }
    static inline QtMessageHandler previous_ = nullptr;
};

// A number from the environment (ZERKOL_MODEL_SEED and the like), if set.
std::optional<std::uint64_t> EnvironmentNumber(const char *name);

} // namespace model
