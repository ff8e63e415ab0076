// The reliability suites: a builder of the bars of one series (over the trend tests' vector
// builder), and a fixture that puts the library into a fake host program in a temporary folder
// with its own machine-wide registry store. Allocation faults come from the seam kit's heap.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry/entries.h"
#include "support/seam_kit.h"
#include "platform/platform.h"
#include "series/registry.h"
#include "support/test_support.h"
#include "trend/trend_fixture.h"
#include "trend/trend_vector.h"

namespace reliability_test {

using trend_test::kUntouched;
using trend_test::TrendParams;

// Bar n of a rising series: highs 100, 100, ... and then higher from bar 4 on.
inline TrendVector MakeBar(const TrendParams& p, float number, float high = 0.0f) {
    const float h = high != 0.0f ? high : (number < 4.0f ? 100.0f : 100.0f + number);
    return trend_test::MakeVector(p, trend_test::Bar{number, h, 90.0f, 95.0f + number / 10.0f, 95.0f});
}

// What one call gave: its result, its error text and its result slots.
struct Answer {
    float result = 0.0f;
    std::string errorText;
    float outputs[kResultSlotCount] = {};

    bool operator==(const Answer& other) const {
        return std::memcmp(&result, &other.result, sizeof result) == 0 && errorText == other.errorText &&
               std::memcmp(outputs, other.outputs, sizeof outputs) == 0;
    }
};

inline Answer CallTrend(const char* symbol, TrendVector v) {
    char errorText[1024] = "";
    Answer answer;
    answer.result = QEN_WY(symbol, &v, errorText);
    answer.errorText = errorText;
    for (int i = kFirstResultSlot; i <= kLastResultSlot; ++i) answer.outputs[i - kFirstResultSlot] = GetSlot(v, i);
    return answer;
}

inline std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << a.result << " \"" << a.errorText << "\" level " << a.outputs[kSlotLevel - kFirstResultSlot];
}

// A host program in a temporary folder, whose machine-wide registry store lies there too; the
// series registry and the process-wide caches are empty before and after each test.
class ReliabilityTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    std::string storeBefore;
    bool hadStore = false;

    void SetUp() override {
        if (const char* store = std::getenv("QEN_REGISTRY_FILE")) {
            hadStore = true;
            storeBefore = store;
        }
        UseStore(dir.Join("registry.ini"));
        SeriesRegistry().DeleteAll();
        testing_support::ResetProcessCaches();
    }
    void TearDown() override {
        SeriesRegistry().DeleteAll();
        testing_support::ResetProcessCaches();
        if (hadStore) {
            setenv("QEN_REGISTRY_FILE", storeBefore.c_str(), 1);
        } else {
            unsetenv("QEN_REGISTRY_FILE");
        }
    }
    static void UseStore(const std::string& path) { setenv("QEN_REGISTRY_FILE", path.c_str(), 1); }
};

}  // namespace reliability_test
