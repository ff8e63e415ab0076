// The stages of a replay session with a stand-in entry: what each resolves, where a fault stops
// the session and of what kind it is, the warnings counted by kind, and the report of the last
// bar, all without an output file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "replay_session.h"
#include "support/test_support.h"

namespace wyx {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// The tests call a ReplaySession's stages through RunStages and then read what the session
// resolved, its fault, its warnings and its report. The entry that the session calls for each bar
// is FakeEntry, so the expected results follow from the bar numbers and closes in the input text.
// FakeEntry counts its calls in this global, which SetUp clears before each test and the fault
// table clears again before each case. Options and entries must be filled in before the session is
// constructed from them.
int gCalls = 0;

// Answers with the bar number from bar 3 on, level 4; a close above 1000 gives an error.
float FakeEntry(const char*, TrendVector* v, char* errorText) {
    // Counted before the close is looked at, so calls that end in an error count too.
    ++gCalls;
    if (GetSlot(*v, kSlotClose) > 1000) {
        std::snprintf(errorText, 32, "Internal Error (%d)", 19);
        return -104.0f;
    }
    float bar = GetSlot(*v, kSlotBarNumber);
    // An answer of 0 counts as no result: four bars give two results, those of bars 3 and 4.
    if (bar < 3) return 0.0f;
    SetSlot(*v, kSlotLevel, 4);
    return bar;
}

// Every close stays below the 1000 at which FakeEntry fails. The step from the 11th to the 14th is
// a weekend, and the bars must still be inferred to be daily.
const char* kBars =
    "Date,Open,High,Low,Close\n"
    "2019-01-10,10,11,9,10.5\n"
    "2019-01-11,10.5,12,10,11.5\n"
    "2019-01-14,11.5,12.5,11,12\n"
    "2019-01-15,12,13,11.5,12.5\n";

class ReplaySessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls = 0;
        entries.record = &FakeEntry;
        options.record = true;
        options.outDir = dir.Join("out");
    }
    std::string Input(const std::string& name, const std::string& content) {
        WriteFile(dir.Join(name), content);
        return dir.Join(name);
    }

    TempDir dir;
    EntryPoints entries;
    ReplayOptions options;
};

// The stages in order, up to the first that fails; the number of those that went through.
int RunStages(ReplaySession& session, const ReplaySession::CallObserver& observe = {}) {
    // All five stages are called, left to right as a braced list guarantees, even when an earlier
    // one has failed. The session itself must therefore refuse to go on after a fault and must
    // keep the first fault.
    const bool passed[] = {session.ResolveInput(), session.OpenBarFile(), session.ChooseCaller(),
                           session.RunCalls(observe), session.CheckResults()};
    // Counts only the leading successes: true, true, false, true, true would give 2. The bound is
    // tested before the element is read.
    int count = 0;
    while (count < 5 && passed[count]) ++count;
    return count;
}

TEST_F(ReplaySessionTest, TheStagesReplayWithoutOutputsAndReportTheLastBar) {
    options.barsPath = Input("ABC.csv", kBars);
    ReplaySession session(options, entries);
    ASSERT_EQ(RunStages(session), 5) << session.Fault().message;
    // Recording is on and an output folder is named, yet none of the stages may create it.
    EXPECT_FALSE(std::filesystem::exists(options.outDir));
    EXPECT_EQ(session.Stem(), "ABC");
    EXPECT_TRUE(session.BarTypeInferred());
    EXPECT_EQ(session.FirstDate(), 20190110);
    EXPECT_EQ(session.LastDate(), 20190115);

    ReplayReport report = session.Report();
    EXPECT_EQ(report.symbol, "ABC");
    EXPECT_EQ(report.barType, "daily");
    EXPECT_EQ(report.summary.bars, 4u);
    EXPECT_EQ(report.summary.results, 2u);
    ASSERT_TRUE(report.anyBar);
    EXPECT_EQ(report.last.values.date, 20190115);
    EXPECT_TRUE(report.outcome.Produced());
    EXPECT_FALSE(report.fault.Any());
    EXPECT_EQ(report.fault.ExitStatus(), 0);
}

