// A fake host program for the adapter's tests: a temporary host folder with its own settings
// file and day log, a fixed clock, an in-memory machine-wide registry, folders created only
// below the temporary folder, and the simulated platform objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entry/entries.h"
#include "harness/host_simulator.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace adapter_test {

using hostsim::HostSimulator;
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
    std::vector<float> Slots() const {
        return {date, time, open, high, low, close, 0.0f, barNumber, interval, barType, 0.0f,
                window, smoothing, quiet, 0.0f, sensitivity, 0.0f, 65280.0f, 8421504.0f, 255.0f,
                closeWeight};
    }
};

class AdapterTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    testing_support::FakeHost host{dir.path()};
    HostSimulator sim;
    char errorText[1024] = "untouched";
    // Each test has series of its own: the registry of series lives as long as the process.
    std::string symbol = std::string("SYM_") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name();

    AdapterTest()
        : clock_(&platform::Operations::localTime, FixedClock),
          seconds_(&platform::Operations::secondsSince1970, [] { return std::int64_t{1547232749}; }),
          folders_(&platform::Operations::makeFolder, MakeFolderBelowRoot),
          writes_(&platform::Operations::writeFile, RecordWrite),
          commits_(&platform::Operations::commitFile, RecordCommit),
          regCreate_(&platform::Operations::regCreateKey, RegCreate),
          regQuery_(&platform::Operations::regQueryValue, RegQuery),
          regSet_(&platform::Operations::regSetString, RegSet),
          regClose_(&platform::Operations::regCloseKey, [](platform::RegKey*) {}) {
        folderRoot_ = dir.path();
        fileEvents_.clear();
        SetBar(Bar{});
    }

    void TearDown() override {
        // Every object the adapter obtained was released, and none too often.
        EXPECT_EQ(sim.HeldReferences(), 0);
        EXPECT_FALSE(sim.OverReleased());
    }

    void SetBar(const Bar& bar) {
        std::vector<float> slots = bar.Slots();
        for (std::size_t i = 0; i < slots.size(); ++i) sim.SetElementFloat(static_cast<LONG>(i), slots[i]);
    }

    void PresetOutputs(float value) {
        for (LONG i = 50; i < 70; ++i) sim.SetElementFloat(i, value);
    }

    int Call() { return QEN_WY64(symbol.c_str(), errorText, sim.Context()); }

    std::string Log() const {
        return testing_support::ReadFile(dir.Join("logs/20190111/QEN_WYX.log"));
    }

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
    static bool CommittedRightAfter(const std::string& line) {
        for (std::size_t i = 0; i + 1 < fileEvents_.size(); ++i) {
            if (fileEvents_[i] == line) return fileEvents_[i + 1] == kCommit;
        }
        return false;
    }

    // The calls that stored into the array.
    int Writes() const {
        int writes = 0;
        for (const auto& call : sim.Calls()) writes += call.role == Role::Array && call.position == IQenArray::kSetValue;
        return writes;
    }

private:
    static void FixedClock(platform::LocalTime* out) { *out = {2019, 1, 11, 18, 52, 29, 125}; }
    static int MakeFolderBelowRoot(const char* path) {
        if (std::string(path).rfind(folderRoot_, 0) != 0) return 0;
        return platform::DefaultOps().makeFolder(path);
    }
    static long RecordWrite(platform::File* file, const void* data, std::size_t n) {
        fileEvents_.emplace_back(static_cast<const char*>(data), n);
        return platform::DefaultOps().writeFile(file, data, n);
    }
    static int RecordCommit(platform::File* file) {
        fileEvents_.emplace_back(kCommit);
        return platform::DefaultOps().commitFile(file);
    }
    static int RegCreate(const char*, const char*, platform::RegKey** key) {
        static int anyKey;
        *key = reinterpret_cast<platform::RegKey*>(&anyKey);
        return 0;
    }
    static int RegQuery(platform::RegKey*, const char*, void* data, std::uint32_t* size) {
        static const char kDrive[] = "C:";
        if (*size < sizeof kDrive) return 234;
        std::memcpy(data, kDrive, sizeof kDrive);
        *size = sizeof kDrive;
        return 0;
    }
    static int RegSet(platform::RegKey*, const char*, const char*, std::uint32_t) { return 0; }

    static inline std::string folderRoot_;
    static constexpr const char* kCommit = "<commit>";
    // The lines written to the log file and its commits, in order.
    static inline std::vector<std::string> fileEvents_;
    ScopedOperation<void (*)(platform::LocalTime*)> clock_;
    ScopedOperation<std::int64_t (*)()> seconds_;
    ScopedOperation<int (*)(const char*)> folders_;
    ScopedOperation<long (*)(platform::File*, const void*, std::size_t)> writes_;
    ScopedOperation<int (*)(platform::File*)> commits_;
    ScopedOperation<int (*)(const char*, const char*, platform::RegKey**)> regCreate_;
    ScopedOperation<int (*)(platform::RegKey*, const char*, void*, std::uint32_t*)> regQuery_;
    ScopedOperation<int (*)(platform::RegKey*, const char*, const char*, std::uint32_t)> regSet_;
    ScopedOperation<void (*)(platform::RegKey*)> regClose_;
};

}  // namespace adapter_test
