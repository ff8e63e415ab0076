// Every call of a 100,000-bar chart load timed on its own, through QEN_WY, and the floor that
// the window's divisions and ordered sums put under a producing call, measured in the same run.
//
//   BM_DivisionFloor        packed double divisions at the widest width this processor runs
//                           (independent, so that only their issue rate counts) and a chain of
//                           dependent double additions; floor_ns = the 120 divisions of a
//                           window of 20 at that rate plus 20 ordered additions.
//   BM_CallsOfALongLoad     bars 1 to 100,000 into a series that starts empty. load_* are the
//                           producing calls before the 10,000-slot magnitude ring wraps (bars 21
//                           to 10,000), steady_* the calls after it (10,001 to 100,000), each
//                           with its mean, median (p50) and slowest 1 % (p99); ratios:
//                           steady_to_load (means), steady_p99_to_p50, load_to_floor (the load's
//                           mean against floor_ns of the same run); slot_low and slot_high the
//                           steady calls whose new magnitude goes to ring slots 0-999 and
//                           9,000-9,999.
// The clock is read around each call; the median cost of two readings back to back (clock_ns)
// is taken off every call's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "bench_environment.h"
#include "entry/entries.h"
#include "series/registry.h"
#include "trend/trend_vector.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QEN_BENCH_X86 1
#else
#define QEN_BENCH_X86 0
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kLoadBars = 100000;
constexpr std::int64_t kRingSlots = 10000;  // the magnitude average's ring
// The window's divisions: three prices of 20 bars, each divided by the bar's price and then by
// its weight.
constexpr double kWindowDivisions = 3.0 * 2.0 * bench::kWindow;

char gErrorText[4096];

double Nanoseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::nano>(duration).count();
}

// The four-lane values below live only inside the AVX function that DivideChains is inlined
// into; the compiler's note on returning them without AVX does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// Divisions kept independent in eight chains of packed lanes: each is c / x, which stays near
// 1 and never becomes subnormal.
template <class Vector>
[[gnu::always_inline]] inline Vector DivideChains(std::int64_t rounds, double start) {
    Vector c;
    Vector x[8];
    for (int lane = 0; lane < static_cast<int>(sizeof(Vector) / sizeof(double)); ++lane) {
        c[lane] = 1.0000001;
        for (int k = 0; k < 8; ++k) x[k][lane] = start + 0.001 * k + 0.0001 * lane;
    }
    for (std::int64_t r = 0; r < rounds; ++r) {
        for (auto& chain : x) chain = c / chain;
        benchmark::DoNotOptimize(x[0]);
    }
    Vector sum = x[0];
    for (int k = 1; k < 8; ++k) sum += x[k];
    return sum;
}

using Doubles2 = double __attribute__((vector_size(2 * sizeof(double))));

#if QEN_BENCH_X86
using Doubles4 = double __attribute__((vector_size(4 * sizeof(double))));

[[gnu::target("avx")]] double DivideInFours(std::int64_t rounds, double start) {
    const Doubles4 sum = DivideChains<Doubles4>(rounds, start);
    return sum[0] + sum[1] + sum[2] + sum[3];
}

bool HasAvx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}
#endif

double DivideInTwos(std::int64_t rounds, double start) {
    const Doubles2 sum = DivideChains<Doubles2>(rounds, start);
    return sum[0] + sum[1];
}

// Lanes of the widest packed division the processor runs.
int DivisionLanes() {
#if QEN_BENCH_X86
    if (HasAvx()) return 4;
#endif
    return 2;
}

// Nanoseconds per packed division at the widest width.
double PackedDivisionNs() {
    constexpr std::int64_t kRounds = 200000;
    const auto start = Clock::now();
    double result;
#if QEN_BENCH_X86
    if (DivisionLanes() == 4) {
        result = DivideInFours(kRounds, 1.5);
    } else {
        result = DivideInTwos(kRounds, 1.5);
    }
#else
    result = DivideInTwos(kRounds, 1.5);
#endif
    const auto end = Clock::now();
    benchmark::DoNotOptimize(result);
    return Nanoseconds(end - start) / (8.0 * kRounds);
}

// Keeps the compiler from folding the additions, without sending the sum through memory.
inline void KeepInRegister(double& x) {
#if QEN_BENCH_X86
    asm volatile("" : "+x"(x));
#else
    benchmark::DoNotOptimize(x);
#endif
}

// Nanoseconds per addition of a chain of dependent double additions.
double DependentAddNs() {
    constexpr std::int64_t kAdds = 2000000;
    double sum = 0.0;
    double step = 0.25;
    benchmark::DoNotOptimize(step);
    const auto start = Clock::now();
    for (std::int64_t i = 0; i < kAdds; ++i) {
        sum += step;
        KeepInRegister(sum);
    }
    const auto end = Clock::now();
    return Nanoseconds(end - start) / kAdds;
}

