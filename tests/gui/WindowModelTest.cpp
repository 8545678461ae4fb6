// The whole main window against a model of it: long random runs of typing,
// pasting, stepping, resizing and clicks on the real widgets, with the window
// compared to the model after every step. A run that differs is cut down to the
// fewest actions that still show the difference, and printed with its seed;
// ZERKOL_MODEL_SEED and ZERKOL_MODEL_STEPS replay one run.
//
// Where things are, in support/:
//   WindowModel.h   the model: what the window must show after each action
//   ModelActions.h  the actions: each one's description, model step, window step
//                   and random choice, one entry in a table
//   LiveWindow.h    the real window: a fresh one per run, compared with the model
//   ModelRun.h      the runs: run, replay, shrinking, the report and its seed
#include <QLocale>
#include <cstdio>
#include <limits>

#include "LiveWindow.h"
#include "ModelRun.h"

namespace {

using namespace model;

constexpr Integer kIntMin = std::numeric_limits<Integer>::min();
constexpr Integer kIntMax = std::numeric_limits<Integer>::max();

// --- The model's own rules, against values worked out by hand ----------------------

struct ReadCase {
    const char *text;
    Integer value;
};

TEST(WindowModelRules, ReadsFieldTextsAsNumbersOrZero)
{
    const ReadCase cases[] = {
        {"200", 200},
        {"  -17", -17},
        {"+5", 5},
        {"$FF", 255},
        {"x10", 16},
        {"X1f", 31},
        {"0x7fffffff", kIntMax},
        {"0XFFFFFFFF", -1},
        {"-$1", -1},
        {"-0x80000000", kIntMin},
        {"$100000000", 0},
        {"$000000001", 1},
        {"2147483647", kIntMax},
        {"2147483648", 0},
        {"-2147483648", kIntMin},
        {"-2147483649", 0},
        {"0000000000012", 12},
        {"", 0},
        {" ", 0},
        {"-", 0},
        {"$", 0},
        {"0x", 0},
        {"5 ", 0},
        {"\t5", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"1e3", 0},
        {"0.5", 0},
        {"$-1", 0},
        {"00x1", 0},
        {"１２", 0},
        {"99999999999999999999", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReadNumber(c.text), c.value) << quoted(c.text);
}

TEST(WindowModelRules, StepsStopAtTheEndsOfTheRange)
{
    EXPECT_EQ(Stepped(kIntMax, 1), kIntMax);
    EXPECT_EQ(Stepped(kIntMin, -1), kIntMin);
    EXPECT_EQ(Stepped(-1, 1), 0);
    Window m;
    m.SetText(Field::Count, "junk");
    m.Step(Field::Count, -1);
    EXPECT_EQ(m.Text(Field::Count), "-1");
}

TEST(WindowModelRules, DrawsTheGeneratorsKnownValues)
{
    // state 0 -> 1013904223 -> 1196435762: the high halves of state * Range.
    Generator g{0};
    EXPECT_EQ(g.Draw(255), 60);
    EXPECT_EQ(g.state, 1013904223u);
    EXPECT_EQ(g.Draw(-1), 1196435761);
    EXPECT_EQ(g.Draw(0), 0);
}

TEST(WindowModelRules, SwapListsTheFieldsCountAndRepeatsTheLastValue)
{
    Window m;
    m.SetText(Field::Count, "3");
    m.SetText(Field::Maximum, "1000");
    ASSERT_FALSE(m.ClickFill(12345));
    m.ClickFind();
    m.SetText(Field::Count, "5");
    m.ClickSwap();
    ASSERT_EQ(m.LineCount(), 5);
    EXPECT_EQ(m.Line(3), m.Line(2));
    EXPECT_EQ(m.Line(4), m.Line(2));
    m.SetText(Field::Count, "-2");
    m.ClickSwap();
    EXPECT_EQ(m.LineCount(), 0);
    EXPECT_TRUE(m.ClickFill(1));
    EXPECT_EQ(m.LineCount(), 0) << "a failed fill keeps the list";
    EXPECT_FALSE(m.SwapEnabled());
}

// --- The window against the model ---------------------------------------------------

TEST(WindowModel, StartsAsTheModelSays)
{
    LiveWindow window;
    ASSERT_TRUE(window.exposed());
    window.checkStart();
    const Window m;
    const auto d = window.compare(m);
    EXPECT_FALSE(d) << d->what << ": " << d->details;
}

// Faults the random runs found, each as the shortest run that shows it, replayed
// on the whole window. Both concern the spin edit, and SpinEditTest has each as a
// case of its own beside the field's other cases.

// Once caught the field cutting a text at QLineEdit's default of 32767 characters
// where the window went on as if it had the whole text. A field keeps texts up to
// its limit whole, padding and all, and cuts a longer one where the model says.
TEST(WindowModelFound, FieldKeepsTextsUpToItsLimitAndCutsLongerOnesAsTheModelDoes)
{
    static_assert(kFieldMaxLength == TSpinEdit::kMaxLength, "the model's field holds what the real one does");
    const std::vector<Action> actions{
        Do("set text", Field::Count, std::string(kFieldMaxLength - 2, ' ') + "42"),
        Do("select all and paste", Field::Maximum, "-" + std::string(kFieldMaxLength - 2, '0') + "7"),
        Do("set text", Field::Count, std::string(35'675, ' ') + "42"),
        Do("select all and paste", Field::Maximum, "-" + std::string(33'099, '0') + "7"),
        Do("set text", Field::Count, "1"),
        Do("paste at end", Field::Count, std::string(kFieldMaxLength, '2')),
        Do("type", Field::Count, "3"),
    };
    const Outcome outcome = Replay(actions);
    EXPECT_EQ(outcome.result, Outcome::Passed)
        << "step " << outcome.steps << ": " << outcome.difference.what << ": " << outcome.difference.details;
}

// Once caught the field taking any character an input method committed (a
// compose sequence, a dead key, IBus): it refuses what it would refuse from a key.
TEST(WindowModelFound, InputMethodTextIsFilteredLikeTypedKeys)
{
    const std::vector<Action> actions{
        Do("compose", Field::Count, "a"),
        Do("compose", Field::Maximum, "é"),
        Do("compose", Field::Maximum, "7"),
    };
    const Outcome outcome = Replay(actions);
    EXPECT_EQ(outcome.result, Outcome::Passed)
        << "step " << outcome.steps << ": " << outcome.difference.what << ": " << outcome.difference.details;
}

TEST(WindowModel, RandomSequencesMatchTheModel)
{
    const auto seed = EnvironmentNumber("ZERKOL_MODEL_SEED");
    const size_t steps = EnvironmentNumber("ZERKOL_MODEL_STEPS").value_or(300);
    const size_t sequences = seed ? 1 : EnvironmentNumber("ZERKOL_MODEL_RUNS").value_or(30);
    const std::uint64_t first = seed.value_or(1);
    const QuietSizeHints quiet;
    int reported = 0;
    size_t ran = 0;
    Coverage coverage;
    for (; ran < sequences && reported < 3; ++ran)
        if (!RunSeed(first + ran, steps, coverage))
            ++reported;
    std::printf("%zu runs from seed %llu, decimal separator \"%s\"; %s\n", ran,
                static_cast<unsigned long long>(first), QLocale().decimalPoint().toUtf8().constData(),
                coverage.summary().c_str());
}

} // namespace
