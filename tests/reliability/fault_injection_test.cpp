// Faults injected through the seam: every allocation a call makes refused in turn, and a host
// folder, settings file, registry store and log file that fail. The library must answer each
// with its documented result, leak nothing and go on working.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "config/settings.h"
#include "entry/host_adapter.h"
#include "harness/host_simulator.h"
#include "log/log.h"
#include "reliability_fixture.h"
#include "series/bar_data.h"

namespace reliability_test {
namespace {

using testing_support::FakeHost;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The stages an internal error of the trend update can report.
const std::set<int> kStages = {0, 2, 3, 5, 9, 11, 13, 14, 17, 19, 20, 21, 22, 23, 24, 25, 26, 999};

bool IsInternalError(const std::string& text) {
    if (text == "Internal Error(x64) (101)") return true;
    int stage = -1;
    char end = 0;
    return std::sscanf(text.c_str(), "Internal Error (%d%c", &stage, &end) == 2 && end == ')' &&
           kStages.count(stage) == 1 && text == "Internal Error (" + std::to_string(stage) + ")";
}

bool Untouched(const Answer& a) {
    for (float out : a.outputs) {
        if (out != kUntouched) return false;
    }
    return true;
}

// One call with every allocation refused in turn, after the same calls before it.
struct Scenario {
    const char* name;
    TrendParams params;
    std::vector<float> before;  // bar numbers sent first, without faults
    float bar;                  // the bar of the call under test
    float result;               // its result without faults
    bool throughAdapter;        // QEN_WY64 on the host simulator instead of QEN_WY
};

class AllocationFailureTest : public ReliabilityTest,
                              public ::testing::WithParamInterface<Scenario> {
protected:
    FakeHost host{dir.path()};
    seam_kit::FaultyHeap heap;
    hostsim::HostSimulator sim;

    void SetUp() override {
        ReliabilityTest::SetUp();
        heap.RecordSizes();
    }

    // The adapter's kept name goes back to the heap that handed it out.
    void TearDown() override {
        ReleaseValueArrayName();
        ReliabilityTest::TearDown();
    }

    Answer Send(const TrendParams& p, float bar, const char* symbol) {
        TrendVector v = MakeBar(p, bar);
        if (!GetParam().throughAdapter) return CallTrend(symbol, v);
        for (int i = 0; i < kTrendInputSlots; ++i) sim.SetElementFloat(i, GetSlot(v, i));
        for (int i = kFirstResultSlot; i <= kLastResultSlot; ++i) sim.SetElementFloat(i, kUntouched);
        char errorText[1024] = "";
        Answer answer;
        answer.result = static_cast<float>(QEN_WY64(symbol, errorText, sim.Context()));
        answer.errorText = errorText;
        for (int i = kFirstResultSlot; i <= kLastResultSlot; ++i) {
            answer.outputs[i - kFirstResultSlot] = sim.ElementFloat(i).value_or(-1.0f);
        }
        return answer;
    }

    // The library as at load, the calls before, then the call under test with allocation k
    // refused (0: none).
    Answer Run(long k) {
        SeriesRegistry().DeleteAll();
        testing_support::ResetProcessCaches();
        ReleaseValueArrayName();
        const Scenario& s = GetParam();
        for (float bar : s.before) Send(s.params, bar, "ES");
        heap.FailAfter(k - 1);
        Answer answer = Send(s.params, s.bar, "ES");
        heap.StopFailing();
        return answer;
    }

    // Nothing of the library stays on the heap once every series is gone and the log closed.
    void ExpectNothingLive() {
        SeriesRegistry().DeleteAll();
        ResetLogWriter();
        ReleaseValueArrayName();
        EXPECT_TRUE(heap.LiveBlocks() == 0) << heap.LiveBlocks() << " blocks, " << heap.LiveBytes() << " bytes";
    }

    // A series of its own still gives its results in full.
    void ExpectFreshSeriesWorks(const char* symbol) {
        const TrendParams& p = GetParam().params;
        for (float bar = 1; bar <= 4; ++bar) {
            EXPECT_EQ(Send(p, bar, symbol).result, bar == 4 ? 4.0f : 0.0f) << "bar " << bar;
        }
    }
};

TEST_P(AllocationFailureTest, EveryRefusedAllocationGivesADocumentedAnswerAndLeaksNothing) {
    const Scenario& s = GetParam();
    Run(0);  // the settings file, the store and the day's log exist from here on
    const Answer clean = Run(0);
    const long count = heap.Allocations();
    const std::vector<long long> sizes = heap.Sizes();
    ASSERT_EQ(clean.result, s.result) << clean;

    int internal = 0, absorbed = 0, missingManager = 0;
    for (long k = 1; k <= count; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(count));
        const Answer a = Run(k);
        EXPECT_TRUE(heap.Refused());
        if (a.result == -104.0f) {
            ++internal;
            EXPECT_TRUE(IsInternalError(a.errorText)) << a;
            // A new bar that cannot be stored (its record, the bar list's chunk or a page of it)
            // ends at the stage of adding it.
            const long long bytes = sizes[static_cast<std::size_t>(k - 1)];
            const bool barStorage = bytes == sizeof(CBarMgrData) || bytes == kPagedChunkCells * sizeof(void*) ||
                                    bytes == kPagedCommitCells * sizeof(void*);
            if (!s.throughAdapter && barStorage) {
                EXPECT_EQ(a.errorText, "Internal Error (13)") << bytes << " bytes";
            }
            if (!s.throughAdapter) {
                EXPECT_TRUE(Untouched(a)) << a;
            }
        } else if (a.result == -102.0f) {
            // Only the series manager itself may be missing.
            ++missingManager;
            EXPECT_EQ(a.errorText.rfind("Missing Bar Mgr Sym=ES ID=QENWYX_ES_Intra0005_", 0), 0u) << a;
            EXPECT_TRUE(s.before.empty());
        } else {
            // Refused storage that the library does without: a lost log line, a default
            // setting, an empty data folder, a stack left unsized or a short weight table.
            ++absorbed;
            EXPECT_EQ(a.result, s.result) << a;
            EXPECT_EQ(a.errorText, "") << a;
        }
        // The series goes on and a new one works in full.
        const Answer next = Send(s.params, s.bar + 1, "ES");
        EXPECT_TRUE(next.result == s.bar + 1 || next.result == 0.0f) << next;
        ExpectFreshSeriesWorks("NQ");
        ExpectNothingLive();
    }
    // A call that takes storage must have some it cannot do without.
    if (count > 0) {
        EXPECT_GT(internal, 0);
    }
    // A new series is missing when its series manager, or the registry's room to hold it,
    // cannot be had.
    EXPECT_EQ(missingManager, s.before.empty() ? 2 : 0);
    std::printf("%s: %ld allocations, %d internal errors, %d absorbed, %d missing series\n", s.name, count,
                internal, absorbed, missingManager);
}

TrendParams Smoothed() {
    TrendParams p;
    p.smoothing = 3;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, AllocationFailureTest,
    ::testing::Values(Scenario{"FirstCallOfANewSeries", TrendParams{}, {}, 1, 0.0f, false},
                      Scenario{"ProducingCall", TrendParams{}, {1, 2, 3}, 4, 4.0f, false},
                      Scenario{"SmoothedSameBarAgain", Smoothed(), {1, 2, 3, 4}, 4, 4.0f, false},
                      Scenario{"Reload", TrendParams{}, {1, 2, 3, 4, 5}, 2, 0.0f, false},
                      Scenario{"AdapterFirstCall", TrendParams{}, {}, 1, 0.0f, true},
                      Scenario{"AdapterProducingCall", Smoothed(), {1, 2, 3}, 4, 4.0f, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Files and folders that fail ----------------------------------------------------------

// The answers of a rising series of eight bars, the eighth sent twice.
std::vector<Answer> SendSeries(const char* symbol) {
    TrendParams p;
    p.smoothing = 2;
    std::vector<Answer> answers;
    for (float bar : {1, 2, 3, 4, 5, 6, 7, 8, 8}) answers.push_back(CallTrend(symbol, MakeBar(p, bar)));
    return answers;
}

int FailProfileWrite(const char*, const char*, const char*, const char*) { return 0; }
int FailMakeFolder(const char*) { return -1; }
platform::File* FailOpen(const char*, bool) { return nullptr; }
// The log file on a full disk: every write fails.
long FailWrite(platform::File*, const void*, std::size_t) { return -1; }
int FailCommit(platform::File*) { return -1; }

// The day's log of the host in folder, as the writer names it today.
std::string DayLogPath(const std::string& folder) {
    platform::LocalTime today{};
    platform::Ops().localTime(&today);
    char day[16];
    std::snprintf(day, sizeof day, "%04d%02d%02d", today.year, today.month, today.day);
    std::filesystem::create_directories(folder + "/logs/" + day);
    return folder + "/logs/" + day + "/QEN_WYX.log";
}

// A named pipe in place of a file: opening it to read would wait for a writer forever.
void MakePipe(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path; }

struct EnvironmentFault {
    const char* name;
    // Puts the fault into place in the home folder; the table of operations is put back after.
    std::function<void(const std::string& folder)> apply;
    // The host program lies below a regular file, so that nothing can be made in its folder.
    bool hostBelowAFile = false;
};

class EnvironmentFaultTest : public ReliabilityTest,
                             public ::testing::WithParamInterface<EnvironmentFault> {};

TEST_P(EnvironmentFaultTest, LeavesEveryAnswerAsInAHealthyHost) {
    std::vector<Answer> healthy;
    {
        testing_support::TempDir healthyDir;
        UseStore(healthyDir.Join("registry.ini"));
        FakeHost host(healthyDir.path());
        healthy = SendSeries("ES");
        SeriesRegistry().DeleteAll();
    }
    UseStore(dir.Join("registry.ini"));
    std::string folder = dir.Join("host");
    if (GetParam().hostBelowAFile) {
        WriteFile(dir.Join("file"), "not a folder");
        folder = dir.Join("file/host");
    } else {
        std::filesystem::create_directory(folder);
    }
    const platform::Operations saved = platform::Ops();
    {
        FakeHost host(folder);
        GetParam().apply(folder);
        const std::vector<Answer> answers = SendSeries("ES");
        ASSERT_EQ(answers.size(), healthy.size());
        for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], healthy[i]) << "call " << i;
        EXPECT_EQ(answers.back().result, 8.0f);
        SeriesRegistry().DeleteAll();
        ResetLogWriter();
    }
    platform::Ops() = saved;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EnvironmentFaultTest,
    ::testing::Values(
        EnvironmentFault{"UnwritableHomeFolder", [](const std::string&) {}, true},
        EnvironmentFault{"ReadOnlySettingsFile",
                         [](const std::string&) { platform::Ops().profileWrite = FailProfileWrite; }},
        EnvironmentFault{"SettingsPathIsAFolder",
                         [](const std::string& folder) { std::filesystem::create_directory(folder + "/Host64.ini"); }},
        EnvironmentFault{"RegistryStoreCannotBeOpened",
                         [](const std::string& folder) {
                             std::filesystem::create_directory(folder + "/store");
                             setenv("QEN_REGISTRY_FILE", (folder + "/store").c_str(), 1);
                         }},
        EnvironmentFault{"FoldersCannotBeMade", [](const std::string&) { platform::Ops().makeFolder = FailMakeFolder; }},
        EnvironmentFault{"LogCannotBeOpened", [](const std::string&) { platform::Ops().openFile = FailOpen; }},
        EnvironmentFault{"LogWritesFailOnAFullDisk", [](const std::string&) { platform::Ops().writeFile = FailWrite; }},
        EnvironmentFault{"LogCommitsFail", [](const std::string&) { platform::Ops().commitFile = FailCommit; }},
        EnvironmentFault{"SettingsFileIsANamedPipe", [](const std::string& folder) { MakePipe(folder + "/Host64.ini"); }},
        EnvironmentFault{"RegistryStoreIsANamedPipe",
                         [](const std::string& folder) {
                             MakePipe(folder + "/store.ini");
                             setenv("QEN_REGISTRY_FILE", (folder + "/store.ini").c_str(), 1);
                         }},
        EnvironmentFault{"RegistryStoreIsOverOneMegabyte",
                         [](const std::string& folder) {
                             WriteFile(folder + "/store.ini", std::string(1024 * 1024 + 1, ';'));
                             setenv("QEN_REGISTRY_FILE", (folder + "/store.ini").c_str(), 1);
                         }},
        EnvironmentFault{"DayLogIsANamedPipe", [](const std::string& folder) { MakePipe(DayLogPath(folder)); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A settings file replaced by garbage between calls --------------------------------------

struct Garbage {
    const char* name;
    std::string bytes;
};

class GarbageSettingsTest : public ReliabilityTest, public ::testing::WithParamInterface<Garbage> {};

TEST_P(GarbageSettingsTest, IsRewrittenWithCanonicalValuesAndTheLibraryGoesOn) {
    FakeHost host(dir.path());
    TrendParams p;
    for (float bar : {1, 2, 3}) CallTrend("ES", MakeBar(p, bar));
    WriteFile(host.IniPath(), GetParam().bytes);

    // The series goes on; a new series reads its settings from the garbage.
    EXPECT_EQ(CallTrend("ES", MakeBar(p, 4)).result, 4.0f);
    for (float bar : {1, 2, 3}) EXPECT_EQ(CallTrend("NQ", MakeBar(p, bar)).result, 0.0f);
    EXPECT_EQ(CallTrend("NQ", MakeBar(p, 4)).result, 4.0f);

    const char* keys[] = {"PivotLeft", "PivotRight", "ShowBars", "SmoothLen", "MaxTLAge", "MaxPivAge1", "MaxPivAge2"};
    for (const char* key : keys) {
        char text[100];
        ReadIniString("BarMgr", key, "<missing>", text, sizeof text, nullptr);
        char canonical[16];
        std::snprintf(canonical, sizeof canonical, "%d", ReadIniInt("BarMgr", key, -1, nullptr));
        EXPECT_STREQ(text, canonical) << key << " in\n" << ReadFile(host.IniPath());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, GarbageSettingsTest,
    ::testing::Values(
        Garbage{"Empty", ""},
        Garbage{"BinaryWithZeroBytes", std::string("\x00\xff[BarMgr\x00]\x01\x02=\x7f\n\xfe\xfd", 14)},
        Garbage{"DamagedValues", "[BarMgr]\nPivotLeft=abc\nPivotRight= 0400 \nShowBars=99999999999\nSmoothLen=\n"},
        Garbage{"CarriageReturnsOnly", "\r[BarMgr]\rMaxTLAge=7\r[SYS]\r"},
        Garbage{"UnclosedSections", "[BarMgr\nPivotLeft=1\n[\n]=\n==\n[BarMgr]]\nMaxPivAge1=-0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reliability_test
