// The tool as a user runs it: a copy of wyx in a folder of its own (where the library keeps its
// settings and logs), replaying the linked library and the shared library file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

// GoogleTest builds a new fixture for each test, so each one gets its own folder, a fresh copy of
// the tool and no settings left by another.
class InstalledToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folders come first because copy_file does not create the parents of its target. A
        // copy that fails throws, which fails the test before the tool is run.
        fs::create_directories(dir.Join("bin"));
        fs::create_directories(dir.Join("lib"));
        fs::copy_file(WYX_EXECUTABLE, dir.Join("bin/wyx"));
        fs::copy_file(WYX_SHARED_LIBRARY, dir.Join("lib/libqen_wyx.so"));
    }

    // Runs the copied tool with the machine-wide registry and the user's home kept in the
    // temporary folder, and no home folder of the library named.
    int Run(const std::string& arguments) {
        // With both variables unset, the state folder has to be derived from HOME, which points
        // into the temporary folder. The arguments go in as they stand, so callers quote their own
        // paths. Each run overwrites stdout and stderr, so only the last run can be read back.
        std::string command = "env -u QEN_WYX_HOME -u XDG_STATE_HOME HOME='" + dir.Join("home") +
                              "' QEN_REGISTRY_FILE='" + dir.Join("registry.ini") + "' '" +
                              dir.Join("bin/wyx") + "' " + arguments + " > '" + dir.Join("stdout") +
                              "' 2> '" + dir.Join("stderr") + "'";
        int status = std::system(command.c_str());
        // The exit status has a meaning only after a normal exit. -1 lies outside 0 to 255, so it
        // matches no status a test expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempDir dir;
    const std::string sample = std::string(WYX_DATA_DIR) + "/sample_daily.csv";
};

TEST_F(InstalledToolTest, TheLoadedLibraryReplaysBitForBitLikeTheLinkedOne) {
    // The three runs share these arguments and differ only in where the library comes from and
    // which path it is called on, so a difference in the results must come from there.
    std::string common = "replay '" + sample + "' --intrabar 2 --reload-at 50 --no-chart";
    ASSERT_EQ(Run(common + " --out '" + dir.Join("linked") + "'"), 0) << ReadFile(dir.Join("stderr"));
    ASSERT_EQ(Run(common + " --out '" + dir.Join("loaded") + "' --library '" +
                  dir.Join("lib/libqen_wyx.so") + "'"),
              0)
        << ReadFile(dir.Join("stderr"));
    ASSERT_EQ(Run(common + " --record --out '" + dir.Join("loaded-record") + "' --library '" +
                  dir.Join("lib/libqen_wyx.so") + "'"),
              0)
        << ReadFile(dir.Join("stderr"));
    std::string linked = ReadFile(dir.Join("linked/sample_daily.csv"));
    // A floor on the size, so that three empty or cut-off files cannot pass as equal.
    EXPECT_GT(linked.size(), 100000u);
    EXPECT_EQ(ReadFile(dir.Join("loaded/sample_daily.csv")), linked);
    EXPECT_EQ(ReadFile(dir.Join("loaded-record/sample_daily.csv")), linked);
    // The library kept its settings and logs in the user's state folder, none beside the tool.
    EXPECT_TRUE(fs::exists(dir.Join("home/.local/state/qen-wyx/wyx.ini")));
    EXPECT_TRUE(fs::is_directory(dir.Join("home/.local/state/qen-wyx/logs")));
    // The one entry allowed in bin is the tool itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Join("bin")), fs::directory_iterator()), 1);
    // The tool says where the log went, and it went there.
    const std::string said = ReadFile(dir.Join("stdout"));
    const std::string prefix = "log: " + dir.Join("home/.local/state/qen-wyx/logs/");
    const std::size_t at = said.find(prefix);
    ASSERT_NE(at, std::string::npos) << said;
    // Skips the five characters of "log: " and stops before the line end, which leaves the bare
    // path.
    const std::string log = said.substr(at + 5, said.find('\n', at) - at - 5);
    EXPECT_NE(ReadFile(log).find("Starting WYX Trend"), std::string::npos) << log;
}

TEST_F(InstalledToolTest, ALibraryWithoutTheEntriesIsRefused) {
    std::string notOurs = dir.Join("lib/libother.so");
    fs::copy_file(WYX_SHARED_LIBRARY, notOurs);
    // Cuts the copy to 100 bytes, too few to load as a shared library; the installed one stays
    // whole.
    fs::resize_file(notOurs, 100);
    // Status 1 is a run that failed; a malformed command line gives 2, as the last test of this
    // fixture shows.
    EXPECT_EQ(Run("replay '" + sample + "' --out '" + dir.Join("out") + "' --library '" + notOurs + "'"), 1);
    EXPECT_NE(ReadFile(dir.Join("stderr")).find("libother.so"), std::string::npos);
    // The library must be refused before output is prepared, so no empty results folder is left
    // behind.
    EXPECT_FALSE(fs::exists(dir.Join("out")));
}

TEST_F(InstalledToolTest, AFullDiskFailsTheRunWithTheSystemsReason) {
    // Writes to /dev/full fail as on a disk without space. The command is built here because Run
    // sends standard output to a file of its own.
    std::string command = "'" + dir.Join("bin/wyx") + "' replay '" + sample +
                          "' --record -o - > /dev/full 2> '" + dir.Join("stderr") + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadFile(dir.Join("stderr")).find("No space left on device"), std::string::npos)
        << ReadFile(dir.Join("stderr"));
}

TEST_F(InstalledToolTest, VersionAndMalformedCommandLines) {
    EXPECT_EQ(Run("--version"), 0);
    // rfind with position 0 looks only at the start of the text, so 0 means that the output begins
    // with "wyx ".
    EXPECT_EQ(ReadFile(dir.Join("stdout")).rfind("wyx ", 0), 0u) << ReadFile(dir.Join("stdout"));
    for (const char* arguments : {"replay --last -1", "replay --reload-at -1", "replay --bogus"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(Run(arguments), 2);
        // Keeps the answer to a bad argument short: a few lines about the mistake, not pages of
        // help.
        EXPECT_LT(ReadFile(dir.Join("stderr")).size(), 400u) << ReadFile(dir.Join("stderr"));
    }
}

TEST(BundledSamplesTest, TheGeneratorMakesTheSamplesInTheRepository) {
    TempDir dir;
    std::string command = std::string("'") + WYX_SAMPLE_GENERATOR + "' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* name : {"sample_daily.csv", "sample_ticks.csv"}) {
        std::string made = ReadFile(dir.Join(name));
        // Checked first, since a sample that is empty on both sides would compare as equal.
        EXPECT_FALSE(made.empty()) << name;
        // Compares inside EXPECT_TRUE so that a mismatch prints the hint below and not both files
        // in full.
        EXPECT_TRUE(made == ReadFile(std::string(WYX_DATA_DIR) + "/" + name))
            << name << " differs from what the generator makes; run wyx_samples data";
    }
}

}  // namespace
