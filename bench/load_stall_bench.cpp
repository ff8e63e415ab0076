// The slowest calls of a long chart load against its median call: a call that grows the bar
// list (past 100,000 or 200,000 bars, say) must not stall the host's live update.
//
//   BM_LoadSlowestCall      bars 1 to 300,000 into an empty series, every call timed on its own
//                           with the steady clock, the clock's own cost (clock_ns, the median of
//                           two readings back to back) taken off. The thread's page faults and
//                           context switches are counted around every call as well, so that the
//                           slowest call of the library's own (slowest_undisturbed_ns: no fault,
//                           no switch) shows apart from the calls that first touched a page the
//                           system had to provide or that another program interrupted.
//   BM_FreshPageFirstTouch  the system's side alone: the first write into each page of a fresh
//                           mapping as large as the long load's new storage, timed the same way.
//   BM_FixedWorkSlowest     the machine's side alone: as many timed pieces of the same work as
//                           the load has calls (a chain of dependent multiplications of about a
//                           call's length, touching no memory), reported as the load is. What
//                           its slowest piece takes is what the machine adds to any code.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "bench_environment.h"
#include "entry/entries.h"
#include "series/registry.h"
#include "trend/trend_vector.h"

namespace {

char gErrorText[4096];

double Nanoseconds() {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the system did to the thread so far: page faults, and the times it was switched out.
struct Disturbances {
    std::int64_t pageFaults = 0;
    std::int64_t switches = 0;
};

Disturbances ThreadDisturbances() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_minflt + usage.ru_majflt, usage.ru_nvcsw + usage.ru_nivcsw};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What two readings of the clock back to back cost: taken off every timed call.
double ClockCost() {
    std::vector<double> pairs(10001);
    for (double& pair : pairs) {
        const double start = Nanoseconds();
        pair = Nanoseconds() - start;
    }
    return Median(pairs);
}

struct TimedCall {
    double nanoseconds;
    std::int64_t pageFaults;
    std::int64_t switches;
};

// The median, the slowest and the tenth slowest of the calls, and the slowest of those that
// neither faulted nor were switched out.
void ReportSlowest(benchmark::State& state, std::vector<TimedCall> calls) {
    std::sort(calls.begin(), calls.end(),
              [](const TimedCall& a, const TimedCall& b) { return a.nanoseconds < b.nanoseconds; });
    const double median = calls[calls.size() / 2].nanoseconds;
    state.counters["median_ns"] = median;
    state.counters["slowest_ns"] = calls.back().nanoseconds;
    state.counters["tenth_slowest_ns"] =
        calls[calls.size() - std::min<std::size_t>(10, calls.size())].nanoseconds;
    state.counters["slowest_per_median"] = calls.back().nanoseconds / median;
    const auto undisturbed = std::find_if(calls.rbegin(), calls.rend(), [](const TimedCall& call) {
        return call.pageFaults == 0 && call.switches == 0;
    });
    if (undisturbed != calls.rend()) {
        state.counters["slowest_undisturbed_ns"] = undisturbed->nanoseconds;
        state.counters["slowest_undisturbed_per_median"] = undisturbed->nanoseconds / median;
    }
    state.counters["calls_with_faults"] = static_cast<double>(
        std::count_if(calls.begin(), calls.end(), [](const TimedCall& call) { return call.pageFaults > 0; }));
    state.counters["calls_switched"] = static_cast<double>(
        std::count_if(calls.begin(), calls.end(), [](const TimedCall& call) { return call.switches > 0; }));
}

// One load of bars 1 to state.range(0) into an empty series per iteration; reports the first
// call apart and the others' median, slowest and tenth slowest, of the last load.
void BM_LoadSlowestCall(benchmark::State& state) {
    bench::EnterBenchHost();
    const auto bars = static_cast<std::size_t>(state.range(0));
    const std::vector<bench::BenchBar> input = bench::MakeBars(bars);
    std::vector<TimedCall> calls(bars);
    TrendVector v = bench::MakeParameters();
    const double clock = ClockCost();
    for (auto _ : state) {
        state.PauseTiming();
        SeriesRegistry().DeleteAll();
        state.ResumeTiming();
        Disturbances before = ThreadDisturbances();
        for (std::size_t i = 0; i < bars; ++i) {
            bench::PutBar(v, input[i], static_cast<std::int32_t>(i + 1));
            const double start = Nanoseconds();
            benchmark::DoNotOptimize(QEN_WY("ES", &v, gErrorText));
            const double took = Nanoseconds() - start;
            const Disturbances after = ThreadDisturbances();
            calls[i] = {std::max(0.0, took - clock), after.pageFaults - before.pageFaults,
                        after.switches - before.switches};
            before = after;
        }
    }
    SeriesRegistry().DeleteAll();
    state.counters["clock_ns"] = clock;
    // The first call makes the series (settings, data folder, the day's log): a cost of its
    // own, measured by the new-series benchmarks; the load's bars follow it.
    state.counters["first_call_ns"] = calls[0].nanoseconds;
    ReportSlowest(state, std::vector<TimedCall>(calls.begin() + 1, calls.end()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LoadSlowestCall)->ArgName("bars")->Arg(300000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FixedWorkSlowest(benchmark::State& state) {
    const auto pieces = static_cast<std::size_t>(state.range(0));
    std::vector<TimedCall> calls(pieces);
    const double clock = ClockCost();
    double value = 1.0;
    for (auto _ : state) {
        Disturbances before = ThreadDisturbances();
        for (TimedCall& call : calls) {
            const double start = Nanoseconds();
            for (int step = 0; step < 120; ++step) {
                value = value * 1.0000001 + 1e-9;
                benchmark::DoNotOptimize(value);
            }
            const double took = Nanoseconds() - start;
            const Disturbances after = ThreadDisturbances();
            call = {std::max(0.0, took - clock), after.pageFaults - before.pageFaults,
                    after.switches - before.switches};
            before = after;
        }
    }
    state.counters["clock_ns"] = clock;
    ReportSlowest(state, calls);
}
BENCHMARK(BM_FixedWorkSlowest)->ArgName("pieces")->Arg(300000)->Iterations(1)->Unit(benchmark::kMillisecond);

// 12 MB: about what the long load above adds of bar cells and records.
constexpr std::size_t kFreshPages = 3072;
constexpr std::size_t kPageBytes = 4096;

void BM_FreshPageFirstTouch(benchmark::State& state) {
    std::vector<double> touches(kFreshPages);
    const double clock = ClockCost();
    for (auto _ : state) {
        void* mapping = mmap(nullptr, kFreshPages * kPageBytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            state.SkipWithError("no mapping");
            return;
        }
        auto* bytes = static_cast<volatile char*>(mapping);
        for (std::size_t page = 0; page < kFreshPages; ++page) {
            const double start = Nanoseconds();
            bytes[page * kPageBytes] = 1;
            touches[page] = std::max(0.0, Nanoseconds() - start - clock);
        }
        munmap(mapping, kFreshPages * kPageBytes);
    }
    std::sort(touches.begin(), touches.end());
    state.counters["clock_ns"] = clock;
    state.counters["median_ns"] = touches[touches.size() / 2];
    state.counters["p999_ns"] = touches[touches.size() * 999 / 1000];
    state.counters["slowest_ns"] = touches.back();
}
BENCHMARK(BM_FreshPageFirstTouch)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
