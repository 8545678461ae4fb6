// Fill, find and swap through the value stream, each beside the same work on a
// plain std::vector<int32_t>. Prints the ratios at the end.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <vector>

#include "stream/ValueStream.h"

namespace {

// Only the first pass starts without a stream; FillStream creates it through the reference and
// empties it on later passes, so those time a refill.
void FillStreamBench(benchmark::State &state)
{
    const auto count = static_cast<Integer>(state.range(0));
    TMemoryStream *Stream = nullptr;
    for (auto _ : state) {
        FillStream(Stream, count, 255);
        // Makes the compiler treat the buffer as used, so the work filling it is not dropped.
        benchmark::DoNotOptimize(Stream->Memory());
    }
    // FillStream hands ownership to its caller, so the stream is freed here, after the timed loop.
    delete Stream;
}

void FillVectorBaseline(benchmark::State &state)
{
    const auto count = static_cast<Integer>(state.range(0));
    std::vector<std::int32_t> values;
    for (auto _ : state) {
        values.clear();
        values.shrink_to_fit(); // a fill starts from an empty stream, so from no memory
        // FillStream calls Randomize on every fill, so the baseline pays for it on every pass too.
        Randomize();
        for (Integer i = 0; i < count; ++i)
            values.push_back(Random(255));
        benchmark::DoNotOptimize(values.data());
    }
}

void FindStreamBench(benchmark::State &state)
{
    TMemoryStream *Stream = nullptr;
    // Filled before the loop, so the time covers the search alone.
    FillStream(Stream, static_cast<Integer>(state.range(0)), 255);
    TMinMax r;
    for (auto _ : state) {
        // FindMinMax rewinds the stream itself, so every pass scans it from offset 0.
        FindMinMax(Stream, r);
        benchmark::DoNotOptimize(r);
    }
    delete Stream;
}

void FindVectorBaseline(benchmark::State &state)
{
    std::vector<std::int32_t> values(static_cast<size_t>(state.range(0)));
    Randomize();
    for (auto &v : values)
        v = Random(255);
    for (auto _ : state) {
        // Yields iterators to the first minimum and the last maximum, where FindMinMax keeps the
        // first of both.
        auto r = std::minmax_element(values.begin(), values.end());
        benchmark::DoNotOptimize(r);
    }
}

void SwapStreamBench(benchmark::State &state)
{
    TMemoryStream *Stream = nullptr;
    FillStream(Stream, static_cast<Integer>(state.range(0)), 255);
    TMinMax r;
    for (auto _ : state) {
        // Each swap moves the extremes, so r must be found again before the next one; the time
        // therefore covers both steps.
        FindMinMax(Stream, r);
        SwapMinMax(Stream, r);
        benchmark::DoNotOptimize(Stream->Memory());
    }
    delete Stream;
}

void SwapVectorBaseline(benchmark::State &state)
{
    std::vector<std::int32_t> values(static_cast<size_t>(state.range(0)));
    Randomize();
    for (auto &v : values)
        v = Random(255);
    for (auto _ : state) {
        auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        // Exchanges the two elements in place, so later passes work on the changed order, as they
        // do in the stream.
        std::iter_swap(lo, hi);
        benchmark::DoNotOptimize(values.data());
    }
}

// Each operation and its baseline run one after the other, at each size.
void registerPairs()
{
    struct Pair {
        const char *name;
        void (*stream)(benchmark::State &);
        void (*baseline)(benchmark::State &);
    };
    const Pair pairs[] = {{"Fill", FillStreamBench, FillVectorBaseline},
                          {"Find", FindStreamBench, FindVectorBaseline},
                          {"FindAndSwap", SwapStreamBench, SwapVectorBaseline}};
    for (const Pair &p : pairs)
        for (int64_t n : {1'000'000, 10'000'000}) {
            // Arg appends the size to the name, giving "Fill/stream/1000000"; main looks the times
            // up by exactly this form.
            benchmark::RegisterBenchmark((std::string(p.name) + "/stream").c_str(), p.stream)
                ->Arg(n)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string(p.name) + "/baseline").c_str(), p.baseline)
                ->Arg(n)
                ->Unit(benchmark::kMillisecond);
        }
}

// Keeps each run's time so the ratios can be printed after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Aggregate rows and failed runs are left out; when a name comes up again, its last run
        // replaces the earlier one.
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    // Keyed by full benchmark name. Times are in the unit of the run, milliseconds as registered;
    // the ratio only needs both sides to share it.
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    registerPairs();
    RatioReporter reporter;
    // Returns once all selected runs have been reported, so the map is complete before the ratios
    // are read.
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-12s %10s %8s  goal: stream within 2x of its baseline\n", "operation", "values", "ratio");
    bool met = true;
    for (const char *op : {"Fill", "Find", "FindAndSwap"})
        for (const char *n : {"1000000", "10000000"}) {
            const auto s = reporter.seconds.find(std::string(op) + "/stream/" + n);
            const auto b = reporter.seconds.find(std::string(op) + "/baseline/" + n);
            // A command-line filter can leave out either half of a pair; such a pair prints no row
            // and does not affect the exit code.
            if (s == reporter.seconds.end() || b == reporter.seconds.end())
                continue;
            const double ratio = s->second / b->second;
            // One miss makes the exit code 1. The unrounded ratio decides, so 2.004 prints as
            // 2.00x and still counts as MISSED.
            met = met && ratio <= 2.0;
            std::printf("%-12s %10s %7.2fx  %s\n", op, n, ratio, ratio <= 2.0 ? "met" : "MISSED");
        }
    benchmark::Shutdown();
    return met ? 0 : 1;
}
