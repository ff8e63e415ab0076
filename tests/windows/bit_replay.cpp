// Replays a fixed session of bars through the library's two trend entries, loaded at run time,
// and writes every answer as the bits of its floats, one line per call. The same program is
// built on both platforms: the Windows build loads QEN_WYX.dll, the Linux build libqen_wyx.so,
// and same-bits.sh compares the two files line by line.
//
//   bit_replay <library> <output file> [seed]
//
// The session: several chart series of different parameters, each fed bar after bar, with the
// newest bar sent again while it forms, a reload from bar 1 part way, and a few bars without a
// usable high. Its prices come from a small generator of our own (the seed is printed), built
// from integer steps so that both platforms feed exactly the same floats.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "trend/trend_vector.h"
#include "harness/host_simulator.h"

namespace {

using WyEntry = float (*)(const char*, TrendVector*, char*);
using Wy64Entry = int (*)(const char*, char*, IQenContext*);

constexpr std::uint64_t kDefaultSeed = 20190111;
constexpr int kBarsPerSeries = 700;
constexpr int kReloadAt = 450;  // bar count after which a series starts over from bar 1

// xorshift64*: the same numbers on every platform.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : state_(seed == 0 ? 1 : seed) {}
    std::uint64_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 2685821657736338717ULL;
    }
    // 0 to n - 1.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state_;
};

// One indicator on one chart: the inputs that select its series.
struct SeriesParameters {
    float interval;
    float barType;
    float window;
    float smoothing;
    float quiet;
    float weightCurve;
    float sensitivity;
    float closeWeight;
};

// Each series has a key of its own. 2.5 and 3 as weight curves print as "2" and "3" in the key
// under round-half-even, and would share one series on a C runtime that rounds half away.
const SeriesParameters kSeries[] = {
    {5, 1, 14, 0, 0, 0.0f, 0.0f, 50.0f},
    {5, 1, 25, 3, 1, 2.5f, 30.0f, 100.0f},
    {5, 1, 25, 3, 1, 3.0f, 30.0f, 100.0f},
    {1, 0, 2.7f, 2, 0, -1.5f, 0.5f, -10.0f},
    {0, 2, 60, 5, 1, 7.25f, 75.0f, 33.3f},
    {10, 12, 8, 1, 1, -0.3f, 20.0f, 0.0f},
};
constexpr int kSeriesCount = static_cast<int>(sizeof kSeries / sizeof kSeries[0]);

// A price bar in ticks of 0.01.
struct Bar {
    int number;
    int day;
    int minute;
    std::int32_t open, high, low, close;
    bool noHigh;  // sent with a high of 0
};

class Chart {
public:
    Chart(const SeriesParameters& parameters, Generator& random)
        : parameters_(parameters), random_(random) {}

    // The next bar, or the newest one again with moved prices while it forms.
    const Bar& Step(bool* repeated, bool* reload) {
        *repeated = !bars_.empty() && random_.Below(4) == 0;
        *reload = false;
        if (*repeated) {
            Bar& bar = bars_.back();
            Move(bar);
            return bar;
        }
        if (static_cast<int>(bars_.size()) == kReloadAt && !reloaded_) {
            reloaded_ = true;
            *reload = true;
            bars_.clear();
        }
        Bar bar{};
        bar.number = static_cast<int>(bars_.size()) + 1;
        bar.day = day_;
        bar.minute = minute_;
        if (++minute_ >= 6 * 60) {
            minute_ = 0;
            ++day_;
        }
        bar.open = bar.high = bar.low = bar.close = price_;
        bar.noHigh = random_.Below(97) == 0;
        Move(bar);
        bars_.push_back(bar);
        return bars_.back();
    }

    const SeriesParameters& parameters() const { return parameters_; }

private:
    void Move(Bar& bar) {
        price_ += random_.Below(41) - 20;
        if (price_ < 500) price_ = 500 + random_.Below(50);
        bar.close = price_;
        if (bar.close > bar.high) bar.high = bar.close;
        if (bar.close < bar.low) bar.low = bar.close;
        bar.high += random_.Below(3);
        bar.low -= random_.Below(3);
    }

    SeriesParameters parameters_;
    Generator& random_;
    std::vector<Bar> bars_;
    std::int32_t price_ = 10000;
    int day_ = 0;
    int minute_ = 0;
    bool reloaded_ = false;
};

float Price(std::int32_t ticks) { return static_cast<float>(ticks) / 100.0f; }

// The 21 inputs of a call, in slot order.
std::vector<float> Inputs(const Bar& bar, const SeriesParameters& p) {
    const int month = 1 + (bar.day / 28) % 12;
    const int year = 119 + bar.day / (28 * 12);
    const int dayOfMonth = 1 + bar.day % 28;
    const int hhmm = (9 + bar.minute / 60) * 100 + bar.minute % 60;
    return {
        static_cast<float>(year * 10000 + month * 100 + dayOfMonth),
        static_cast<float>(hhmm),
        Price(bar.open),
        bar.noHigh ? 0.0f : Price(bar.high),
        Price(bar.low),
        Price(bar.close),
        Price(bar.close) * 3.0f,
        static_cast<float>(bar.number),
        p.interval,
        p.barType,
        0.0f,
        p.window,
        p.smoothing,
        p.quiet,
        p.weightCurve,
        p.sensitivity,
        0.0f,
        0x2080F0,
        0x7F7F7F,
        0xF08020,
        p.closeWeight,
    };
}

