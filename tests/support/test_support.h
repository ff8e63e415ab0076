// Helpers shared by the test suites: temporary folders and a fake host program living in a
// temporary folder. The fakes of single seam operations are the seam kit's (support/seam_kit.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/seam_kit.h"
#include "platform/platform.h"

namespace testing_support {

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string Join(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// One entry of the seam's table replaced for the length of a scope (the seam kit's).
using seam_kit::ScopedOperation;

// The process environment as the library sees it through the seam, for the length of a scope:
// only the variables set here exist. Caches are the caller's business.
class FakeEnvironment {
public:
    FakeEnvironment();
    ~FakeEnvironment();
    FakeEnvironment(const FakeEnvironment&) = delete;
    FakeEnvironment& operator=(const FakeEnvironment&) = delete;
    void Set(const std::string& name, const std::string& value);

private:
    ScopedOperation<int (*)(const char*, char*, int)> operation_;
};

// Makes the library keep its settings and logs beside the host program's executable, whatever
// the platform's rule and the real environment, for the length of a scope; there is no local
// application data folder to take them when the program's folder cannot be written (a test of
// that folder fakes one after this).
class BesideExecutable {
public:
    BesideExecutable();

private:
    FakeEnvironment environment_;
    ScopedOperation<bool> rule_;
    ScopedOperation<int (*)(char*, int)> noLocalFolder_;
};

// Makes the library believe that its host program is <folder>/<exeName> and keeps its settings
// and logs beside it: the executable path is faked, the environment emptied, and the
// process-wide caches (home folder, settings path, log writer) are reset on entry and exit.
class FakeHost {
public:
    explicit FakeHost(const std::string& folder, const std::string& exeName = "Host64");
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;
    std::string IniPath() const;
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::string exeName_;
    platform::Operations saved_;
    BesideExecutable rule_;
};

// A fake host whose clock stands at 11 January 2019, 15:30, so that the library logs into
// logs/20190111/QEN_WYX.log below its folder; Messages reads that file back.
class DayLog {
public:
    DayLog();
    // Texts of the lines written on channel, oldest first, without channel, time and mark.
    std::vector<std::string> Messages(const std::string& channel) const;

private:
    TempDir dir_;
    FakeHost host_;
    seam_kit::FixedClock clock_;
};

// Checks the day's log of two writers that each opened it once and wrote lines "line 00000"
// up to lines - 1 on its channel (at 14:03:07.125, level a): empty when the file holds exactly
// those whole lines, each writer's in order, otherwise what is wrong with it.
std::string TwoWriterLogFault(const std::string& log, const char* const channels[2], int lines);
// The same check for writers whose earlier lines another writer's emptying took away: writer i's
// lines must run from firstKept[i] to lines - 1 (firstKept[i] -1: from any line, or none at
// all), and there must be inits INIT lines (-1: one or more).
std::string EmptiedLogFault(const std::string& log, const char* const channels[2], int lines,
                            const int firstKept[2], int inits);

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);

// Resets the library's process-wide caches: home folder, settings path, log writer.
void ResetProcessCaches();

// The seed of a random test: QEN_TEST_SEED when it is set, so that a failing run can be
// repeated, otherwise a fresh one.
std::uint32_t TestSeed();

}  // namespace testing_support
