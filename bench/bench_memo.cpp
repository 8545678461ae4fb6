// The memo's goals, each beside its baseline in the same run, both sides on cold
// memory (what earlier runs freed goes back to the system before each timed run):
//  - a first listing of 10^6 lines into a fresh memo, against setPlainText into a
//    fresh QPlainTextEdit;
//  - fill and list 10^7, 10^8 and the largest count the stream holds (536,870,911
//    values, 2 GB) into a shown memo, repainted, first on a fresh
//    window and again on one that shows as many, against the floor: as many values
//    drawn into a vector and formatted with std::to_chars into one buffer allocated
//    once at the size the text takes;
//  - Swap (which lists everything again) against a first listing of the same count;
//    Find against a loop over a vector of the same values that finds the first
//    minimum and maximum, the two run in pairs;
//  - resident memory per value of the window's stream and lines after the first fill
//    and after each of five more commands, and the peak while relisting;
//  - a key, a scroll step and a click at line 5 * 10^6 of 10^7, beside the same on 200 lines.
// Prints a table of the goals at the end; exits 1 when one is missed.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <malloc.h>
#include <map>
#include <memory>
#include <random>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "ProcStatus.h"
#include "stream/ValueStream.h"
#include "vcl/Forms.h"
#include "vcl/Platform.h"
#include "vcl/StdCtrls.h"

