// The trend engine's suites: parameters and bars by meaning, encoded into the parameter record,
// and a fixture that puts the library into a fake host with the seam kit's log file and
// registry in memory and an empty series registry.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/seam_kit.h"
#include "harness/trend_record.h"
#include "series/registry.h"
#include "series/series_fixture.h"
#include "support/test_support.h"
#include "trend/trend_engine.h"
#include "trend/trend_vector.h"

namespace trend_test {

using testing_support::ScopedOperation;

// Indicator parameters of a call, as the host puts them into the vector.
struct TrendParams {
    float barType = 1;  // "Intra%04d"
    float interval = 5;
    float window = 3;
    float smoothing = 0;
    float quiet = 0;
    float weightCurve = 0;
    float sensitivity = 50;
    float upColour = 0x0000FF;
    float neutralColour = 0x000000;
    float downColour = 0xFF0000;
    float closeWeight = 0;
};

struct Bar {
    float number;
    float high;
    float low = 90;
    float close = 95;
    float open = 95;
};

// Slots 50 to 62 hold this before a call, so that a call that writes nothing shows.
constexpr float kUntouched = 777.0f;

inline TrendVector MakeVector(const TrendParams& p, const Bar& bar) {
    trend_record::RecordInputs r;
    r.open = bar.open;
    r.high = bar.high;
    r.low = bar.low;
    r.close = bar.close;
    r.barNumber = bar.number;
    r.interval = p.interval;
    r.barType = p.barType;
    r.window = p.window;
    r.smoothing = p.smoothing;
    r.quiet = p.quiet;
    r.weightCurve = p.weightCurve;
    r.sensitivity = p.sensitivity;
    r.upColour = p.upColour;
    r.neutralColour = p.neutralColour;
    r.downColour = p.downColour;
    r.closeWeight = p.closeWeight;
    TrendVector v = trend_record::Encoded(r);
    for (int i = kFirstResultSlot; i <= kLastResultSlot; ++i) SetSlot(v, i, kUntouched);
    return v;
}

// True when no result slot was written.
inline bool OutputsUntouched(const TrendVector& v) {
    for (int i = kFirstResultSlot; i <= kLastResultSlot; ++i) {
        if (GetSlot(v, i) != kUntouched) return false;
    }
    return true;
}

inline std::uint32_t Bits(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// What a call answered, bit for bit: the result, the output slots and the error text.
struct Answer {
    std::uint32_t result;
    std::array<std::uint32_t, kTrendOutputSlots> outputs;
    std::string error;

    bool operator==(const Answer&) const = default;
};

inline Answer AnswerOf(float result, const TrendVector& v, const char* errorText) {
    Answer answer{Bits(result), {}, errorText};
    for (int i = 0; i < kTrendOutputSlots; ++i) {
        answer.outputs[static_cast<std::size_t>(i)] = Bits(GetSlot(v, kTrendFirstOutputSlot + i));
    }
    return answer;
}

// A fake host in a temporary folder with an in-memory registry store and log file, and an
// empty series registry before and after each test.
class TrendTest : public ::testing::Test {
protected:
    // Declared before the host, so that the writer closes its file while it is still faked.
    testing_support::TempDir dir;
    seam_kit::MemoryLog log;
    seam_kit::FolderRecorder folders;
    testing_support::FakeHost host{dir.path()};
    seam_kit::MemoryRegistry registry;
    char errorText[512];

    void SetUp() override {
        SeriesRegistry().DeleteAll();
        std::memset(errorText, 'X', sizeof errorText);
    }
    void TearDown() override { SeriesRegistry().DeleteAll(); }

    float Call(TrendVector& v, const char* symbol = "ES",
               TrendForms forms = TrendForms::kOptimised) {
        return RunTrendUpdate(symbol, &v, errorText, forms);
    }
    // Sends one bar and returns the vector with its outputs.
    TrendVector Send(const TrendParams& p, const Bar& bar, float* result = nullptr,
                     const char* symbol = "ES") {
        TrendVector v = MakeVector(p, bar);
        const float r = Call(v, symbol);
        if (result != nullptr) *result = r;
        return v;
    }
    // Sends bars 1 to count with the same high, low and close.
    void SendFlat(const TrendParams& p, int count, float high = 100, const char* symbol = "ES") {
        for (int n = 1; n <= count; ++n) Send(p, Bar{static_cast<float>(n), high}, nullptr, symbol);
    }
    // The one registered series.
    CBarMgr& OnlySeries() {
        EXPECT_EQ(SeriesRegistry().GetCount(), 1);
        return *SeriesRegistry().list.GetAt(0);
    }
    std::string ErrorText() const { return std::string(errorText); }
};

}  // namespace trend_test