struct Floor {
    double packedDivisionNs = 0.0;
    double divisionsNs = 0.0;    // the window's divisions at that rate
    double orderedSumsNs = 0.0;  // its 20 ordered additions
    double Total() const { return divisionsNs + orderedSumsNs; }
};

// The best of a few measurements: the machine is shared, and a floor is what it can do.
Floor MeasureFloor() {
    Floor floor;
    floor.packedDivisionNs = PackedDivisionNs();
    double add = DependentAddNs();
    for (int i = 0; i < 4; ++i) {
        floor.packedDivisionNs = std::min(floor.packedDivisionNs, PackedDivisionNs());
        add = std::min(add, DependentAddNs());
    }
    floor.divisionsNs = kWindowDivisions / DivisionLanes() * floor.packedDivisionNs;
    floor.orderedSumsNs = bench::kWindow * add;
    return floor;
}

void ReportFloor(benchmark::State& state, const Floor& floor) {
    state.counters["lanes"] = DivisionLanes();
    state.counters["packed_division_ns"] = floor.packedDivisionNs;
    state.counters["divisions_ns"] = floor.divisionsNs;
    state.counters["ordered_sums_ns"] = floor.orderedSumsNs;
    state.counters["floor_ns"] = floor.Total();
}

void BM_DivisionFloor(benchmark::State& state) {
    Floor floor;
    for (auto _ : state) floor = MeasureFloor();
    ReportFloor(state, floor);
}
BENCHMARK(BM_DivisionFloor)->Iterations(3)->Unit(benchmark::kMillisecond);

// The median cost of reading the clock twice back to back.
double ClockNs() {
    std::vector<double> pairs(10001);
    for (double& pair : pairs) {
        const auto start = Clock::now();
        const auto end = Clock::now();
        pair = Nanoseconds(end - start);
    }
    std::nth_element(pairs.begin(), pairs.begin() + 5000, pairs.end());
    return pairs[5000];
}

double Mean(const std::vector<double>& times) {
    double sum = 0.0;
    for (const double t : times) sum += t;
    return times.empty() ? 0.0 : sum / static_cast<double>(times.size());
}

// The time below which the given share of the calls lie.
double Quantile(std::vector<double> times, double share) {
    if (times.empty()) return 0.0;
    const auto at = static_cast<std::size_t>(share * static_cast<double>(times.size() - 1));
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(at), times.end());
    return times[at];
}

void BM_CallsOfALongLoad(benchmark::State& state) {
    bench::EnterBenchHost();
    const std::vector<bench::BenchBar> bars = bench::MakeBars(kLoadBars);
    const double clock = ClockNs();
    std::vector<double> load;
    std::vector<double> steady;
    std::vector<double> slotLow;
    std::vector<double> slotHigh;
    std::int64_t missing = 0;  // producing calls that did not produce
    TrendVector v = bench::MakeParameters();
    for (auto _ : state) {
        SeriesRegistry().DeleteAll();
        load.clear();
        steady.clear();
        slotLow.clear();
        slotHigh.clear();
        double total = 0.0;
        for (std::int64_t n = 1; n <= kLoadBars; ++n) {
            bench::PutBar(v, bars[static_cast<std::size_t>(n - 1)], static_cast<std::int32_t>(n));
            const auto start = Clock::now();
            const float result = QEN_WY("ES", &v, gErrorText);
            const auto end = Clock::now();
            const double ns = Nanoseconds(end - start) - clock;
            total += ns;
            if (n <= bench::kWindow) continue;
            if (result <= 0.0f) ++missing;
            if (n <= kRingSlots) {
                load.push_back(ns);
                continue;
            }
            steady.push_back(ns);
            // The slot the call's magnitude goes to: the ring's first value came with bar 21.
            const std::int64_t slot = (n - bench::kWindow - 1) % kRingSlots;
            if (slot < 1000) slotLow.push_back(ns);
            if (slot >= 9000) slotHigh.push_back(ns);
        }
        state.SetIterationTime(total * 1e-9);
    }
    SeriesRegistry().DeleteAll();
    const Floor floor = MeasureFloor();
    ReportFloor(state, floor);
    const double loadMean = Mean(load);
    const double steadyMean = Mean(steady);
    const double steadyMedian = Quantile(steady, 0.5);
    const double steadyP99 = Quantile(steady, 0.99);
    state.counters["clock_ns"] = clock;
    state.counters["load_mean"] = loadMean;
    state.counters["load_p50"] = Quantile(load, 0.5);
    state.counters["steady_mean"] = steadyMean;
    state.counters["steady_p50"] = steadyMedian;
    state.counters["steady_p99"] = steadyP99;
    state.counters["slot_low"] = Mean(slotLow);
    state.counters["slot_high"] = Mean(slotHigh);
    state.counters["steady_to_load"] = steadyMean / loadMean;
    state.counters["steady_p99_to_p50"] = steadyP99 / steadyMedian;
    state.counters["load_to_floor"] = loadMean / floor.Total();
    state.counters["not_producing"] = static_cast<double>(missing);
}
BENCHMARK(BM_CallsOfALongLoad)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