namespace {

constexpr Integer kListed = 1'000'000;
constexpr Integer kMany = 10'000'000;
constexpr Integer kFew = 200;
// As many values as a stream of at most 2^31 - 1 bytes holds. A run of either side
// takes seconds there, so one of each is taken.
constexpr Integer kLargest = std::numeric_limits<Integer>::max() / 4;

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
    // The program's commands on this window, run as the program runs them: a
    // command of the window's, with the busy cursor, the work hook checking in at
    // every 16 KiB the stream moves and, past half a second, the progress window
    // and the event loop's turns; then the list repainted. `fillFirst` false lists
    // what the stream holds without filling it.
    void fill(Integer count, bool fillFirst = true)
    {
        vcl::RunCommand(window.get(), QStringLiteral("Fill"), [&] {
            if (fillFirst)
                FillStream(stream, count, 255);
            ListStream(stream, memo->Lines(), count);
        });
        memo->viewport()->repaint();
    }
    void find(TMinMax &r)
    {
        vcl::RunCommand(window.get(), QStringLiteral("Find"), [&] { FindMinMax(stream, r); });
    }
    void swap(Integer count, TMinMax &r)
    {
        vcl::RunCommand(window.get(), QStringLiteral("Swap"), [&] {
            SwapMinMax(stream, r);
            ListStream(stream, memo->Lines(), count);
        });
        memo->viewport()->repaint();
    }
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

// What earlier work freed back to the system: the frees the system finishes off
// the program's thread, and what the allocator keeps.
void giveBack()
{
    vcl::os::WaitForReleases();
    malloc_trim(0);
}

// On a virtual machine the host takes back memory the guest has left free for a few
// seconds, and hands it back at its first touch, through a fault of its own: at the
// largest count that made a relisting, which needs 3.6 GB more than a first listing
// holds, pay 2-3 s that a first listing did not (the kernel's zeroing of new pages,
// where the host's faults land, was 13 % of the samples against 2 %). Before a run
// there, as much memory as the run may reach at its peak is touched and let go, on
// both sides alike, so that neither pays the host for its pages; the pages it gets
// are still new to the process, to be found and zeroed by its kernel.
void warmHostMemory(Integer count)
{
    if (count < 200'000'000)
        return; // the runs below take memory the machine used a moment ago anyway
    const Int64 peak = Int64{18} * count, held = residentBytes();
    if (peak <= held)
        return;
    const auto bytes = static_cast<size_t>(peak - held);
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return;
    madvise(p, bytes, MADV_POPULATE_WRITE);
    munmap(p, bytes);
}

// Every timed run starts on cold memory, on both sides: what earlier runs freed is
// given back to the system first, outside the timing, so that neither side gets
// pages the other has already paid for.
void startCold(benchmark::State &state, Integer count = 0)
{
    state.PauseTiming();
    giveBack();
    warmHostMemory(count);
    state.ResumeTiming();
}

// ----- listing 10^6 lines ----------------------------------------------------------
// A first listing into a fresh memo, against setPlainText into a fresh plain-text
// memo; each window is made outside the timing.

void ListMemo(benchmark::State &state)
{
    TMemoryStream *stream = nullptr;
    FillStream(stream, kListed, 255);
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<MemoWindow>();
        giveBack();
        state.ResumeTiming();
        ListStream(stream, w->memo->Lines(), kListed);
        w->memo->viewport()->repaint();
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    delete stream;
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
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<QWidget>();
        auto *edit = new QPlainTextEdit(window.get());
        edit->setGeometry(8, 8, 319, 352);
        window->show();
        QApplication::processEvents();
        giveBack();
        state.ResumeTiming();
        edit->setPlainText(text);
        edit->viewport()->repaint();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}

// ----- filling and listing ---------------------------------------------------------

// A listing into a fresh window, repainted, on cold memory; with timedFill the
// fill before it is timed too (the program's Fill), else it is done untimed.
void ListFresh(benchmark::State &state, bool timedFill)
{
    const auto count = static_cast<Integer>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<MemoWindow>();
        if (!timedFill)
            FillStream(w->stream, count, 255);
        giveBack();
        warmHostMemory(count);
        state.ResumeTiming();
        w->fill(count, timedFill);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

// A first fill and listing: the program's Fill on a fresh window.
void FillListFirst(benchmark::State &state)
{
    ListFresh(state, true);
}

// Fill again on a window that already shows as many values: the old stream is
// emptied first and the old lines stay shown until the new ones are there.
void FillListAgain(benchmark::State &state)
{
    const auto count = static_cast<Integer>(state.range(0));
    MemoWindow w;
    FillStream(w.stream, count, 255);
    ListStream(w.stream, w.memo->Lines(), count);
    for (auto _ : state) {
        startCold(state, static_cast<Integer>(state.range(0)));
        w.fill(count);
    }
}

// The floor: as many values drawn into a vector and formatted with std::to_chars
// into one buffer allocated once at the size the text takes, both fresh (cold).
void FillListFloor(benchmark::State &state)
{
    const auto count = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        startCold(state, static_cast<Integer>(state.range(0)));
        std::vector<Integer> values(count);
        Randomize();
        for (auto &v : values)
            v = Random(255);
        const auto buffer = std::make_unique_for_overwrite<char[]>(count * 6); // "254; \n" at most
        char *p = buffer.get();
        for (const Integer v : values) {
            p = std::to_chars(p, p + 3, v).ptr;
            std::memcpy(p, "; \n", 3);
            p += 3;
        }
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(values.data());
    }
}

// A Fill of a few values on a window that shows the largest count, which lets go of
// the old stream and lines (6 GB): that must not hold the command up. Counts whether
// the progress window came up during it (a command that runs past the delay must show it).
void FillAfterLargest(benchmark::State &state)
{
    MemoWindow w;
    for (auto _ : state) {
        state.PauseTiming();
        w.fill(kLargest);
        giveBack();
        bool shown = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget() != nullptr)
                shown = true;
        });
        watch.start(0);
        state.ResumeTiming();
        w.fill(kFew);
        state.PauseTiming();
        state.counters["progress_shown"] = shown;
        state.ResumeTiming();
    }
}

// Its baseline: the same Fill of a few values on a window that shows as few, with
// nothing large to give back.
void FillAfterFew(benchmark::State &state)
{
    MemoWindow w;
    for (auto _ : state) {
        state.PauseTiming();
        w.fill(kFew);
        giveBack();
        state.ResumeTiming();
        w.fill(kFew);
    }
}

// ----- the other commands ------------------------------------------------------------

// Swap lists everything again, with the old lines shown until the new are there;
// beside it, a first listing of the same count into a fresh window.
void SwapList(benchmark::State &state)
{
    const auto count = static_cast<Integer>(state.range(0));
    MemoWindow w;
    FillStream(w.stream, count, 255);
    ListStream(w.stream, w.memo->Lines(), count);
    TMinMax r;
    FindMinMax(w.stream, r);
    for (auto _ : state) {
        startCold(state, static_cast<Integer>(state.range(0)));
        w.swap(count, r);
    }
}

