// The slowest calls of a long chart load against its median call: a call that grows the bar
// list (past 100,000 or 200,000 bars, say) must not stall the host's live update.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench_environment.h"
#include "entry/entries.h"
#include "series/registry.h"
#include "trend/trend_vector.h"

namespace {

char gErrorText[4096];

// The thread's own processor time (its page faults included), so that the calls of a load on a
// busy machine are not charged with the time other programs ran in between.
double ThreadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// One load of bars 1 to state.range(0) into an empty series per iteration, every call timed on
// its own (in the thread's processor time); reports the first call, and the median, the slowest and the tenth slowest of the
// others, of the last load.
void BM_LoadSlowestCall(benchmark::State& state) {
    bench::EnterBenchHost();
    const auto bars = static_cast<std::size_t>(state.range(0));
    const std::vector<bench::BenchBar> input = bench::MakeBars(bars);
    std::vector<double> nanoseconds(bars);
    TrendVector v = bench::MakeParameters();
    for (auto _ : state) {
        state.PauseTiming();
        SeriesRegistry().DeleteAll();
        state.ResumeTiming();
        for (std::size_t i = 0; i < bars; ++i) {
            bench::PutBar(v, input[i], static_cast<std::int32_t>(i + 1));
            const double start = ThreadNanoseconds();
            benchmark::DoNotOptimize(QEN_WY("ES", &v, gErrorText));
            nanoseconds[i] = ThreadNanoseconds() - start;
        }
    }
    SeriesRegistry().DeleteAll();
    // The first call makes the series (settings, data folder, the day's log): a cost of its
    // own, measured by the new-series benchmarks; the load's bars follow it.
    state.counters["first_call_ns"] = nanoseconds[0];
    std::vector<double> sorted(nanoseconds.begin() + 1, nanoseconds.end());
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    state.counters["median_ns"] = median;
    state.counters["slowest_ns"] = sorted.back();
    state.counters["tenth_slowest_ns"] = sorted[sorted.size() - std::min<std::size_t>(10, sorted.size())];
    state.counters["slowest_per_median"] = sorted.back() / median;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LoadSlowestCall)->ArgName("bars")->Arg(300000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