TEST_F(ReplaySessionTest, AFaultStopsTheSessionAtItsStageWithItsKind) {
    // The expected kind is None where the fault does not lie in the contents of the bar file, such
    // as a wrong option or calls that answer with errors.
    struct Case {
        const char* what;
        std::string text;
        void (*apply)(ReplayOptions&);
        int stagesPassed;
        BarFileProblem kind;
        int exitStatus;
        bool nothingWritten;
    };
    using enum BarFileProblem;
    auto none = [](ReplayOptions&) {};
    // Two cases depend on counting. A reload at 5 lies beyond the four bars of kBars. In the
    // skipping case the 10th and 11th rise and the next three rows fall behind them, so three of
    // five rows are skipped; that fault comes only in the fourth stage.
    const Case cases[] = {
        {"an unknown zone", kBars, [](ReplayOptions& o) { o.timeZone = "Mars/Olympus_Mons"; }, 0,
         None, 1, false},
        {"a bad field", "Date,Open,High,Low,Close\n2019-01-10,1,x,1,1\n", none, 1, BadField, 1,
         true},
        {"the columns of ticks", "Date,Time,Price\n2019-01-10,09:30,1\n", none, 1, NoPriceHeader, 1,
         true},
        {"a newest-first file out of order",
         "Date,Open,High,Low,Close\n2019-01-15,1,1,1,1\n2019-01-14,1,1,1,1\n2019-01-16,1,1,1,1\n",
         none, 1, NewestFirstOutOfOrder, 1, true},
        {"bars that ticks cannot build", kBars,
         [](ReplayOptions& o) {
             // Hands the same file over as ticks instead of bars.
             std::swap(o.barsPath, o.ticksPath);
             o.barTypeGiven = true;
             o.parameters.barType = 7;
         },
         2, None, 1, false},
        {"a library that is no library", kBars, [](ReplayOptions& o) { o.library = o.barsPath; }, 2,
         None, 1, false},
        {"a reload beyond the bars", kBars, [](ReplayOptions& o) { o.reloadAt = 5; }, 3, None, 1,
         true},
        {"most rows skipped",
         "Date,Open,High,Low,Close\n2019-01-10,1,1,1,1\n2019-01-11,1,1,1,1\n2019-01-09,1,1,1,1\n"
         "2019-01-08,1,1,1,1\n2019-01-07,1,1,1,1\n",
         [](ReplayOptions& o) { o.skipBad = true; }, 3, None, 1, true},
        {"calls answering with errors", std::string(kBars) + "2019-01-16,12,13,11.5,2000\n", none,
         4, None, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gCalls = 0;
        // A fresh copy for each case, so that what one case changes does not reach the next.
        ReplayOptions o = options;
        o.barsPath = Input("R.csv", c.text);
        // Must follow the setting of barsPath, because some cases swap that path or copy it into
        // another option.
        c.apply(o);
        ReplaySession session(o, entries);
        EXPECT_EQ(RunStages(session), c.stagesPassed) << session.Fault().message;
        const ReplayFault& fault = session.Fault();
        EXPECT_TRUE(fault.Any());
        EXPECT_EQ(fault.input, c.kind) << fault.message;
        EXPECT_EQ(fault.ExitStatus(), c.exitStatus);
        EXPECT_EQ(fault.nothingWritten, c.nothingWritten);
        EXPECT_EQ(session.Report().fault.message, fault.message);
        // With fewer than three stages passed no caller was chosen, so the entry must not have
        // been reached although RunStages still called RunCalls.
        if (c.stagesPassed < 3) {
            EXPECT_EQ(gCalls, 0);
        }
        // A report of a run that did not end names no symbol, as the screener shows.
        EXPECT_EQ(session.Report().symbol.empty(), c.stagesPassed < 4);
    }
}

TEST_F(ReplaySessionTest, WarningsComeAsTheyAriseCountedByKind) {
    options.barsPath = Input("N.csv",
                             "Date,Open,High,Low,Close\n"
                             "2019-01-15T10:00:00Z,1,1,1,1\n"
                             "2019-01-14T10:00:00Z,1,x,1,1\n"
                             "2019-01-11T10:00:00Z,1,1,1,1\n"
                             "2019-01-10T10:00:00Z,1,1,1,1\n");
    options.skipBad = true;
    options.parameters.window = 50;
    ReplaySession session(options, entries);
    std::vector<ReplayWarning> said;
    // Registered before the stages run, since the warnings are handed over while they run.
    session.OnWarning([&](const ReplayWarning& warning) { said.push_back(warning); });
    ASSERT_EQ(RunStages(session), 5) << session.Fault().message;

    using enum ReplayWarningKind;
    std::vector<ReplayWarningKind> kinds;
    for (const ReplayWarning& warning : said) kinds.push_back(warning.kind);
    EXPECT_EQ(kinds, (std::vector<ReplayWarningKind>{SkippedRow, NewestFirst, ZonedTimes}));
    EXPECT_EQ(said[0].text, "skipped " + options.barsPath +
                                ":3: column 3 (High): expected a number, found \"x\"");
    EXPECT_EQ(session.Warnings(SkippedRow), 1u);
    EXPECT_EQ(session.Warnings(EpochDates), 0u);
    EXPECT_EQ(session.Warnings(NoResult), 0u);  // 2 results from bar 3 on

    // Keeps the window of 50 but has a single bar, for which FakeEntry answers 0. A run without
    // results passes all five stages and leaves a warning, not a fault.
    ReplayOptions longWindow = options;
    longWindow.barsPath = Input("ABC.csv", "Date,Open,High,Low,Close\n2019-01-10,1,1,1,1\n");
    ReplaySession without(longWindow, entries);
    ASSERT_EQ(RunStages(without), 5);
    EXPECT_EQ(without.Report().warnings.at(NoResult), 1u);
}

TEST_F(ReplaySessionTest, TheObserverSeesEveryCallAndCanStopTheReading) {
    options.barsPath = Input("ABC.csv", kBars);
    // Two calls for each bar, which is why each bar number is seen twice below.
    options.intrabar = 2;
    ReplaySession session(options, entries);
    std::vector<int> barNumbers;
    auto observe = [&](const Call& call, const Outcome&) {
        barNumbers.push_back(call.barNumber);
        return call.barNumber < 2;  // a write that failed at bar 2
    };
    // An observer that stops the reading causes no fault, so the later stage still passes.
    ASSERT_EQ(RunStages(session, observe), 5) << session.Fault().message;
    // Bar 2's calls all go out; no bar after it is read.
    EXPECT_EQ(barNumbers, (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(session.Summary().calls, 4u);
    // The last bar is the second one, where the reading stopped, not the last in the file.
    EXPECT_EQ(session.Report().last.values.date, 20190111);
}

}  // namespace
}  // namespace wyx