void FirstListing(benchmark::State &state)
{
    ListFresh(state, false);
}

// Both sides look through the same values: the program's fill, drawn from one seed.
TMemoryStream *findValues(Integer count)
{
    vcl::SetTimeOfDayClock([] { return Cardinal{12'345'678}; });
    TMemoryStream *stream = nullptr;
    FillStream(stream, count, 255);
    vcl::SetTimeOfDayClock({});
    return stream;
}

// The first minimum and the first maximum with their places, in a vector.
struct FirstMinMax {
    Integer lo, hi;
    size_t loAt, hiAt;
};

[[gnu::noinline]] FirstMinMax firstMinMax(const std::vector<Integer> &values)
{
    Integer lo = values[0], hi = values[0];
    size_t loAt = 0, hiAt = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        if (values[i] < lo) {
            lo = values[i];
            loAt = i;
        }
        if (values[i] > hi) {
            hi = values[i];
            hiAt = i;
        }
    }
    return {lo, hi, loAt, hiAt};
}

template <typename Work>
double elapsedMs(Work &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? -1 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Find against the loop in pairs: every round runs both, one right after the other in a
// random order, so that the two times of a pair are taken at the same speed of the
// machine, which here changes by up to 2x from one second to the next. The goal counts
// the median of the pairs' ratios; the times shown are each side's median.
void FindPaired(benchmark::State &state)
{
    const auto count = static_cast<Integer>(state.range(0));
    TMemoryStream *stream = findValues(count);
    std::vector<Integer> values(static_cast<size_t>(count));
    std::memcpy(values.data(), stream->Memory(), values.size() * sizeof(Integer));
    std::minstd_rand order(static_cast<unsigned>(count));
    std::vector<double> streamMs, loopMs, ratios;
    TMinMax r;
    for (auto _ : state) {
        double inStream = 0, inLoop = 0;
        const auto runStream = [&] {
            inStream = elapsedMs([&] {
                vcl::RunCommand(nullptr, QStringLiteral("Find"), [&] { FindMinMax(stream, r); });
            });
            benchmark::DoNotOptimize(r);
        };
        const auto runLoop = [&] {
            FirstMinMax found{};
            inLoop = elapsedMs([&] { found = firstMinMax(values); });
            benchmark::DoNotOptimize(found);
        };
        if (order() & 1) {
            runStream();
            runLoop();
        } else {
            runLoop();
            runStream();
        }
        streamMs.push_back(inStream);
        loopMs.push_back(inLoop);
        ratios.push_back(inStream / inLoop);
        state.SetIterationTime((inStream + inLoop) / 1e3);
    }
    state.counters["stream_ms"] = median(streamMs);
    state.counters["loop_ms"] = median(loopMs);
    state.counters["ratio"] = median(ratios);
    delete stream;
}

// ----- memory ------------------------------------------------------------------------

Int64 peakResidentBytes()
{
    return zerkol::test::procStatusBytes("VmHWM");
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Resident memory of the shown window with its stream and lines, beyond the same
// window empty, after the first fill and after each of five more commands in
// turn; the peak during each relisting beside it.
void MemoryAfterCommands(benchmark::State &state)
{
    const auto count = static_cast<Integer>(state.range(0));
    for (auto _ : state) {
        MemoWindow w;
        giveBack();
        const Int64 empty = residentBytes();
        double worst = 0, worstPeak = 0, first = 0;
        auto measure = [&](bool relisted, Int64 peak) {
            vcl::os::WaitForReleases(); // what the command let go is back a moment later
            const double perValue = static_cast<double>(residentBytes() - empty) / count;
            worst = std::max(worst, perValue);
            if (relisted)
                worstPeak = std::max(worstPeak, static_cast<double>(peak - empty) / count);
            return perValue;
        };
        TMinMax r;
        resetPeak();
        w.fill(count);
        first = measure(true, peakResidentBytes());
        // Fill, Find and Swap in an order that has each after each.
        const char steps[] = {'s', 'f', 's', 'l', 'f'};
        for (const char step : steps) {
            resetPeak();
            if (step == 'l')
                w.fill(count);
            else if (step == 'f')
                w.find(r);
            else
                w.swap(count, r);
            measure(step != 'f', peakResidentBytes());
        }
        state.counters["first_bytes_per_value"] = first;
        state.counters["bytes_per_value"] = worst;
        state.counters["peak_bytes_per_value"] = worstPeak;
    }
}

void MemoryRawValues(benchmark::State &state)
{
    const auto count = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        giveBack();
        const Int64 before = residentBytes();
        std::vector<Integer> values(count);
        Randomize();
        for (auto &v : values)
            v = Random(255);
        benchmark::DoNotOptimize(values.data());
        const Int64 after = residentBytes();
        state.counters["bytes_per_value"] = static_cast<double>(after - before) / static_cast<double>(count);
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

constexpr Integer kHuge = 100'000'000;

void registerAll()
{
    auto timed = [](const char *name, void (*fn)(benchmark::State &), Integer count, int repetitions) {
        benchmark::RegisterBenchmark(name, fn)
            ->Arg(count)
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    };
    for (Integer count : {kMany, kHuge, kLargest}) {
        benchmark::RegisterBenchmark("Memory/memo", MemoryAfterCommands)
            ->Arg(count)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Memory/raw", MemoryRawValues)
            ->Arg(count)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    timed("List/memo", ListMemo, kListed, 5);
    timed("List/QPlainTextEdit", ListPlainTextEdit, kListed, 1);
    for (const auto &[count, repetitions] : {std::pair{kMany, 7}, std::pair{kHuge, 5}, std::pair{kLargest, 1}}) {
        timed("FillList/first", FillListFirst, count, repetitions);
        timed("FillList/again", FillListAgain, count, repetitions);
        timed("FillList/floor", FillListFloor, count, repetitions);
        timed("Swap/memo", SwapList, count, repetitions);
        timed("Swap/firstListing", FirstListing, count, repetitions);
    }
    // The page's benchmark sets its own fill and list of a million beside this.
    timed("FillList/first", FillListFirst, kListed, 7);
    timed("FillList/afterLargest", FillAfterLargest, kFew, 1);
    timed("FillList/afterFew", FillAfterFew, kFew, 5);
    for (const auto &[count, pairs] : {std::pair{kMany, 31}, std::pair{kHuge, 31}, std::pair{kLargest, 11}})
        benchmark::RegisterBenchmark("Find/paired", FindPaired)
            ->Arg(count)
            ->Iterations(pairs)
            ->UseManualTime()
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
            if (const auto f = run.counters.find("first_bytes_per_value"); f != run.counters.end())
                first[name] = f->second;
            if (const auto w = run.counters.find("progress_shown"); w != run.counters.end())
                progressShown[name] = w->second;
            if (const auto p = run.counters.find("peak_bytes_per_value"); p != run.counters.end())
                peak[name] = p->second;
            for (const char *key : {"stream_ms", "loop_ms", "ratio"})
                if (const auto k = run.counters.find(key); k != run.counters.end())
                    paired[name][key] = k->second;
        }
    }
    double time(const std::string &name) const
    {
        const auto it = ms.find(name);
        return it == ms.end() ? -1 : it->second;
    }
    std::map<std::string, double> ms;
    std::map<std::string, double> perValue;
    std::map<std::string, double> first;
    std::map<std::string, double> peak;
    std::map<std::string, double> progressShown;
    std::map<std::string, std::map<std::string, double>> paired;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR"))
        qputenv("QT_QPA_FONTDIR", "/usr/share/fonts");
    // The program's own application, whose commands the measured work runs as
    // (MemoWindow's fill, find and swap), with the progress window past half a
    // second, as in the program.
    Application->Initialize();
    // Each side's samples are taken in turn with the other's, in a random order, not
    // one side's five and then the other's: a load that comes and goes on the
    // machine (or the clock of a shared one) then falls on both sides of a ratio alike.
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    const bool filtered = std::any_of(args.begin(), args.end(), [](const char *arg) {
        return std::strncmp(arg, "--benchmark_filter", 18) == 0;
    });
    int argCount = static_cast<int>(args.size());
    benchmark::Initialize(&argCount, args.data());
    registerAll();
    GoalReporter reporter;
    if (filtered) {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        // Memory first, on its own, before other runs leave freed memory about.
        benchmark::RunSpecifiedBenchmarks(&reporter, "^Memory/");
        benchmark::RunSpecifiedBenchmarks(&reporter, "-^Memory/");
    }
    memos.clear();

    bool allMet = true;
    std::printf("\n%-58s %-30s %s\n", "goal", "measured", "met?");
    auto row = [&](const char *goal, const std::string &measured, bool met) {
        allMet = allMet && met;
        std::printf("%-58s %-30s %s\n", goal, measured.c_str(), met ? "met" : "MISSED");
    };
    char text[128];

    const double list = reporter.time("List/memo/1000000"),
                 plain = reporter.time("List/QPlainTextEdit/1000000");
    if (list > 0 && plain > 0) {
        std::snprintf(text, sizeof text, "%.0fx (%.1f ms vs %.0f ms)", plain / list, list, plain);
        row("list 10^6 lines: >= 50x faster than setPlainText", text, plain / list >= 50);
    }
    // At the largest count the goals are tighter: the cost must stay linear to the end.
    struct Goals {
        Integer count;
        const char *label;
        double fill, peak; // fill+list against the floor; the peak against the memory after
    };
    for (const Goals &g : {Goals{kMany, "10^7", 1.5, 2}, Goals{kHuge, "10^8", 1.5, 2}, Goals{kLargest, "2^29-1", 1.3, 1.7}}) {
        const std::string n = std::string(1, '/').append(std::to_string(g.count));
        char goal[128];
        const double floor = reporter.time("FillList/floor" + n);
        for (const char *kind : {"first", "again"}) {
            const double fill = reporter.time(std::string("FillList/") + kind + n);
            if (fill < 0 || floor < 0)
                continue;
            std::snprintf(text, sizeof text, "%.2fx (%.0f ms vs %.0f ms)", fill / floor, fill, floor);
            std::snprintf(goal, sizeof goal, "fill+list %s %s, shown: <= %.1fx floor", g.label, kind, g.fill);
            row(goal, text, fill / floor <= g.fill);
        }
        const double swap = reporter.time("Swap/memo" + n), listing = reporter.time("Swap/firstListing" + n);
        if (swap > 0 && listing > 0) {
            std::snprintf(text, sizeof text, "%.2fx (%.0f ms vs %.0f ms)", swap / listing, swap, listing);
            std::snprintf(goal, sizeof goal, "swap %s: <= 1.2x a first listing", g.label);
            row(goal, text, swap / listing <= 1.2);
        }
        if (const auto f = reporter.paired.find("Find/paired" + n); f != reporter.paired.end()) {
            auto &find = f->second;
            std::snprintf(text, sizeof text, "%.2fx (%.1f ms vs %.1f ms)", find["ratio"], find["stream_ms"],
                          find["loop_ms"]);
            std::snprintf(goal, sizeof goal, "find %s: <= 1.2x a loop over a vector", g.label);
            row(goal, text, find["ratio"] <= 1.2);
        }
        const std::string memo = "Memory/memo" + n;
        if (reporter.perValue.count(memo)) {
            const double worst = reporter.perValue[memo], first = reporter.first[memo],
                         peak = reporter.peak[memo], raw = reporter.perValue["Memory/raw" + n];
            std::snprintf(text, sizeof text, "%.1f B/value (first %.1f, raw %.1f)", worst, first, raw);
            std::snprintf(goal, sizeof goal, "memory %s after 6 commands: <= 11 B/value", g.label);
            row(goal, text, worst <= 11);
            std::snprintf(text, sizeof text, "%.1f B/value (%.2fx)", peak, peak / worst);
            std::snprintf(goal, sizeof goal, "peak %s while relisting: <= %gx that", g.label, g.peak);
            row(goal, text, peak <= g.peak * worst);
        }
    }
    // Giving the largest list back is off the command's way: the Fill answers at once.
    if (const double after = reporter.time("FillList/afterLargest/200"),
        few = reporter.time("FillList/afterFew/200");
        after >= 0 && few > 0) {
        const bool shown = reporter.progressShown["FillList/afterLargest/200"] > 0;
        std::snprintf(text, sizeof text, "%.1f ms (%.1fx of 200 after 200)%s", after, after / few,
                      shown ? ", progress window shown" : "");
        row("fill 200 on 2^29-1 shown: <= 100 ms", text, after <= 100);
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
