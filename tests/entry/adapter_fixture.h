// A fake host program for the adapter's tests: a temporary home folder with its own settings
// file, the seam kit's fixed clock, day log and machine-wide registry in memory, folders
// recorded instead of created, and the simulated platform objects.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entry/entries.h"
#include "harness/faulty_simulator.h"
#include "support/seam_kit.h"
#include "harness/trend_record.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace adapter_test {

using hostsim::FaultySimulator;
using hostsim::Role;
using testing_support::ScopedOperation;

// The inputs of one bar as the script fills them into "arrVal" (elements 0 to 20).
struct Bar {
    float date = 1190111.0f;  // 11 January 2019
    float time = 1852.0f;
    float open = 100.0f;
    float high = 101.0f;
    float low = 99.0f;
    float close = 100.5f;
    float barNumber = 1.0f;
    float interval = 1.0f;
    float barType = 2.0f;  // daily bars
    float window = 3.0f;
    float smoothing = 0.0f;
    float quiet = 1.0f;
    float sensitivity = 50.0f;
    float closeWeight = 50.0f;

    // The 21 input values in slot order.
    std::array<float, trend_record::kRecordInputSlots> Slots() const {
        trend_record::RecordInputs r;
        r.date = date;
        r.time = time;
        r.open = open;
        r.high = high;
        r.low = low;
        r.close = close;
        r.value5 = 0.0f;
        r.barNumber = barNumber;
        r.interval = interval;
        r.barType = barType;
        r.window = window;
        r.smoothing = smoothing;
        r.quiet = quiet;
        r.weightCurve = 0.0f;
        r.sensitivity = sensitivity;
        r.upColour = 65280.0f;
        r.neutralColour = 8421504.0f;
        r.downColour = 255.0f;
        r.closeWeight = closeWeight;
        return trend_record::SlotsOf(r);
    }
};

class AdapterTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    // Declared before the host, so that the log writer closes its file while it is still faked.
    seam_kit::FixedClock clock{{2019, 1, 11, 18, 52, 29, 125}, 1547232749};
    seam_kit::FolderRecorder folders;
    seam_kit::MemoryLog log;
    seam_kit::MemoryRegistry registry;
    testing_support::FakeHost host{dir.path()};
    FaultySimulator sim;
    char errorText[1024] = "untouched";
    // Each test has series of its own: the registry of series lives as long as the process.
    std::string symbol = std::string("SYM_") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name();

    AdapterTest() {
        registry.Put("Software\\QEN\\HOLKMgr", "DRIVE", std::string("C:", 3));
        SetBar(Bar{});
    }

    void TearDown() override {
        // Every object the adapter obtained was released, and none too often.
        EXPECT_EQ(sim.HeldReferences(), 0);
        EXPECT_FALSE(sim.OverReleased());
        // The log, if any, went into the day folder below the home folder.
        for (const std::string& path : log.paths) EXPECT_EQ(path, dir.Join("logs/20190111/QEN_WYX.log"));
        EXPECT_TRUE(log.faults.empty()) << log.faults.front();
    }

    void SetBar(const Bar& bar) {
        const auto slots = bar.Slots();
        for (std::size_t i = 0; i < slots.size(); ++i) sim.SetElementFloat(static_cast<LONG>(i), slots[i]);
    }

    void PresetOutputs(float value) {
        for (LONG i = 50; i < 70; ++i) sim.SetElementFloat(i, value);
    }

    int Call() { return QEN_WY64(symbol.c_str(), errorText, sim.Context()); }

    std::string Log() const { return log.text; }

    // The log line of a message on channel at level, as the writer lays it out.
    static std::string LogLine(const char* channel, char mark, const std::string& text) {
        char head[64];
        std::snprintf(head, sizeof head, "%-16.16s|18:52:29.125%c|", channel, mark);
        return head + text + "\r\n";
    }

    bool LogHas(const char* channel, char mark, const std::string& text) const {
        return Log().find(LogLine(channel, mark, text)) != std::string::npos;
    }

    // True when the log file was committed right after the line of text was written.
    bool CommittedRightAfter(const std::string& line) const {
        for (std::size_t i = 0; i + 1 < log.events.size(); ++i) {
            if (log.events[i] == line) return log.events[i + 1] == seam_kit::MemoryLog::kCommit;
        }
        return false;
    }

    // The calls that stored into the array.
    int Writes() const {
        int writes = 0;
        for (const auto& call : sim.Calls()) writes += call.role == Role::Array && call.position == IQenArray::kSetValue;
        return writes;
    }

};

}  // namespace adapter_test
