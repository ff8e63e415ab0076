// Replays through the library linked into the tool, on the platform's path (QEN_WY64 on the
// simulated host) and on the record path (QEN_WY).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "replay_command.h"
#include "support/test_support.h"

namespace wyx {
namespace {

using testing_support::FakeHost;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The library writes its settings and logs into a home folder of its own, and finds no
// machine-wide registry.
class LinkedReplayTest : public ::testing::Test {
protected:
    LinkedReplayTest() : host(dir.path()) { registry.failCreate = true; }

    // Runs the replay and returns its results CSV.
    std::string Replay(ReplayOptions options, const std::string& outName, int expectedStatus = 0) {
        options.outDir = dir.Join(outName);
        options.chart = false;
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunReplayCommand(options, LinkedEntryPoints(), out, err), expectedStatus) << err.str();
        return ReadFile(options.outDir + "/" + std::filesystem::path(options.barsPath).stem().string() + ".csv");
    }

    TempDir dir;
    FakeHost host;
    seam_kit::MemoryRegistry registry;
};

TEST_F(LinkedReplayTest, TheWorkedExampleComesOutOfBothPaths) {
    // Window 3, linear weights, no smoothing, no close weight, sensitivity 50; the fourth bar's
    // high rises from 100 to 110 while lows and closes stay.
    WriteFile(dir.Join("WORKED.csv"),
              "Date,Open,High,Low,Close\n"
              "2019-01-08,95,100,90,95\n2019-01-09,95,100,90,95\n"
              "2019-01-10,95,100,90,95\n2019-01-11,95,110,90,95\n");
    ReplayOptions options;
    options.barsPath = dir.Join("WORKED.csv");
    Parameters& p = options.parameters;
    p.window = 3;
    p.smoothing = 0;
    p.weightCurve = 0;
    p.closeWeight = 0;
    p.sensitivity = 50;
    p.neutralColour = 0x000000;
    p.upColour = 0x0000FF;
    const std::string expected =
        "pass,bar_number,date,open,high,low,close,volume,result,error,momentum,same_bar,strength,"
        "low_momentum,close_momentum,momentum_average,normalised_momentum,level,colour,"
        "strength_unlimited,run_count,direction,level_percent\n"
        "1,1,2019-01-08,95,100,90,95,0,0,,,,,,,,,,,,,,\n"
        "1,2,2019-01-09,95,100,90,95,0,0,,,,,,,,,,,,,,\n"
        "1,3,2019-01-10,95,100,90,95,0,0,,,,,,,,,,,,,,\n"
        // sumHigh = 100 * (1/3 + 1/2 + 1) = 183.33..., rounded to the float 183.33333 below it;
        // fMom is its half and MomAvgAll its first value; fMom * 100 rounds down once more, so
        // the normalised momentum is the float below 100 and t the float below 2: level 2, 20 %
        // of the way to the up colour (51 of 255).
        "1,4,2019-01-11,95,110,90,95,0,4,,91.666664,0,1.9999999,0,0,91.666664,99.99999,2,#330000,"
        "1.9999999,1,1,20\n";
    EXPECT_EQ(Replay(options, "context"), expected);
    options.record = true;
    EXPECT_EQ(Replay(options, "record"), expected);
}

TEST_F(LinkedReplayTest, PlatformAndRecordPathsAgreeBitForBitWithIntrabarCallsAndAReload) {
    ReplayOptions options;
    options.barsPath = FindBundledFile("sample_daily.csv");
    ASSERT_FALSE(options.barsPath.empty());
    options.intrabar = 3;
    options.reloadAt = 400;
    std::string context = Replay(options, "context");
    options.record = true;
    std::string record = Replay(options, "record");
    EXPECT_GT(context.size(), 100000u);
    EXPECT_EQ(context, record);
}

// Rows without their pass column, so that the passes can be compared.
std::vector<std::string> RowsOfPass(const std::string& csv, char pass) {
    std::vector<std::string> rows;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        if (line[0] == pass) rows.push_back(line.substr(2));
    }
    return rows;
}

TEST_F(LinkedReplayTest, AReloadStartsTheSeriesOverSoTheSecondPassRepeatsTheFirst) {
    ReplayOptions options;
    options.barsPath = FindBundledFile("sample_daily.csv");
    options.parameters.symbol = "RELOAD";
    options.symbolGiven = true;
    options.intrabar = 2;
    options.reloadAt = 120;
    std::string csv = Replay(options, "reload");
    std::vector<std::string> first = RowsOfPass(csv, '1');
    std::vector<std::string> second = RowsOfPass(csv, '2');
    ASSERT_EQ(first.size(), 240u);
    ASSERT_EQ(second.size(), 6000u);
    second.resize(first.size());
    EXPECT_EQ(first, second);
    // The intrabar repeats of a bar are flagged as the same bar.
    EXPECT_NE(first[101].find(",1,"), std::string::npos);
}

}  // namespace
}  // namespace wyx
