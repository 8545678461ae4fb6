// The memo's goals, each beside its baseline in the same run:
//  - listing 10^6 lines in one batch, against QPlainTextEdit::setPlainText of the same text;
//  - filling and listing 10^7 values into a shown memo, against drawing as many values
//    and formatting them into one string (the floor of any listing);
//  - resident memory per value of stream and list at 10^7 values, beside the raw values;
//  - a key, a scroll step and a click at line 5 * 10^6 of 10^7, beside the same on 200 lines.
// Prints a table of the goals at the end; exits 1 when one is missed.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWheelEvent>
#include <benchmark/benchmark.h>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

#include "stream/ValueStream.h"
#include "vcl/StdCtrls.h"

namespace {

constexpr Integer kListed = 1'000'000;
constexpr Integer kMany = 10'000'000;
constexpr Integer kFew = 200;

Int64 residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    Int64 size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// A window holding one memo the size of the program's, shown and focused.
struct MemoWindow {
    explicit MemoWindow(Integer lines = 0)
    {
        window = std::make_unique<QWidget>();
        window->setFont(QFont("MS Sans Serif", 8));
        window->resize(340, 370);
        memo = new TMemo(window.get());
        memo->setGeometry(8, 8, 319, 352);
        window->show();
        window->activateWindow();
        memo->setFocus();
        QApplication::processEvents();
        if (lines > 0) {
            FillStream(stream, lines, 255);
            ListStream(stream, memo->Lines(), lines);
            // The caret in the middle line, in the middle of the view.
            memo->verticalScrollBar()->setValue(lines / 2 - 10);
            memo->setCaretPos({0, lines / 2});
            memo->viewport()->repaint();
        }
    }
    ~MemoWindow() { delete stream; }
    QPoint pointAtLine(Int64 line) const
    {
        const int y =
            1 + static_cast<int>(line - memo->topLine()) * memo->lineHeight() + memo->lineHeight() / 2;
        return {20, y};
    }

    std::unique_ptr<QWidget> window;
    TMemo *memo = nullptr;
    TMemoryStream *stream = nullptr;
};

// Built once for all the actions on them; gone before the application is.
std::map<Integer, std::unique_ptr<MemoWindow>> memos;

MemoWindow &memoOf(Integer lines)
{
    auto &slot = memos[lines];
    if (!slot)
        slot = std::make_unique<MemoWindow>(lines);
    return *slot;
}

void sendKey(QWidget *w, Qt::Key key, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// ----- listing 10^6 lines ----------------------------------------------------------

void ListMemo(benchmark::State &state)
{
    MemoWindow w;
    FillStream(w.stream, kListed, 255);
    for (auto _ : state) {
        ListStream(w.stream, w.memo->Lines(), kListed);
        w.memo->viewport()->repaint();
    }
}

void ListPlainTextEdit(benchmark::State &state)
{
    TMemoryStream *stream = nullptr;
    FillStream(stream, kListed, 255);
    QString text;
    {
        std::string s;
        for (Integer i = 0; i < kListed; ++i) {
            Integer v = 0;
            std::memcpy(&v, static_cast<const char *>(stream->Memory()) + Int64{i} * 4, 4);
            s += IntToStr(v) + "; \n";
        }
        text = QString::fromStdString(s);
    }
    delete stream;
    QWidget window;
    auto *edit = new QPlainTextEdit(&window);
    edit->setGeometry(8, 8, 319, 352);
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        edit->setPlainText(text);
        edit->viewport()->repaint();
    }
}

// ----- filling and listing 10^7 values ---------------------------------------------

// Each fill and listing starts, as the first one in the program does, with no freed
// memory to take back: what the runs before freed is returned to the system first,
// outside the timing, so that neither side gets pages the other has already paid for.
void startCold(benchmark::State &state)
{
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
}

void FillListMemo(benchmark::State &state)
{
    MemoWindow w;
    for (auto _ : state) {
        startCold(state);
        FillStream(w.stream, kMany, 255);
        ListStream(w.stream, w.memo->Lines(), kMany);
        w.memo->viewport()->repaint();
    }
}

// The program's own path with a list that keeps nothing: what FillStream and
// ListStream cost before any memo, shown to tell the memo's share apart.
class DiscardingList final : public TStrings {
public:
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void Clear() override {}
    Integer Add(std::string_view S) override
    {
        benchmark::DoNotOptimize(S.data());
        return 0;
    }
    Integer Count() const override { return 0; }
    String Strings(Integer) const override { return {}; }
};

void FillListDiscarding(benchmark::State &state)
{
    TMemoryStream *stream = nullptr;
    DiscardingList list;
    for (auto _ : state) {
        startCold(state);
        FillStream(stream, kMany, 255);
        ListStream(stream, &list, kMany);
    }
    delete stream;
}

// The floor: draw the values and format them into one string, "<value>; " a line.
// A listing makes its text anew, so the string starts empty each time, growing as
// any string does, on memory as cold as the memo's; the second form keeps the
// buffer of the run before, which no single listing can, and is shown for comparison.
void formatInto(std::string &out)
{
    Randomize();
    char buffer[16];
    for (Integer i = 0; i < kMany; ++i) {
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, Random(255)).ptr;
        out.append(buffer, end);
        out += "; \n";
    }
    benchmark::DoNotOptimize(out.data());
}

