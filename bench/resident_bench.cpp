// What many series cost in resident memory, and how long the first call of one more takes.
//
// Resident memory is a figure of the whole process, and a process keeps what it once held: so
// each case runs in a child process of its own (this program started again with
// --resident-child), which feeds its series through QEN_WY on the system's own heap and prints
// what /proc/self/status says before and after. The parent turns that into counters.
#include "resident_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_environment.h"
#include "entry/entries.h"
#include "trend/trend_vector.h"
#include "series/registry.h"

namespace bench {
namespace {

constexpr const char* kChildFlag = "--resident-child";

using Clock = std::chrono::steady_clock;

// Resident bytes of this process (VmRSS).
std::int64_t ResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        long long kilobytes = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %lld kB", &kilobytes) == 1) return kilobytes * 1024;
    }
    throw std::runtime_error("no VmRSS in /proc/self/status");
}

char gErrorText[4096];

// The first call of series index: bar 1 of its own symbol.
float FirstCall(TrendVector& v, const std::vector<BenchBar>& bars, int index) {
    char symbol[16];
    std::snprintf(symbol, sizeof symbol, "S%05d", index);
    PutBar(v, bars[0], 1);
    return QEN_WY(symbol, &v, gErrorText);
}

// Series first to first + count - 1, each loaded with bars 1 to barCount, one chart after the
// other as a platform opens them.
void LoadSeries(int first, int count, int barCount, const std::vector<BenchBar>& bars) {
    TrendVector v = MakeParameters();
    char symbol[16];
    for (int s = first; s < first + count; ++s) {
        std::snprintf(symbol, sizeof symbol, "S%05d", s);
        for (int n = 1; n <= barCount; ++n) {
            PutBar(v, bars[static_cast<std::size_t>(n - 1)], n);
            QEN_WY(symbol, &v, gErrorText);
        }
    }
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Child: "load <series> <bars>", "reload <series> <bars>" (loaded, then loaded again from the
// first bar) or "first <others> <bars> <new series>". Prints one line of name=value pairs.
int RunChild(const std::vector<std::string>& args) {
    EnterBenchHost();
    UseSystemHeap();
    const int series = std::stoi(args.at(1));
    const int barCount = std::stoi(args.at(2));
    const std::vector<BenchBar> bars = MakeBars(static_cast<std::size_t>(barCount));
    SeriesRegistry().DeleteAll();

    const std::int64_t before = ResidentBytes();
    const Clock::time_point start = Clock::now();
    LoadSeries(0, series, barCount, bars);
    // A reload sends every series its bars from the first again: each starts over.
    if (args[0] == "reload") LoadSeries(0, series, barCount, bars);
    const double loadSeconds = Seconds(Clock::now() - start);
    const std::int64_t after = ResidentBytes();
    std::printf("resident_before=%lld resident_after=%lld load_seconds=%.6f", static_cast<long long>(before),
                static_cast<long long>(after), loadSeconds);

    if (args[0] == "first") {
        const int newSeries = std::stoi(args.at(3));
        std::vector<double> micros;
        TrendVector v = MakeParameters();
        for (int s = series; s < series + newSeries; ++s) {
            const Clock::time_point t0 = Clock::now();
            benchmark::DoNotOptimize(FirstCall(v, bars, s));
            micros.push_back(Seconds(Clock::now() - t0) * 1e6);
        }
        std::sort(micros.begin(), micros.end());
        const auto at = [&](double q) { return micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
        std::printf(" first_call_p10_us=%.2f first_call_median_us=%.2f first_call_p90_us=%.2f", at(0.1),
                    at(0.5), at(0.9));
    }
    std::printf("\n");
    SeriesRegistry().DeleteAll();
    return 0;
}

// Runs this program as a child with args and gives back the value of each name it printed.
struct ChildFigures {
    std::string line;
    double Get(const char* name) const {
        const std::string key = std::string(name) + "=";
        const std::size_t at = line.find(key);
        if (at == std::string::npos) throw std::runtime_error("the child printed no " + key + ": " + line);
        return std::strtod(line.c_str() + at + key.size(), nullptr);
    }
};

ChildFigures RunInChild(const std::string& args) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "'" + self + "' " + kChildFlag + " " + args;
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) throw std::runtime_error("cannot start " + command);
    ChildFigures figures;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, child) != nullptr) figures.line += buffer;
    if (pclose(child) != 0) throw std::runtime_error("the child failed: " + command);
    return figures;
}

void SetResidentCounters(benchmark::State& state, const ChildFigures& f, double series, double barCount) {
    const double resident = f.Get("resident_after") - f.Get("resident_before");
    state.counters["resident_MB"] = resident / 1e6;
    state.counters["bytes_per_series"] = resident / series;
    state.counters["bytes_per_bar"] = resident / (series * barCount);
    state.counters["load_seconds"] = f.Get("load_seconds");
}

void RunResidentCase(benchmark::State& state, const char* mode) {
    const auto series = state.range(0);
    const auto barCount = state.range(1);
    for (auto _ : state) {
        const ChildFigures f =
            RunInChild(std::string(mode) + " " + std::to_string(series) + " " + std::to_string(barCount));
        state.SetIterationTime(f.Get("load_seconds"));
        SetResidentCounters(state, f, static_cast<double>(series), static_cast<double>(barCount));
    }
}

// Resident bytes of series x bars, each series loaded in full before the next.
void BM_ResidentMemory(benchmark::State& state) { RunResidentCase(state, "load"); }
BENCHMARK(BM_ResidentMemory)
    ->ArgNames({"series", "bars"})
    ->Args({1, 100000})
    ->Args({1000, 2000})
    ->Args({5000, 500})
    ->Args({10000, 2})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same after every series was loaded a second time from its first bar, as when the host
// reloads its charts: what each series gave back and took anew.
void BM_ResidentMemoryAfterReload(benchmark::State& state) { RunResidentCase(state, "reload"); }
BENCHMARK(BM_ResidentMemoryAfterReload)
    ->ArgNames({"series", "bars"})
    ->Args({1000, 2000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The first call of each of 200 new series while 1,000 others of 500 bars are held (the
// registry grows to 1,200 on the way): the spread of single calls, timed one by one.
void BM_FirstCallAmongOthers(benchmark::State& state) {
    const auto others = state.range(0);
    for (auto _ : state) {
        const ChildFigures f = RunInChild("first " + std::to_string(others) + " 500 200");
        state.SetIterationTime(f.Get("first_call_median_us") / 1e6);
        state.counters["median_us"] = f.Get("first_call_median_us");
        state.counters["p10_us"] = f.Get("first_call_p10_us");
        state.counters["p90_us"] = f.Get("first_call_p90_us");
    }
}
BENCHMARK(BM_FirstCallAmongOthers)
    ->ArgName("others")
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

bool IsResidentChild(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], kChildFlag) == 0; }

int RunResidentChild(int argc, char** argv) {
    std::vector<std::string> args(argv + 2, argv + argc);
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s %s load|first <series> <bars> [<new series>]\n", argv[0], kChildFlag);
        return 2;
    }
    return RunChild(args);
}

}  // namespace bench
