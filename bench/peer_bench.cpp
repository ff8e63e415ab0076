// The library's side of the peer benchmark (bench/peer_bench.py): writes the bars that every
// program of the comparison reads, then loads them through QEN_WY into an empty series and
// prints the time per bar of the whole load and of two stretches of it:
//
//   qen_peer_bench <bars.csv> [runs]
//
// The bars are the benchmarks' random walk (bench::MakeBars) on a calendar of five-minute bars
// from 2 January 2019 on. The CSV holds every price as the shortest decimal of the float's own
// value, so that a reader in double precision has exactly the float QEN_WY is given.
#include <algorithm>
#include <chrono>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "bench_environment.h"
#include "entry/entries.h"
#include "series/registry.h"
#include "trend/trend_vector.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBars = 100000;
constexpr int kDefaultRuns = 5;
constexpr int kMinutesApart = 5;
constexpr const char* kSymbol = "ES";

// A stretch of the load's calls, first to last (1-based bar numbers), timed together.
struct Stretch {
    const char* name;
    std::size_t first;
    std::size_t last;
};

// The whole load; calls before the 10,000-slot magnitude ring has wrapped; calls after.
constexpr Stretch kStretches[] = {
    {"load", 1, kBars},
    {"ring_not_wrapped", 4001, 5000},
    {"ring_wrapped", 10001, kBars},
};

char gErrorText[4096];

// The walk's prices with the date and time of bar i on the calendar, kMinutesApart apart.
std::vector<bench::BenchBar> MakeWalk() {
    std::vector<bench::BenchBar> bars = bench::MakeBars(kBars);
    using namespace std::chrono;
    const sys_days start = year{2019} / January / 2;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const auto minutes = static_cast<int>(i) * kMinutesApart;
        const year_month_day day{start + days{minutes / (24 * 60)}};
        const int minuteOfDay = minutes % (24 * 60);
        bars[i].date = (static_cast<int>(day.year()) - 1900) * 10000 +
                       static_cast<int>(static_cast<unsigned>(day.month())) * 100 +
                       static_cast<int>(static_cast<unsigned>(day.day()));
        bars[i].time = minuteOfDay / 60 * 100 + minuteOfDay % 60;
    }
    return bars;
}

// The shortest decimal that reads back as the float's value in double precision.
std::string Exact(float value) {
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, static_cast<double>(value));
    return std::string(text, end);
}

bool WriteCsv(const char* path, const std::vector<bench::BenchBar>& bars) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) return false;
    std::fprintf(file, "Date,Open,High,Low,Close\n");
    for (const bench::BenchBar& bar : bars) {
        const int date = bar.date + 19000000;
        std::fprintf(file, "%04d-%02d-%02d %02d:%02d,%s,%s,%s,%s\n", date / 10000,
                     date / 100 % 100, date % 100, bar.time / 100, bar.time % 100,
                     Exact(bar.open).c_str(), Exact(bar.high).c_str(), Exact(bar.low).c_str(),
                     Exact(bar.close).c_str());
    }
    return std::fclose(file) == 0;
}

// One load into an empty series, the clock read only where a stretch starts or ends. Answers
// each stretch's nanoseconds per call; counts the producing calls.
std::vector<double> TimeOneLoad(const std::vector<bench::BenchBar>& bars, std::int64_t& produced) {
    std::vector<std::size_t> marks;  // calls after which the clock is read, ascending
    for (const Stretch& s : kStretches) {
        marks.push_back(s.first - 1);
        marks.push_back(s.last);
    }
    std::sort(marks.begin(), marks.end());
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    std::vector<Clock::time_point> after(bars.size() + 1);

    SeriesRegistry().DeleteAll();
    TrendVector v = bench::MakeParameters();
    auto next = marks.begin();
    after[0] = Clock::now();
    if (*next == 0) ++next;
    for (std::size_t n = 1; n <= bars.size(); ++n) {
        bench::PutBar(v, bars[n - 1], static_cast<std::int32_t>(n));
        if (QEN_WY(kSymbol, &v, gErrorText) > 0.0f) ++produced;
        if (next != marks.end() && *next == n) {
            after[n] = Clock::now();
            ++next;
        }
    }
    std::vector<double> perCall;
    for (const Stretch& s : kStretches) {
        const std::chrono::duration<double, std::nano> spent = after[s.last] - after[s.first - 1];
        perCall.push_back(spent.count() / static_cast<double>(s.last - s.first + 1));
    }
    return perCall;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <bars.csv> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc == 3 ? std::atoi(argv[2]) : kDefaultRuns;
    if (runs < 1) return 2;
    const std::vector<bench::BenchBar> bars = MakeWalk();
    if (!WriteCsv(argv[1], bars)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    bench::EnterBenchHost();
    std::vector<double> best(std::size(kStretches), std::numeric_limits<double>::infinity());
    std::int64_t produced = 0;
    for (int run = 0; run < runs; ++run) {
        produced = 0;
        const std::vector<double> perCall = TimeOneLoad(bars, produced);
        for (std::size_t i = 0; i < best.size(); ++i) best[i] = std::min(best[i], perCall[i]);
    }
    SeriesRegistry().DeleteAll();
    std::printf("bars %zu\nproduced %lld\n", bars.size(), static_cast<long long>(produced));
    for (std::size_t i = 0; i < best.size(); ++i) std::printf("%s_ns %.1f\n", kStretches[i].name, best[i]);
    return 0;
}