std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

#ifdef _WIN32
// The x87 unit as a program built to the platform's 64-bit calling convention starts: double
// precision, rounding to nearest, every exception masked. Our own start-up code sets extended
// precision instead, and the C runtime's exponential and logarithm compute on the x87 unit, so
// the DLL is driven as the platform drives it.
void UsePlatformX87ControlWord() {
    const unsigned short platformControl = 0x027F;
    __asm__ __volatile__("fldcw %0" : : "m"(platformControl));
}
#endif

class Library {
public:
    explicit Library(const char* path) {
#ifdef _WIN32
        handle_ = LoadLibraryA(path);
#else
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
    }
    bool loaded() const { return handle_ != nullptr; }
    void* Find(const char* name) const {
#ifdef _WIN32
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
        return dlsym(handle_, name);
#endif
    }

private:
    void* handle_ = nullptr;
};

// One line: entry, series, bar number, kind of call, then the result and the 20 outputs in hex.
void WriteLine(std::FILE* out, const char* entry, int series, const Bar& bar, bool repeated,
               bool reload, std::uint32_t result, const std::uint32_t outputs[20],
               const char* errorText) {
    std::fprintf(out, "%s %d %d %s %08" PRIX32, entry, series, bar.number,
                 reload ? "reload" : repeated ? "same" : "new", result);
    for (int i = 0; i < 20; ++i) std::fprintf(out, " %08" PRIX32, outputs[i]);
    if (errorText[0] != '\0') std::fprintf(out, " %s", errorText);
    std::fputc('\n', out);
}

void CallWy(WyEntry wy, std::FILE* out, int series, const Bar& bar, bool repeated, bool reload,
            const std::vector<float>& inputs) {
    TrendVector vector{};
    for (std::size_t i = 0; i < inputs.size(); ++i) vector.slots[i].value = inputs[i];
    char errorText[2048] = "";
    const float result = wy("BITS", &vector, errorText);
    std::uint32_t outputs[20];
    for (int i = 0; i < 20; ++i) outputs[i] = Bits(vector.slots[50 + i].value);
    WriteLine(out, "wy", series, bar, repeated, reload, Bits(result), outputs, errorText);
}

void CallWy64(Wy64Entry wy64, hostsim::HostSimulator& sim, std::FILE* out, int series,
              const Bar& bar, bool repeated, bool reload, const std::vector<float>& inputs) {
    for (LONG i = 0; i < 70; ++i) {
        sim.SetElementFloat(i, i < static_cast<LONG>(inputs.size()) ? inputs[i] : 0.0f);
    }
    char errorText[2048] = "";
    const int result = wy64("BITS64", errorText, sim.Context());
    std::uint32_t outputs[20];
    for (LONG i = 0; i < 20; ++i) {
        const std::optional<float> value = sim.ElementFloat(50 + i);
        outputs[i] = value ? Bits(*value) : 0xFFFFFFFFu;  // no float there: never a float's bits
    }
    WriteLine(out, "wy64", series, bar, repeated, reload, static_cast<std::uint32_t>(result), outputs,
              errorText);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bit_replay <library> <output file> [seed]\n");
        return 2;
    }
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : kDefaultSeed;
    std::printf("bit_replay: seed %" PRIu64 "\n", seed);

#ifdef _WIN32
    UsePlatformX87ControlWord();
#endif
    Library library(argv[1]);
    if (!library.loaded()) {
        std::fprintf(stderr, "bit_replay: cannot load %s\n", argv[1]);
        return 1;
    }
    auto wy = reinterpret_cast<WyEntry>(library.Find("QEN_WY"));
    auto wy64 = reinterpret_cast<Wy64Entry>(library.Find("QEN_WY64"));
    if (wy == nullptr || wy64 == nullptr) {
        std::fprintf(stderr, "bit_replay: %s lacks QEN_WY or QEN_WY64\n", argv[1]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "bit_replay: cannot write %s\n", argv[2]);
        return 1;
    }

    Generator random(seed);
    std::vector<Chart> charts;
    for (const SeriesParameters& parameters : kSeries) charts.emplace_back(parameters, random);
    hostsim::HostSimulator sim;
    sim.SetRecording(false);
    int calls = 0;
    // The charts take turns, as the indicators of several charts do in one platform.
    for (int round = 0; round < kBarsPerSeries * 4 / 3; ++round) {
        for (int series = 0; series < kSeriesCount; ++series) {
            bool repeated = false;
            bool reload = false;
            const Bar& bar = charts[series].Step(&repeated, &reload);
            const std::vector<float> inputs = Inputs(bar, charts[series].parameters());
            CallWy(wy, out, series, bar, repeated, reload, inputs);
            CallWy64(wy64, sim, out, series, bar, repeated, reload, inputs);
            calls += 2;
        }
    }
    const bool written = std::fclose(out) == 0;
    std::printf("bit_replay: %d calls written to %s\n", calls, argv[2]);
    return written ? 0 : 1;
}