void GenerateAndFormat(benchmark::State &state)
{
    for (auto _ : state) {
        startCold(state);
        std::string out;
        formatInto(out);
    }
}

void GenerateAndFormatReused(benchmark::State &state)
{
    std::string out;
    for (auto _ : state) {
        out.clear();
        formatInto(out);
    }
}

// ----- memory ------------------------------------------------------------------------

void MemoryMemo(benchmark::State &state)
{
    for (auto _ : state) {
        MemoWindow w;
        malloc_trim(0); // what earlier runs freed must not be reused unseen
        const Int64 before = residentBytes();
        FillStream(w.stream, kMany, 255);
        ListStream(w.stream, w.memo->Lines(), kMany);
        w.memo->viewport()->repaint();
        const Int64 after = residentBytes();
        state.counters["bytes_per_value"] = static_cast<double>(after - before) / kMany;
    }
}

void MemoryRawValues(benchmark::State &state)
{
    for (auto _ : state) {
        malloc_trim(0);
        const Int64 before = residentBytes();
        std::vector<Integer> values(kMany);
        Randomize();
        for (auto &v : values)
            v = Random(255);
        benchmark::DoNotOptimize(values.data());
        const Int64 after = residentBytes();
        state.counters["bytes_per_value"] = static_cast<double>(after - before) / kMany;
    }
}

// ----- answering at line 5 * 10^6 -----------------------------------------------------
// Each action is handled and the memo repainted before the next; actions alternate
// so that the caret and the view stay in the middle.

void KeyDown(benchmark::State &state)
{
    MemoWindow &w = memoOf(static_cast<Integer>(state.range(0)));
    bool down = true;
    for (auto _ : state) {
        sendKey(w.memo, down ? Qt::Key_Down : Qt::Key_Up);
        w.memo->viewport()->repaint();
        down = !down;
    }
}

void TypeCharacter(benchmark::State &state)
{
    MemoWindow &w = memoOf(static_cast<Integer>(state.range(0)));
    bool type = true;
    for (auto _ : state) {
        if (type)
            sendKey(w.memo, Qt::Key_7, QStringLiteral("7"));
        else
            sendKey(w.memo, Qt::Key_Backspace);
        w.memo->viewport()->repaint();
        type = !type;
    }
}

