// Start-up to the first shown window, and the memory of the window then idle: the
// program (as ui/zerkol.cpp starts it) beside a minimal Qt Widgets program (a main
// window with a plain-text memo and three buttons), both in this executable so that
// both are built and linked the same way. Each sample is a fresh process (this
// executable again, told which to start), timed from its spawn to the message that
// its window is shown; it then idles a moment and reports its resident memory.
#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ProcStatus.h"
#include "ui/Unit1.h"

extern char **environ;

namespace {

long residentKb()
{
    const auto bytes = zerkol::test::procStatusBytes("VmRSS");
    return bytes < 0 ? -1 : static_cast<long>(bytes / 1024);
}

// In the child: once the window is shown, tell the parent, idle, report, leave.
void reportShown(QWidget *window, int fd)
{
    while (!window->windowHandle() || !window->windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const char shown = 's';
    (void)!write(fd, &shown, 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const long kb = residentKb();
    (void)!write(fd, &kb, sizeof kb);
    _exit(0);
}

int startProgram(int fd)
{
    Application->Initialize();
    Application->CreateForm(Form1);
    Form1->show();
    reportShown(Form1, fd);
    return 0;
}

int startMinimal(int argc, char **argv, int fd)
{
    QApplication app(argc, argv);
    QMainWindow window;
    auto *central = new QWidget(&window);
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(new QPlainTextEdit(central));
    for (const char *text : {"Заполнить поток", "Найти минимум и максимум", "Поменять местами"})
        layout->addWidget(new QPushButton(QString::fromUtf8(text), central));
    window.setCentralWidget(central);
    window.resize(526, 373);
    window.show();
    reportShown(&window, fd);
    return 0;
}

std::map<std::string, double> idleKb;

void Startup(benchmark::State &state, const char *which)
{
    double kb = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const std::string fdArg = std::to_string(fds[1]);
        char self[] = "/proc/self/exe";
        char mode[] = "--start";
        std::string whichArg = which;
        char *args[] = {self, mode, whichArg.data(), const_cast<char *>(fdArg.c_str()), nullptr};
        const auto t0 = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, self, nullptr, nullptr, args, environ) != 0) {
            state.SkipWithError("cannot start");
            return;
        }
        close(fds[1]);
        char shown = 0;
        const bool ok = read(fds[0], &shown, 1) == 1;
        const auto t1 = std::chrono::steady_clock::now();
        long childKb = 0;
        if (!ok || read(fds[0], &childKb, sizeof childKb) != sizeof childKb) {
            state.SkipWithError("the child did not report");
        }
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        kb = static_cast<double>(childKb);
    }
    state.counters["idle_kb"] = kb;
}

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                ms[run.run_name.function_name] = run.GetAdjustedRealTime();
                if (const auto c = run.counters.find("idle_kb"); c != run.counters.end())
                    kb[run.run_name.function_name] = c->second;
            }
        }
    }
    std::map<std::string, double> ms, kb;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::strcmp(argv[1], "--start") == 0) {
        const int fd = std::atoi(argv[3]);
        int childArgc = 1;
        return std::strcmp(argv[2], "program") == 0 ? startProgram(fd) : startMinimal(childArgc, argv, fd);
    }
    // The two sides' samples are taken in turn (in a random order), not one side's
    // fifteen and then the other's: a load that comes and goes on the machine then
    // falls on both alike.
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int argCount = static_cast<int>(args.size());
    benchmark::Initialize(&argCount, args.data());
    for (const char *which : {"program", "minimal"})
        benchmark::RegisterBenchmark((std::string("Startup/") + which).c_str(), Startup, which)
            ->Iterations(1)
            ->Repetitions(15)
            ->ReportAggregatesOnly(true)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool allMet = true;
    std::printf("\n%-58s %-30s %s\n", "goal", "measured", "met?");
    const double program = reporter.ms["Startup/program"], minimal = reporter.ms["Startup/minimal"];
    char text[128];
    if (program > 0 && minimal > 0) {
        std::snprintf(text, sizeof text, "%.2fx (%.0f ms vs %.0f ms)", program / minimal, program, minimal);
        const bool met = program / minimal <= 1.1;
        allMet = allMet && met;
        std::printf("%-58s %-30s %s\n", "start-up to the shown window: <= 1.1x minimal Qt", text,
                    met ? "met" : "MISSED");
    }
    const double pk = reporter.kb["Startup/program"], mk = reporter.kb["Startup/minimal"];
    if (pk > 0 && mk > 0) {
        std::snprintf(text, sizeof text, "%.2fx (%.1f MB vs %.1f MB)", pk / mk, pk / 1024, mk / 1024);
        const bool met = pk / mk <= 1.1;
        allMet = allMet && met;
        std::printf("%-58s %-30s %s\n", "idle memory, window shown: the same as minimal Qt", text,
                    met ? "met" : "MISSED");
    }
    std::fflush(stdout);
    return allMet ? 0 : 1;
}
