/*
 * Sets up a repeatable setting for the benchmarks and supplies their input. EnterBenchHost
 * redirects the home folder, registry file and executable path into a new temporary folder, then
 * installs the counting heap that CurrentlyHeld reads until UseSystemHeap removes it.
 * MakeParameters gives a vector with the fixed settings, and PutBar overwrites its bar slots
 * before each call with a bar from MakeBars.
 */
#include "bench_environment.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "support/seam_kit.h"
#include "harness/trend_record.h"
#include "platform/platform.h"

namespace bench {
namespace {

std::string gExecutablePath;
// The seam kit's heap: it knows the bytes of every live block.
seam_kit::FaultyHeap* gHeap = nullptr;

int BenchExecutablePath(char* out, int size) {
    // The terminator needs room too: a 20-character path fits only if size is at least 21. The
    // returned length leaves the terminator out.
    if (static_cast<int>(gExecutablePath.size()) >= size) return 0;
    std::memcpy(out, gExecutablePath.c_str(), gExecutablePath.size() + 1);
    return static_cast<int>(gExecutablePath.size());
}

}  // namespace

void EnterBenchHost() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    std::string folder = (std::filesystem::temp_directory_path() / "qen-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no temporary folder");
    // The data folder's path is relative on this platform: keep it inside the home folder too.
    std::filesystem::current_path(folder);
    setenv("QEN_REGISTRY_FILE", (folder + "/registry.ini").c_str(), 1);
    setenv("QEN_WYX_HOME", folder.c_str(), 1);
    gExecutablePath = folder + "/Host64";
    platform::Ops().executablePath = BenchExecutablePath;
    gHeap = new seam_kit::FaultyHeap();
}

void UseSystemHeap() {
    // The kit's heap puts back the operations it replaced: the system's own.
    delete gHeap;
    // With the pointer null, a second call deletes nothing and CurrentlyHeld reports zeros.
    gHeap = nullptr;
}

HeldBytes CurrentlyHeld() {
    HeldBytes held;
    if (gHeap == nullptr) return held;
    held.requested = static_cast<std::int64_t>(gHeap->LiveBytes());
    held.held = gHeap->HeldBytes();
    held.blocks = gHeap->LiveBlocks();
    return held;
}

std::vector<BenchBar> MakeBars(std::size_t count) {
    std::mt19937 random(20190111);
    std::normal_distribution<float> step(0.0f, 0.4f);
    std::uniform_real_distribution<float> range(0.05f, 1.5f);
    std::vector<BenchBar> bars;
    bars.reserve(count);
    float price = 2500.0f;
    int day = 0;
    int minute = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The order of the random draws is part of the series: moving or adding one changes every
        // later bar.
        price += step(random);
        // The lowest low is therefore about 98.5, as range takes off at most 1.5.
        if (price < 100.0f) price = 100.0f;
        const float high = price + range(random);
        const float low = price - range(random);
        BenchBar bar{};
        // Months have 28 days, so each date exists: day 0 gives 1190101, day 28 gives 1190201, and
        // day 336 starts again at 1190101.
        bar.date = 119 * 10000 + (1 + (day / 28) % 12) * 100 + 1 + day % 28;
        // Minute 65 becomes 105, that is 01:05.
        bar.time = (minute / 60) * 100 + minute % 60;
        bar.open = price;
        bar.high = high;
        bar.low = low;
        bar.close = price + step(random) * 0.5f;
        bars.push_back(bar);
        minute += 5;
        if (minute >= 24 * 60) {
            minute = 0;
            ++day;
        }
    }
    return bars;
}

TrendVector MakeParameters() {
    trend_record::RecordInputs r;
    r.interval = 5;
    r.barType = 1;
    r.window = kWindow;
    r.smoothing = 5;
    r.quiet = 1;
    r.weightCurve = 0;
    r.sensitivity = 50;
    r.upColour = 0x00C000;
    r.neutralColour = 0x808080;
    r.downColour = 0x0000C0;
    r.closeWeight = 50;
    return trend_record::Encoded(r);
}

// Inside the timed loops: only the slots that change, written in place.
void PutBar(TrendVector& v, const BenchBar& bar, std::int32_t number) {
    // Dates such as 1190101 stay exact as floats, being below 2^24; bar numbers do up to
    // 16,777,216.
    SetSlot(v, kSlotDate, static_cast<float>(bar.date));
    SetSlot(v, kSlotTime, static_cast<float>(bar.time));
    SetSlot(v, kSlotOpen, bar.open);
    SetSlot(v, kSlotHigh, bar.high);
    SetSlot(v, kSlotLow, bar.low);
    SetSlot(v, kSlotClose, bar.close);
    SetSlot(v, kSlotBarNumber, static_cast<float>(number));
}

}  // namespace bench