void WheelStep(benchmark::State &state)
{
    MemoWindow &w = memoOf(static_cast<Integer>(state.range(0)));
    QWidget *view = w.memo->viewport();
    const QPoint at = view->rect().center();
    bool down = true;
    for (auto _ : state) {
        QWheelEvent wheel(at, view->mapToGlobal(at), {}, {0, down ? -120 : 120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        view->repaint();
        down = !down;
    }
}

void ClickLine(benchmark::State &state)
{
    const auto lines = static_cast<Integer>(state.range(0));
    MemoWindow &w = memoOf(lines);
    QWidget *view = w.memo->viewport();
    w.memo->verticalScrollBar()->setValue(lines / 2 - 10);
    bool first = true;
    for (auto _ : state) {
        const QPoint p = w.pointAtLine(lines / 2 + (first ? 0 : 1));
        QMouseEvent press(QEvent::MouseButtonPress, p, view->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, view->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(view, &release);
        view->repaint();
        first = !first;
    }
}

void registerAll()
{
    // Memory first, before other runs leave freed memory about.
    benchmark::RegisterBenchmark("Memory/memo", MemoryMemo)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Memory/raw", MemoryRawValues)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("List1e6/memo", ListMemo)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("List1e6/QPlainTextEdit", ListPlainTextEdit)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FillList1e7/memo", FillListMemo)
        ->Iterations(3)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FillList1e7/discarding", FillListDiscarding)
        ->Iterations(3)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FillList1e7/format", GenerateAndFormat)
        ->Iterations(3)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FillList1e7/formatReused", GenerateAndFormatReused)
        ->Iterations(3)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    const std::pair<const char *, void (*)(benchmark::State &)> actions[] = {
        {"Key", KeyDown}, {"Type", TypeCharacter}, {"Wheel", WheelStep}, {"Click", ClickLine}};
    for (const auto &[name, fn] : actions)
        for (Integer lines : {kMany, kFew})
            benchmark::RegisterBenchmark(name, fn)->Arg(lines)->UseRealTime()->Unit(benchmark::kMillisecond);
}

class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Repeated runs count by their median, which the machine's other work moves least.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred)
                continue;
            // The name as registered, with its argument: "Key/200".
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            ms[name] = run.GetAdjustedRealTime();
            const auto c = run.counters.find("bytes_per_value");
            if (c != run.counters.end())
                perValue[name] = c->second;
        }
    }
    double time(const std::string &name) const
    {
        const auto it = ms.find(name);
        return it == ms.end() ? -1 : it->second;
    }
    std::map<std::string, double> ms;
    std::map<std::string, double> perValue;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR"))
        qputenv("QT_QPA_FONTDIR", "/usr/share/fonts");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    registerAll();
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    memos.clear();

    bool allMet = true;
    std::printf("\n%-58s %-30s %s\n", "goal", "measured", "met?");
    auto row = [&](const char *goal, const std::string &measured, bool met) {
        allMet = allMet && met;
        std::printf("%-58s %-30s %s\n", goal, measured.c_str(), met ? "met" : "MISSED");
    };
    char text[128];

    const double list = reporter.time("List1e6/memo"), plain = reporter.time("List1e6/QPlainTextEdit");
    if (list > 0 && plain > 0) {
        std::snprintf(text, sizeof text, "%.0fx (%.1f ms vs %.0f ms)", plain / list, list, plain);
        row("list 10^6 lines: >= 50x faster than setPlainText", text, plain / list >= 50);
    }
    const double fill = reporter.time("FillList1e7/memo"), floor = reporter.time("FillList1e7/format");
    const double reused = reporter.time("FillList1e7/formatReused");
    if (fill > 0 && floor > 0) {
        std::snprintf(text, sizeof text, "%.2fx (%.0f ms vs %.0f ms)", fill / floor, fill, floor);
        row("fill+list 10^7 shown: <= 3x generating+formatting", text, fill / floor <= 3);
    }
    if (fill > 0 && reused > 0)
        std::printf("%-58s %.2fx (%.0f ms vs %.0f ms)\n",
                    "  (the same against a buffer kept from run to run)", fill / reused, fill, reused);
    const double discarding = reporter.time("FillList1e7/discarding");
    if (discarding > 0 && floor > 0)
        std::printf("%-58s %.2fx (%.0f ms); the memo's share %.0f ms\n",
                    "  (FillStream+ListStream into a list keeping nothing)", discarding / floor, discarding,
                    fill - discarding);
    if (reporter.perValue.count("Memory/memo") && reporter.perValue.count("Memory/raw")) {
        const double memo = reporter.perValue["Memory/memo"], raw = reporter.perValue["Memory/raw"];
        std::snprintf(text, sizeof text, "%.1f B/value (raw values %.1f)", memo, raw);
        row("memory at 10^7, stream and list: <= 32 B/value", text, memo <= 32);
    }
    for (const char *action : {"Key", "Type", "Wheel", "Click"}) {
        const double many = reporter.time(std::string(action) + "/10000000");
        const double few = reporter.time(std::string(action) + "/200");
        if (many < 0 || few < 0)
            continue;
        std::snprintf(text, sizeof text, "%.2f ms (%.2fx of 200 lines)", many, many / few);
        const std::string goal = std::string(action) + " at line 5*10^6 of 10^7, repainted: <= 16 ms";
        row(goal.c_str(), text, many <= 16);
    }
    std::fflush(stdout);
    benchmark::Shutdown();
    return allMet ? 0 : 1;
}
