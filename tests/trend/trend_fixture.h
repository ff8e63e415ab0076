// Test doubles of the trend engine's suites: a log file kept in memory, a heap that refuses a
// chosen allocation, a builder of parameter vectors, and a fixture that puts the library into a
// fake host with an empty series registry.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "trend/trend_vector.h"
#include "platform/platform.h"
#include "series/registry.h"
#include "series/series_fixture.h"
#include "support/test_support.h"
#include "trend/trend_engine.h"

namespace trend_test {

using testing_support::ScopedOperation;

// The log writer's file, kept in memory: every write is appended to text. No folder is made.
class LogCapture {
public:
    std::string text;
    int commits = 0;

    LogCapture()
        : open_(&platform::Operations::openFile, Open),
          write_(&platform::Operations::writeFile, Write),
          commit_(&platform::Operations::commitFile, Commit),
          close_(&platform::Operations::closeFile, Close),
          folder_(&platform::Operations::makeFolder, MakeFolder) {
        active_ = this;
    }
    ~LogCapture() { active_ = nullptr; }

    // The lines (without CR LF) that contain needle.
    std::vector<std::string> LinesWith(const std::string& needle) const {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find(needle) != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

private:
    static platform::File* Open(const char*, bool) {
        return reinterpret_cast<platform::File*>(active_);
    }
    static long Write(platform::File*, const void* data, std::size_t n) {
        active_->text.append(static_cast<const char*>(data), n);
        return static_cast<long>(n);
    }
    static int Commit(platform::File*) {
        ++active_->commits;
        return 0;
    }
    static void Close(platform::File*) {}
    static int MakeFolder(const char*) { return 0; }

    static inline LogCapture* active_ = nullptr;
    ScopedOperation<platform::File* (*)(const char*, bool)> open_;
    ScopedOperation<long (*)(platform::File*, const void*, std::size_t)> write_;
    ScopedOperation<int (*)(platform::File*)> commit_;
    ScopedOperation<void (*)(platform::File*)> close_;
    ScopedOperation<int (*)(const char*)> folder_;
};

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
    TrendVector v{};
    SetSlot(v, kSlotDate, 119 * 10000 + 1 * 100 + 11);  // 11 January 2019
    SetSlot(v, kSlotTime, 1852);
    SetSlot(v, kSlotOpen, bar.open);
    SetSlot(v, kSlotHigh, bar.high);
    SetSlot(v, kSlotLow, bar.low);
    SetSlot(v, kSlotClose, bar.close);
    SetSlot(v, kSlotValue5, 1.0f);
    SetSlot(v, kSlotBarNumber, bar.number);
    SetSlot(v, kSlotInterval, p.interval);
    SetSlot(v, kSlotBarType, p.barType);
    SetSlot(v, kSlotWindow, p.window);
    SetSlot(v, kSlotSmoothing, p.smoothing);
    SetSlot(v, kSlotQuiet, p.quiet);
    SetSlot(v, kSlotWeightCurve, p.weightCurve);
    SetSlot(v, kSlotSensitivity, p.sensitivity);
    SetSlot(v, kSlotUpColour, p.upColour);
    SetSlot(v, kSlotNeutralColour, p.neutralColour);
    SetSlot(v, kSlotDownColour, p.downColour);
    SetSlot(v, kSlotCloseWeight, p.closeWeight);
    for (int i = kSlotMomentum; i <= kSlotPer; ++i) SetSlot(v, i, kUntouched);
    return v;
}

// True when no output slot was written.
inline bool OutputsUntouched(const TrendVector& v) {
    for (int i = kSlotMomentum; i <= kSlotPer; ++i) {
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
    LogCapture log;
    testing_support::FakeHost host{dir.path()};
    series_test::FakeRegistry registry;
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
