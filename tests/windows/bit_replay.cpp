// Replays a fixed session of bars through the library's two trend entries, loaded at run time,
// and writes every answer as the bits of its floats, one line per call. The same program is
// built on both platforms: the Windows build loads QEN_WYX.dll, the Linux build libqen_wyx.so,
// and same-bits.sh compares the two files line by line.
//
//   bit_replay <library> <output file> [seed [caller state]]
//   bit_replay --caller-states
//
// With a caller state (a number that --caller-states lists) every call is made with the
// processor's floating-point unit in that state, as a host may leave it: the answers must be
// the same bits as without, and the state must read back exactly after every call; a call
// after which it does not makes the program fail.
//
// The session: several chart series of different parameters, each fed bar after bar, with the
// newest bar sent again while it forms, a reload from bar 1 part way, a few bars without a
// usable high and a few with a low of 0 or an open of infinity (and, on one chart of its own, a
// close of NaN); then a sweep of
// weight curves over long windows through QEN_WY. Its prices come from a small generator of our own (the seed is printed), built
// from integer steps so that both platforms feed exactly the same floats.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "harness/host_simulator.h"
#include "support/caller_float_state.h"
#include "trend/trend_vector.h"

namespace {

using testing_support::CallerFloatState;
using testing_support::FloatState;
using testing_support::ReadBack;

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
    bool nanCloses = false;  // now and then a close of NaN, which stays in the magnitude average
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
    {5, 1, 10, 2, 1, 1.0f, 25.0f, 70.0f, true},
};
constexpr int kSeriesCount = static_cast<int>(sizeof kSeries / sizeof kSeries[0]);

// A price bar in ticks of 0.01.
struct Bar {
    int number;
    int day;
    int minute;
    std::int32_t open, high, low, close;
    bool noHigh;  // sent with a high of 0
    int edge;     // 1 to 3: sent with a close of NaN, a low of 0, an open of infinity; 0: none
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
        if (random_.Below(89) == 0) bar.edge = parameters_.nanCloses ? 1 : 2 + random_.Below(2);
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
        bar.edge == 3 ? std::numeric_limits<float>::infinity() : Price(bar.open),
        bar.noHigh ? 0.0f : Price(bar.high),
        bar.edge == 2 ? 0.0f : Price(bar.low),
        bar.edge == 1 ? std::numeric_limits<float>::quiet_NaN() : Price(bar.close),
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

// The floating-point state every call is made in (none: the program's own), and the calls after
// which it did not read back.
struct CallerState {
    const CallerFloatState* state = nullptr;
    int changed = 0;

    template <class Call>
    auto Run(Call&& call) {
        if (state == nullptr) return call();
        ReadBack readBack;
        auto result = testing_support::CallInFloatState(state->state, &readBack, call);
        if (!readBack.Kept() && changed++ == 0) {
            std::fprintf(stderr, "bit_replay: a call changed the caller's state (%s): %s\n", state->name,
                         readBack.Describe().c_str());
        }
        return result;
    }
};

CallerState gCaller;

void CallWy(WyEntry wy, std::FILE* out, int series, const Bar& bar, bool repeated, bool reload,
            const std::vector<float>& inputs) {
    TrendVector vector{};
    for (std::size_t i = 0; i < inputs.size(); ++i) vector.slots[i].value = inputs[i];
    char errorText[2048] = "";
    const float result = gCaller.Run([&] { return wy("BITS", &vector, errorText); });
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
    const int result = gCaller.Run([&] { return wy64("BITS64", errorText, sim.Context()); });
    std::uint32_t outputs[20];
    for (LONG i = 0; i < 20; ++i) {
        const std::optional<float> value = sim.ElementFloat(50 + i);
        outputs[i] = value ? Bits(*value) : 0xFFFFFFFFu;  // no float there: never a float's bits
    }
    WriteLine(out, "wy64", series, bar, repeated, reload, static_cast<std::uint32_t>(result), outputs,
              errorText);
}

// The window weights i^(1/b) come from the C runtime's exponential and logarithm, which the
// Windows runtime computes on the x87 unit: a sweep of weight curves, each over a long window
// of its own (so that each curve has a series key of its own).
constexpr int kSweepCurves = 40;
constexpr int kSweepSteps = 200;

void SweepWeightCurves(WyEntry wy, std::FILE* out, Generator& random) {
    for (int k = 0; k < kSweepCurves; ++k) {
        const SeriesParameters parameters{5, 1, static_cast<float>(60 + k), 0, 1,
                                          static_cast<float>(k * 37 - 900) / 128.0f, 30, 100};
        Chart chart(parameters, random);
        for (int step = 0; step < kSweepSteps; ++step) {
            bool repeated = false;
            bool reload = false;
            const Bar& bar = chart.Step(&repeated, &reload);
            CallWy(wy, out, kSeriesCount + k, bar, repeated, reload, Inputs(bar, parameters));
        }
    }
}

// The caller states by number: 0 the program's own, 1 and up the hostile ones.
const CallerFloatState* CallerStateNumbered(const char* text) {
    const auto& states = testing_support::HostileCallerStates();
    const long number = std::strtol(text, nullptr, 10);
    if (number < 1 || number > static_cast<long>(states.size())) return nullptr;
    return &states[static_cast<std::size_t>(number - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--caller-states") == 0) {
        const auto& states = testing_support::HostileCallerStates();
        for (std::size_t i = 0; i < states.size(); ++i) std::printf("%zu %s\n", i + 1, states[i].name);
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: bit_replay <library> <output file> [seed [caller state]]\n");
        return 2;
    }
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : kDefaultSeed;
    std::printf("bit_replay: seed %" PRIu64 "\n", seed);
    if (argc > 4 && std::strcmp(argv[4], "0") != 0) {
        gCaller.state = CallerStateNumbered(argv[4]);
        if (gCaller.state == nullptr || !testing_support::kHasFloatState) {
            std::fprintf(stderr, "bit_replay: no caller state %s here\n", argv[4]);
            return 2;
        }
        std::printf("bit_replay: every call in the caller state %s (%s)\n", gCaller.state->name,
                    testing_support::Describe(gCaller.state->state).c_str());
    }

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
    SweepWeightCurves(wy, out, random);
    calls += kSweepCurves * kSweepSteps;
    const bool written = std::fclose(out) == 0;
    std::printf("bit_replay: %d calls written to %s\n", calls, argv[2]);
    if (gCaller.changed > 0) {
        std::fprintf(stderr, "bit_replay: %d calls left the caller's state changed\n", gCaller.changed);
        return 1;
    }
    return written ? 0 : 1;
}
