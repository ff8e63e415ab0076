// Cost of one call of the trend entries, in the situations a chart brings: a load of its bars
// into an empty series, the steady state of a long series, the newest bar sent again, the
// first call of a new series, and QEN_WY64 through the simulated platform beside QEN_WY; and
// the floating-point guard of the entries, alone and around a chart-load call.
// Cases with the argument reference=1 run the straightforward forms of the per-call path, so
// that each gain reads as a ratio from one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_environment.h"
#include "entry/entries.h"
#include "harness/host_simulator.h"
#include "platform/float_environment.h"
#include "series/registry.h"
#include "support/caller_float_state.h"
#include "trend/trend_vector.h"
#include "trend/trend_engine.h"

namespace {

using bench::BenchBar;

constexpr const char* kSymbol = "ES";
// Past the 10000 slots of the magnitude average, so that its ring has wrapped.
constexpr std::int32_t kSteadyBars = 12000;

char gErrorText[4096];
// The forms of the running benchmark's calls.
TrendForms gForms = TrendForms::kOptimised;

const std::vector<BenchBar>& Bars() {
    static const std::vector<BenchBar> bars = bench::MakeBars(250000);
    return bars;
}

const BenchBar& BarOf(std::int64_t number) {
    const auto& bars = Bars();
    return bars[static_cast<std::size_t>(number - 1) % bars.size()];
}

// Calls since the last ResetResults that answered with their bar number: that produced a result.
std::int64_t gResults = 0;

void ResetResults() { gResults = 0; }

// An entry's result, counted when it is a bar number.
template <class Result>
Result Counted(Result result) {
    if (result > 0) ++gResults;
    return result;
}

// An empty registry in the chosen path for one benchmark run, and an empty one afterwards.
class Session {
public:
    explicit Session(const benchmark::State& state, int referenceArg = 1) {
        bench::EnterBenchHost();
        Bars();  // generated before any timing
        gForms = state.range(referenceArg) != 0 ? TrendForms::kReference : TrendForms::kOptimised;
        SeriesRegistry().DeleteAll();
        ResetResults();
    }
    ~Session() {
        SeriesRegistry().DeleteAll();
        gForms = TrendForms::kOptimised;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// QEN_WY, or the trend update in its reference forms inside the same floating-point guard.
float Wy(TrendVector& v) {
    if (gForms == TrendForms::kOptimised) return QEN_WY(kSymbol, &v, gErrorText);
    platform::FloatEnvironmentGuard environment;
    return RunTrendUpdate(kSymbol, &v, gErrorText, gForms);
}

float CallWy(TrendVector& v, std::int64_t number) {
    bench::PutBar(v, BarOf(number), static_cast<std::int32_t>(number));
    return Counted(Wy(v));
}

// The bars first to last into the series of the parameters.
void Load(TrendVector& v, std::int64_t first, std::int64_t last) {
    for (std::int64_t n = first; n <= last; ++n) CallWy(v, n);
}

void ReportCalls(benchmark::State& state, std::int64_t callsPerIteration) {
    const auto calls = static_cast<double>(state.iterations()) * static_cast<double>(callsPerIteration);
    state.SetItemsProcessed(static_cast<std::int64_t>(calls));
    state.counters["time_per_call"] =
        benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The share of the timed calls that produced a result.
    state.counters["results"] = static_cast<double>(gResults) / calls;
}

// Chart loads of bars 1 to state.range(0) into a series that starts empty; the first untimed
// bars are sent outside the timing.
void TimeChartLoads(benchmark::State& state, std::int64_t untimed) {
    Session session(state);
    const std::int64_t bars = state.range(0);
    TrendVector v = bench::MakeParameters();
    for (auto _ : state) {
        state.PauseTiming();
        SeriesRegistry().DeleteAll();
        Load(v, 1, untimed);
        state.ResumeTiming();
        Load(v, untimed + 1, bars);
    }
    ReportCalls(state, bars - untimed);
}

// A chart load: every call timed. 100000 bars are the replay of a long history.
void BM_ChartLoad(benchmark::State& state) { TimeChartLoads(state, 0); }
BENCHMARK(BM_ChartLoad)
    ->ArgNames({"bars", "reference"})
    ->ArgsProduct({{5000, 50000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The calls of a chart load that produce a result: bars N + 1 to the last, N the window; the
// first N bars, which give none, are sent outside the timing.
void BM_ChartLoadResults(benchmark::State& state) { TimeChartLoads(state, bench::kWindow); }
BENCHMARK(BM_ChartLoadResults)
    ->ArgNames({"bars", "reference"})
    ->ArgsProduct({{5000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A chart load of 5,000 bars through the trend update below the entries, without the entry's
// floating-point guard: beside BM_ChartLoad/bars:5000/reference:0, the guard's share of a call.
void BM_ChartLoadUnguarded(benchmark::State& state) {
    Session session(state, 0);
    constexpr std::int64_t kBars = 5000;
    TrendVector v = bench::MakeParameters();
    for (auto _ : state) {
        state.PauseTiming();
        SeriesRegistry().DeleteAll();
        state.ResumeTiming();
        for (std::int64_t n = 1; n <= kBars; ++n) {
            bench::PutBar(v, BarOf(n), static_cast<std::int32_t>(n));
            RunTrendUpdate(kSymbol, &v, gErrorText);
        }
    }
    ReportCalls(state, kBars);
}
BENCHMARK(BM_ChartLoadUnguarded)->ArgName("reference")->Arg(0)->Unit(benchmark::kMillisecond);

// The guard alone, entered and left: with the caller in the start state (nothing to install,
// nothing to put back but what a call raised) and in a hostile one (round toward zero with
// FTZ, DAZ and the x87 unit at 24 bits: both units loaded on entry and again on the way out).
void BM_FloatEnvironmentGuard(benchmark::State& state) {
    const bool hostile = state.range(0) != 0;
    const testing_support::FloatState own = testing_support::ReadFloatState();
    if (hostile) {
        testing_support::SetFloatState(
            testing_support::FindCallerState("toward zero, FTZ, DAZ, x87 24-bit")->state);
    }
    for (auto _ : state) {
        platform::FloatEnvironmentGuard guard;
        benchmark::ClobberMemory();
    }
    testing_support::SetFloatState(own);
    ReportCalls(state, 1);
}
BENCHMARK(BM_FloatEnvironmentGuard)->ArgName("hostile_caller")->Arg(0)->Arg(1);

// One new bar per call on a series past 10000 bars.
void BM_SteadyState(benchmark::State& state) {
    Session session(state, 0);
    TrendVector v = bench::MakeParameters();
    Load(v, 1, kSteadyBars);
    ResetResults();
    std::int64_t number = kSteadyBars;
    for (auto _ : state) benchmark::DoNotOptimize(CallWy(v, ++number));
    ReportCalls(state, 1);
}
BENCHMARK(BM_SteadyState)->ArgName("reference")->Arg(0)->Arg(1);

// The newest bar sent again with a moving close, as while it is still forming.
void BM_Intrabar(benchmark::State& state) {
    Session session(state, 0);
    TrendVector v = bench::MakeParameters();
    Load(v, 1, kSteadyBars);
    ResetResults();
    const BenchBar newest = BarOf(kSteadyBars);
    std::int64_t tick = 0;
    for (auto _ : state) {
        BenchBar bar = newest;
        bar.close = newest.low + (newest.high - newest.low) * static_cast<float>(++tick % 16) / 16.0f;
        bench::PutBar(v, bar, kSteadyBars);
        benchmark::DoNotOptimize(Counted(Wy(v)));
    }
    ReportCalls(state, 1);
}
BENCHMARK(BM_Intrabar)->ArgName("reference")->Arg(0)->Arg(1);

// The first call of a series: the series manager reads its settings and makes its data folder.
void BM_FirstCallOfANewSeries(benchmark::State& state) {
    Session session(state, 0);
    TrendVector v = bench::MakeParameters();
    for (auto _ : state) {
        state.PauseTiming();
        SeriesRegistry().DeleteAll();
        state.ResumeTiming();
        benchmark::DoNotOptimize(CallWy(v, 1));
    }
    ReportCalls(state, 1);
}
BENCHMARK(BM_FirstCallOfANewSeries)->ArgName("reference")->Arg(0)->Arg(1);

// QEN_WY64 on the simulated platform: the script has put the bar into "arrVal".
class SimulatedChart {
public:
    SimulatedChart() {
        simulator_.SetRecording(false);
        const TrendVector parameters = bench::MakeParameters();
        for (int i = 0; i < kTrendInputSlots; ++i) simulator_.SetElementFloat(i, GetSlot(parameters, i));
    }
    int Call(std::int64_t number) {
        const BenchBar& bar = BarOf(number);
        simulator_.SetElementFloat(kSlotDate, static_cast<float>(bar.date));
        simulator_.SetElementFloat(kSlotTime, static_cast<float>(bar.time));
        simulator_.SetElementFloat(kSlotOpen, bar.open);
        simulator_.SetElementFloat(kSlotHigh, bar.high);
        simulator_.SetElementFloat(kSlotLow, bar.low);
        simulator_.SetElementFloat(kSlotClose, bar.close);
        simulator_.SetElementFloat(kSlotBarNumber, static_cast<float>(number));
        return Counted(QEN_WY64(kSymbol, gErrorText, simulator_.Context()));
    }

private:
    hostsim::HostSimulator simulator_;
};

void BM_SteadyStateWy64(benchmark::State& state) {
    Session session(state, 0);
    SimulatedChart chart;
    for (std::int64_t n = 1; n <= kSteadyBars; ++n) chart.Call(n);
    ResetResults();
    std::int64_t number = kSteadyBars;
    for (auto _ : state) benchmark::DoNotOptimize(chart.Call(++number));
    ReportCalls(state, 1);
}
BENCHMARK(BM_SteadyStateWy64)->ArgName("reference")->Arg(0);

void BM_ChartLoadWy64(benchmark::State& state) {
    Session session(state);
    const std::int64_t bars = state.range(0);
    SimulatedChart chart;
    for (auto _ : state) {
        state.PauseTiming();
        SeriesRegistry().DeleteAll();
        state.ResumeTiming();
        for (std::int64_t n = 1; n <= bars; ++n) chart.Call(n);
    }
    ReportCalls(state, bars);
}
BENCHMARK(BM_ChartLoadWy64)
    ->ArgNames({"bars", "reference"})
    ->Args({5000, 0})
    ->Unit(benchmark::kMillisecond);

// Bytes held by the library: for one series after its first call, and per stored bar over
// 200000 bars (which also takes the bar list through two growths of 100000 cells).
void BM_Memory(benchmark::State& state) {
    Session session(state, 0);
    constexpr std::int64_t kBars = 200000;
    double seriesBytes = 0;
    double perBar = 0;
    double perBarRequested = 0;
    double blocksPerBar = 0;
    for (auto _ : state) {
        SeriesRegistry().DeleteAll();
        TrendVector v = bench::MakeParameters();
        const bench::HeldBytes empty = bench::CurrentlyHeld();
        CallWy(v, 1);
        const bench::HeldBytes first = bench::CurrentlyHeld();
        for (std::int64_t n = 2; n <= kBars + 1; ++n) CallWy(v, n);
        const bench::HeldBytes full = bench::CurrentlyHeld();
        seriesBytes = static_cast<double>(first.held - empty.held);
        perBar = static_cast<double>(full.held - first.held) / kBars;
        perBarRequested = static_cast<double>(full.requested - first.requested) / kBars;
        blocksPerBar = static_cast<double>(full.blocks - first.blocks) / kBars;
    }
    state.counters["series_bytes"] = seriesBytes;
    state.counters["bytes_per_bar"] = perBar;
    state.counters["requested_per_bar"] = perBarRequested;
    state.counters["blocks_per_bar"] = blocksPerBar;
}
BENCHMARK(BM_Memory)->ArgName("reference")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
