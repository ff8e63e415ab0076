// QEN_WY driven by sequences of calls: arbitrary symbols, every slot at its limits, just past
// them, at NaN, the infinities, subnormals and arbitrary bits, bar numbers that repeat, rise,
// jump back and leave the 32-bit range, and an allocation that fails anywhere in a call.
//
// The vector holds exactly the 63 slots the entry may touch and the error text exactly the
// room of the longest message, both on the heap, so that a write past either is caught.
// Every answer is checked against what the entry promises.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "entry/entries.h"
#include "trend/trend_vector.h"
#include "fuzz_support.h"
#include "harness/trend_record.h"
#include "numeric/float_to_int.h"

using fuzz_support::Fail;
using fuzz_support::PickFloat;

namespace {

constexpr int kSlots = kTrendVectorMinimumSlots;
constexpr float kUntouched = 777.0f;
constexpr std::uint32_t kPadding = 0xA5A5A5A5u;
constexpr char kUnwritten = '\x7F';

// The parameters of one series, as the host keeps sending them; the bar's slots are picked per
// call.
trend_record::RecordInputs PickParameters(FuzzedDataProvider& in) {
    trend_record::RecordInputs p;
    p.interval = PickFloat(in, {-5, 0, 5, 9999, 10000, 99999});
    p.barType = PickFloat(in, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 99});
    p.window = PickFloat(in, {2, 3, 4, 25, 1000, 1000000, 2000000});
    p.smoothing = PickFloat(in, {-1, 0, 1, 2, 3, 10000, 999999, 1000000, 1000001});
    p.quiet = PickFloat(in, {0, 1, 0.5f, -1});
    p.weightCurve = PickFloat(in, {0, 5, -5, 1, -1, 0.3f, 1e-40f, -1e30f, 1e30f});
    p.sensitivity = PickFloat(in, {0, -5, 0.5f, 20, 75});
    p.upColour = PickFloat(in, {-1, 0, 0xFFFFFF, 0x1000000});
    p.neutralColour = PickFloat(in, {-1, 0, 0xFFFFFF, 0x1000000});
    p.downColour = PickFloat(in, {-1, 0, 0xFFFFFF, 0x1000000});
    p.closeWeight = PickFloat(in, {-50, 0, 100, 1e30f});
    return p;
}

// The next bar number: the same again, one up, a few up, back, or anything.
float NextBarNumber(FuzzedDataProvider& in, float last) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: return last;
        case 1: return last - 1.0f;
        case 2: return last + static_cast<float>(in.ConsumeIntegralInRange<int>(2, 1000));
        case 3: return PickFloat(in, {0, 1, -1, 2147483520.0f, 16777216.0f});
        default: return last + 1.0f;
    }
}

float Slot(const TrendSlot* slots, int index) {
    return GetSlot(*reinterpret_cast<const TrendVector*>(slots), index);
}

void CheckOutputs(const TrendSlot* slots) {
    const float level = Slot(slots, kSlotLevel);
    if (!(level >= -10.0f && level <= 10.0f) || level != std::trunc(level)) {
        Fail("level outside -10 to 10", std::to_string(level));
    }
    const float direction = Slot(slots, kSlotDirection);
    const float sign = level > 0.0f ? 1.0f : (level < 0.0f ? -1.0f : 0.0f);
    if (direction != sign) Fail("direction is not the sign of the level");
    if (Slot(slots, kSlotPercent) != level * 10.0f) Fail("Per is not ten times the level");
    const float colour = Slot(slots, kSlotBarColour);
    if (!(colour >= 0.0f && colour <= 16777215.0f) || colour != std::trunc(colour)) {
        Fail("bar colour outside 24 bits", std::to_string(colour));
    }
    const float strength = Slot(slots, kSlotStrength);
    if (!std::isnan(strength) && !(std::fabs(strength) >= 1.0f && std::fabs(strength) <= 10.0f)) {
        Fail("reported strength outside 1 to 10 in magnitude", std::to_string(strength));
    }
    if (!(Slot(slots, kSlotRunCount) >= 1.0f)) Fail("run count below 1");
    const float same = Slot(slots, kSlotSameBar);
    if (same != 0.0f && same != 1.0f) Fail("same-bar flag neither 0 nor 1");
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void CheckAnswer(float result, float barNumberSlot, const TrendSlot* slots, const char* errorText,
                 std::size_t room) {
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i].padding != kPadding) Fail("slot padding was written", std::to_string(i));
    }
    const bool untouched = [&] {
        for (int i = kFirstResultSlot; i <= kLastResultSlot; ++i) {
            if (Slot(slots, i) != kUntouched) return false;
        }
        return true;
    }();
    // The integer part of the slot, as the entry takes it (the 32-bit minimum outside the range).
    const auto barNumber = static_cast<float>(FloatToInt32(barNumberSlot));
    const bool failed = result == -101.0f || result == -102.0f || result == -104.0f;
    if (failed) {
        if (!untouched) Fail("a failed call wrote outputs");
        if (std::memchr(errorText, '\0', room) == nullptr) Fail("error text without its zero");
        const char* expected = result == -101.0f   ? "Missing Bar Details Sym="
                               : result == -102.0f ? "Missing Bar Mgr Sym="
                                                   : "Internal Error (";
        if (!StartsWith(errorText, expected)) Fail("error text does not fit the result", errorText);
        return;
    }
    if (errorText[0] != kUnwritten) Fail("a call that did not fail wrote the error text");
    if (result == 0.0f) {
        // No history yet, or a bar number of 0 that produced.
        if (!untouched && barNumber != 0.0f) Fail("a call answering 0.0 wrote outputs");
        if (!untouched) CheckOutputs(slots);
        return;
    }
    if (result != barNumber) Fail("result is neither the bar number, 0.0 nor a failure", std::to_string(result));
    if (untouched) Fail("a successful call wrote no outputs");
    CheckOutputs(slots);
}

