// Steady-state calls of both trend entries for counting their instructions under callgrind
// (bench/adapter_instructions.py): QEN_WY64 on the simulated platform (recording off) and
// QEN_WY on a vector, each on a series of its own past 12,000 bars, inside a function of its
// own that the count is restricted to.
//
//   qen_adapter_calls [calls]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_environment.h"
#include "entry/entries.h"
#include "harness/host_simulator.h"
#include "trend/trend_vector.h"

namespace {

constexpr std::int64_t kSteadyBars = 12000;
char gErrorText[4096];

const bench::BenchBar& BarOf(const std::vector<bench::BenchBar>& bars, std::int64_t number) {
    return bars[static_cast<std::size_t>(number - 1) % bars.size()];
}

// The script's side: the bar's seven changing inputs put into "arrVal", then QEN_WY64.
int CallWy64(hostsim::HostSimulator& sim, const bench::BenchBar& bar, std::int64_t number) {
    sim.SetElementFloat(kSlotDate, static_cast<float>(bar.date));
    sim.SetElementFloat(kSlotTime, static_cast<float>(bar.time));
    sim.SetElementFloat(kSlotOpen, bar.open);
    sim.SetElementFloat(kSlotHigh, bar.high);
    sim.SetElementFloat(kSlotLow, bar.low);
    sim.SetElementFloat(kSlotClose, bar.close);
    sim.SetElementFloat(kSlotBarNumber, static_cast<float>(number));
    return QEN_WY64("WY64", gErrorText, sim.Context());
}

__attribute__((noinline)) std::int64_t MeasuredWy64Calls(hostsim::HostSimulator& sim,
                                                         const std::vector<bench::BenchBar>& bars,
                                                         std::int64_t first, std::int64_t calls) {
    std::int64_t produced = 0;
    for (std::int64_t n = first; n < first + calls; ++n) produced += CallWy64(sim, BarOf(bars, n), n) > 0;
    return produced;
}

__attribute__((noinline)) std::int64_t MeasuredWyCalls(TrendVector& v, const std::vector<bench::BenchBar>& bars,
                                                       std::int64_t first, std::int64_t calls) {
    std::int64_t produced = 0;
    for (std::int64_t n = first; n < first + calls; ++n) {
        bench::PutBar(v, BarOf(bars, n), static_cast<std::int32_t>(n));
        produced += QEN_WY("WY", &v, gErrorText) > 0.0f;
    }
    return produced;
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t calls = argc > 1 ? std::atoll(argv[1]) : 1000;
    if (calls < 1) return 2;
    bench::EnterBenchHost();
    const std::vector<bench::BenchBar> bars = bench::MakeBars(kSteadyBars + static_cast<std::size_t>(calls));

    hostsim::HostSimulator sim;
    sim.SetRecording(false);
    const TrendVector parameters = bench::MakeParameters();
    for (int i = 0; i < kTrendInputSlots; ++i) sim.SetElementFloat(i, GetSlot(parameters, i));
    for (std::int64_t n = 1; n <= kSteadyBars; ++n) CallWy64(sim, BarOf(bars, n), n);
    const std::int64_t wy64 = MeasuredWy64Calls(sim, bars, kSteadyBars + 1, calls);

    TrendVector v = bench::MakeParameters();
    for (std::int64_t n = 1; n <= kSteadyBars; ++n) {
        bench::PutBar(v, BarOf(bars, n), static_cast<std::int32_t>(n));
        QEN_WY("WY", &v, gErrorText);
    }
    const std::int64_t wy = MeasuredWyCalls(v, bars, kSteadyBars + 1, calls);
    std::printf("calls %lld\nproduced_wy64 %lld\nproduced_wy %lld\n", static_cast<long long>(calls),
                static_cast<long long>(wy64), static_cast<long long>(wy));
    return wy64 == calls && wy == calls ? 0 : 1;
}
