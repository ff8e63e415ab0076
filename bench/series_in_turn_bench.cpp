// Many charts at once, through QEN_WY as the platform calls it: on every tick it calls the
// library for each chart it shows, in turn. Two cases:
//
//   BM_SeriesInTurn/series:S   one new bar for each of S series, called one after the other
//   BM_NewSeriesAmong/series:S the first call of a new series while S series are held
//
// Each case times its calls itself (manual time, the clock read around a batch of calls, the
// resets between batches left out) and reports the ratios that the targets name against the
// smaller case of the same run: ratio_to_one_series (S series called in turn against one) and
// ratio_to_among_10 (a new series among S against one among 10).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench_environment.h"
#include "entry/entries.h"
#include "series/registry.h"
#include "trend/trend_vector.h"

namespace {

using Clock = std::chrono::steady_clock;

// A series holds at most this many bars before every series is loaded afresh, so that its
// magnitude ring of 10,000 slots never wraps and its bar list never grows.
constexpr std::int64_t kMostBars = 5000;
// Calls timed between two readings of the clock, at least: a round of S calls, repeated.
constexpr std::int64_t kCallsPerBatch = 1000;

char gErrorText[4096];

const std::vector<bench::BenchBar>& Bars() {
    static const std::vector<bench::BenchBar> bars = bench::MakeBars(20000);
    return bars;
}

// The seconds per call of each case's latest run, by its S.
std::map<std::int64_t, double> gInTurnSeconds;
std::map<std::int64_t, double> gNewSeriesSeconds;

// The charts of the case: a symbol each, the same parameters, their bars apart.
class Charts {
public:
    explicit Charts(std::int64_t count) : vector_(bench::MakeParameters()) {
        bench::EnterBenchHost();
        Bars();
        for (std::int64_t i = 0; i < count; ++i) symbols_.push_back("SYM" + std::to_string(i));
    }
    ~Charts() { SeriesRegistry().DeleteAll(); }
    Charts(const Charts&) = delete;
    Charts& operator=(const Charts&) = delete;

    std::int64_t Count() const { return static_cast<std::int64_t>(symbols_.size()); }

    // Bar number of the chart (its bars start apart) through QEN_WY; true when it produced a
    // result.
    bool Call(const char* symbol, std::int64_t chart, std::int64_t number) {
        const auto& bars = Bars();
        const auto at = static_cast<std::size_t>(number + 37 * chart) % bars.size();
        bench::PutBar(vector_, bars[at], static_cast<std::int32_t>(number));
        return QEN_WY(symbol, &vector_, gErrorText) > 0;
    }
    bool Call(std::int64_t chart, std::int64_t number) {
        return Call(symbols_[static_cast<std::size_t>(chart)].c_str(), chart, number);
    }

    // Every series made anew with bars 1 to the window + 1, chart after chart; the newest bar.
    std::int64_t LoadAfresh() {
        SeriesRegistry().DeleteAll();
        const std::int64_t newest = bench::kWindow + 1;
        for (std::int64_t n = 1; n <= newest; ++n) {
            for (std::int64_t i = 0; i < Count(); ++i) Call(i, n);
        }
        return newest;
    }

private:
    std::vector<std::string> symbols_;
    TrendVector vector_;
};

void ReportPerCall(benchmark::State& state, double seconds, std::int64_t calls, std::int64_t results) {
    state.SetItemsProcessed(calls);
    state.counters["time_per_call"] = benchmark::Counter(seconds / static_cast<double>(calls));
    state.counters["results"] = static_cast<double>(results) / static_cast<double>(calls);
}

// This case's seconds per call against those of the case with S = base, when that one ran
// before in this run.
void ReportRatio(benchmark::State& state, const std::map<std::int64_t, double>& measured,
                 std::int64_t base, const char* name) {
    const auto found = measured.find(base);
    const auto own = measured.find(state.range(0));
    if (found != measured.end() && own != measured.end()) state.counters[name] = own->second / found->second;
}

void BM_SeriesInTurn(benchmark::State& state) {
    Charts charts(state.range(0));
    const std::int64_t rounds = std::max<std::int64_t>(1, kCallsPerBatch / charts.Count());
    std::int64_t number = charts.LoadAfresh();
    double seconds = 0;
    std::int64_t calls = 0;
    std::int64_t results = 0;
    for (auto _ : state) {
        if (number + rounds > kMostBars) number = charts.LoadAfresh();
        const auto start = Clock::now();
        for (std::int64_t r = 0; r < rounds; ++r) {
            ++number;
            for (std::int64_t i = 0; i < charts.Count(); ++i) results += charts.Call(i, number) ? 1 : 0;
        }
        const std::chrono::duration<double> taken = Clock::now() - start;
        state.SetIterationTime(taken.count());
        seconds += taken.count();
        calls += rounds * charts.Count();
    }
    ReportPerCall(state, seconds, calls, results);
    gInTurnSeconds[state.range(0)] = seconds / static_cast<double>(calls);
    ReportRatio(state, gInTurnSeconds, 1, "ratio_to_one_series");
}
BENCHMARK(BM_SeriesInTurn)
    ->ArgName("series")
    ->Arg(1)
    ->Arg(2)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The first calls of new series while S are held: the registry is loaded afresh whenever the
// new ones reach a hundredth of S (at least 10), so it holds S to S + S / 100 (S to S + 10).
void BM_NewSeriesAmong(benchmark::State& state) {
    Charts charts(state.range(0));
    const std::int64_t newPerLoad = std::max<std::int64_t>(10, charts.Count() / 100);
    std::int64_t made = newPerLoad;
    std::int64_t serial = 0;
    double seconds = 0;
    std::int64_t calls = 0;
    for (auto _ : state) {
        if (made == newPerLoad) {
            charts.LoadAfresh();
            made = 0;
        }
        const std::string symbol = "NEW" + std::to_string(serial++);
        const auto start = Clock::now();
        benchmark::DoNotOptimize(charts.Call(symbol.c_str(), serial, 1));
        const std::chrono::duration<double> taken = Clock::now() - start;
        state.SetIterationTime(taken.count());
        seconds += taken.count();
        ++calls;
        ++made;
    }
    ReportPerCall(state, seconds, calls, 0);
    gNewSeriesSeconds[state.range(0)] = seconds / static_cast<double>(calls);
    ReportRatio(state, gNewSeriesSeconds, 10, "ratio_to_among_10");
}
BENCHMARK(BM_NewSeriesAmong)
    ->ArgName("series")
    ->Arg(10)
    ->Arg(10000)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