// How the calls ended, printed at exit when QEN_FUZZ_STATS is set: a run that never produces
// or never fails would not test what it claims to.
struct Outcomes {
    long produced = 0, noHistory = 0, missingDetails = 0, missingManager = 0, internal = 0;
    ~Outcomes() {
        if (std::getenv("QEN_FUZZ_STATS") == nullptr) return;
        std::fprintf(stderr, "calls: %ld produced, %ld without history, %ld -101, %ld -102, %ld -104\n", produced,
                     noHistory, missingDetails, missingManager, internal);
    }
    void Count(float result) {
        if (result == -101.0f) ++missingDetails;
        else if (result == -102.0f) ++missingManager;
        else if (result == -104.0f) ++internal;
        else if (result == 0.0f) ++noHistory;
        else ++produced;
    }
};
Outcomes gOutcomes;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz_support::StartInput();

    const std::string symbols[2] = {fuzz_support::PickSymbol(in), fuzz_support::PickSymbol(in)};
    const trend_record::RecordInputs series[2] = {PickParameters(in), PickParameters(in)};
    const int calls = in.ConsumeIntegralInRange<int>(1, 96);
    float barNumber = in.ConsumeBool() ? 1.0f : PickFloat(in, {0, 1, -1});

    for (int call = 0; call < calls && in.remaining_bytes() > 0; ++call) {
        const std::string& symbol = symbols[in.ConsumeIntegralInRange<int>(0, 1)];
        trend_record::RecordInputs r = series[in.ConsumeIntegralInRange<int>(0, 1)];
        barNumber = NextBarNumber(in, barNumber);
        r.date = PickFloat(in, {101, 100, 10991231, 10991232, 1191231, 1190111, -19000000});
        r.time = PickFloat(in, {0, 1852, 2400, 2401, -1, 21474836.0f});
        r.open = PickFloat(in, {95, 0, -1});
        r.high = PickFloat(in, {100, 110, 0, -1});
        r.low = PickFloat(in, {90, 0, -1});
        r.close = PickFloat(in, {95, 0, -1});
        r.value5 = PickFloat(in, {1});
        r.barNumber = barNumber;

        auto slots = std::make_unique<TrendSlot[]>(kSlots);
        for (int i = 0; i < kSlots; ++i) slots[i] = TrendSlot{i < kTrendInputSlots ? 0.0f : kUntouched, kPadding};
        trend_record::Encode(r, *reinterpret_cast<TrendVector*>(slots.get()));

        const std::size_t room = fuzz_support::LongestTrendMessage(symbol.size());
        auto errorText = std::make_unique<char[]>(room);
        std::memset(errorText.get(), kUnwritten, room);

        if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
            fuzz_support::FailAllocationAfter(in.ConsumeIntegralInRange<long>(0, 60));
        }
        fuzz_support::SetLogWritesFail(in.ConsumeIntegralInRange<int>(0, 15) == 0);
        const float result = QEN_WY(symbol.c_str(), reinterpret_cast<TrendVector*>(slots.get()), errorText.get());
        fuzz_support::FailAllocationAfter(-1);
        CheckAnswer(result, barNumber, slots.get(), errorText.get(), room);
        gOutcomes.Count(result);
    }

    fuzz_support::EndInput();
    return 0;
}
