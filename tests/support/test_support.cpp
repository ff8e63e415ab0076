/*
 * Puts fakes between the library under test and the machine it runs on, and checks the logs that
 * come out. The fakes are plain functions hung into the platform's table of operations; they
 * answer from two file-wide variables, so all instances of a fake share one state. A host is built
 * in layers, with the table saved first, then the fakes installed, then the caches reset, so that
 * the library asks again and gets the fake answers. The log checks work on text already read and
 * return an empty string for a good log, otherwise the first fault found.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

#include "config/settings.h"
#include "log/log.h"

namespace testing_support {

namespace {
std::string gFakeExePath;
std::map<std::string, std::string> gFakeVariables;

// Answers with the length without the terminator. -1 stands both for a variable that was not set
// and for one that does not fit: a value of 4 characters needs a size of 5.
int FakeVariable(const char* name, char* out, int size) {
    const auto found = gFakeVariables.find(name);
    if (found == gFakeVariables.end() || static_cast<int>(found->second.size()) >= size) return -1;
    std::memcpy(out, found->second.c_str(), found->second.size() + 1);
    return static_cast<int>(found->second.size());
}

// The size is checked first so that a buffer of no bytes is not written to.
int NoLocalAppDataFolder(char* out, int size) {
    if (size > 0) out[0] = '\0';
    return 0;
}

// Failure is 0 here, not -1 as in FakeVariable, and out is then left as it was.
int FakeExecutablePath(char* out, int size) {
    if (static_cast<int>(gFakeExePath.size()) >= size) return 0;
    std::memcpy(out, gFakeExePath.c_str(), gFakeExePath.size() + 1);
    return static_cast<int>(gFakeExePath.size());
}
}  // namespace

#ifdef _WIN32
// Windows has no mkdtemp: random names until one names a folder that did not exist before.
// The path is given as the library gives a program's folder there (slashes, the directory in lower
// case, which names the same folder), so that tests compare paths alike on both platforms.
TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().generic_string();
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Lowering starts after the drive's colon, so C:/Users/Me becomes C:/users/me. Without a
    // colon, npos + 1 wraps to 0 and the whole path is lowered.
    for (std::size_t i = base.find(':') + 1; i < base.size(); ++i) {
        if (base[i] >= 'A' && base[i] <= 'Z') base[i] = static_cast<char>(base[i] - 'A' + 'a');
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto folder = base + "/qen-test-" + std::to_string(random()) + "-" + std::to_string(random());
        // False means that the folder was there already, so another name is tried; other failures
        // throw from here.
        if (std::filesystem::create_directory(folder)) {
            path_ = folder;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}
#else
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qen-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X in place, so it needs the string's own
    // writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
#endif

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken the folder's write permission away, and then its entries could not be
    // removed. Both calls report through an error code because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

// The map is shared, so starting an environment also drops what an earlier one had set.
FakeEnvironment::FakeEnvironment() : operation_(&platform::Operations::environmentVariable, FakeVariable) {
    gFakeVariables.clear();
}

FakeEnvironment::~FakeEnvironment() { gFakeVariables.clear(); }

void FakeEnvironment::Set(const std::string& name, const std::string& value) { gFakeVariables[name] = value; }

BesideExecutable::BesideExecutable()
    : rule_(&platform::Operations::settingsBesideExecutable, true),
      noLocalFolder_(&platform::Operations::localAppDataFolder, NoLocalAppDataFolder) {}

// saved_ is declared before rule_, so it copies the table before any of this host's fakes are in
// it. The caches are reset last, once the path and the entry are in place.
FakeHost::FakeHost(const std::string& folder, const std::string& exeName)
    : folder_(folder), exeName_(exeName), saved_(platform::Ops()) {
    gFakeExePath = folder + "/" + exeName;
    platform::Ops().executablePath = FakeExecutablePath;
    ResetProcessCaches();
}

FakeHost::~FakeHost() {
    // Without this reset the next test would go on with this host's folder. rule_ is undone only
    // after this body.
    ResetProcessCaches();
    platform::Ops().executablePath = saved_.executablePath;
}

void ResetProcessCaches() {
    ResetLogWriter();
    ResetSettingsCaches();
}

std::string FakeHost::IniPath() const { return folder_ + "/" + exeName_ + ".ini"; }

// Binary mode keeps the \r\n that the log checks look for.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// The members depend on their order: the folder must exist before the host that points into it,
// and it is removed after the host is gone.
DayLog::DayLog() : host_(dir_.path()), clock_({2019, 1, 11, 15, 30, 0, 0}, 1547220600) {}

std::vector<std::string> DayLog::Messages(const std::string& channel) const {
    std::vector<std::string> texts;
    std::istringstream lines(ReadFile(dir_.Join("logs/20190111/QEN_WYX.log")));
    for (std::string line; std::getline(lines, line);) {
        // getline splits at \n only, so the \r of each line end is still there.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string column = line.substr(0, 16);
        // Takes the padding off the 16 character column. A column of blanks only gives npos + 1,
        // which is 0, and is erased whole.
        column.erase(column.find_last_not_of(' ') + 1);
        if (column != channel || line.size() <= 17) continue;
        const std::string rest = line.substr(17);  // time stamp and mark up to '|', then text
        texts.push_back(rest.substr(rest.find('|') + 1));
    }
    return texts;
}

std::string EmptiedLogFault(const std::string& log, const char* const channels[2], int lines,
                            const int firstKept[2], int inits) {
    // next holds the line number due on each channel; a negative one is still open.
    int next[2] = {firstKept[0], firstKept[1]};
    int initLines = 0;
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t end = log.find("\r\n", at);
        if (end == std::string::npos) return "unterminated line at byte " + std::to_string(at);
        const std::string line = log.substr(at, end - at);
        at = end + 2;
        if (line.rfind("INIT", 0) == 0) {
            ++initLines;
            continue;
        }
        // Whatever does not begin with the first channel is judged as the second's, so a foreign
        // line fails the comparison below. The first name must not be a prefix of the second.
        const int id = line.rfind(channels[0], 0) == 0 ? 0 : 1;
        if (next[id] < 0 && line.size() >= 5) next[id] = std::atoi(line.c_str() + line.size() - 5);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%-16s|14:03:07.125a|line %05d", channels[id],
                      next[id]);
        if (line != expected) return "line \"" + line + "\" where \"" + expected + "\" was due";
        ++next[id];
    }
    if (inits >= 0 ? initLines != inits : initLines < 1) return std::to_string(initLines) + " INIT lines";
    for (int id = 0; id < 2; ++id) {
        // next is one past the last line seen, so it equals lines when the writer finished. Only a
        // channel with an open start may have no lines at all.
        if (next[id] != lines && !(firstKept[id] < 0 && next[id] < 0)) {
            return std::string(channels[id]) + " ends before line " + std::to_string(next[id]);
        }
    }
    return "";
}

std::string TwoWriterLogFault(const std::string& log, const char* const channels[2], int lines) {
    const int fromTheFirst[2] = {0, 0};
    return EmptiedLogFault(log, channels, lines, fromTheFirst, 2);
}

// Reads the real environment, not the seam, so a FakeEnvironment does not hide the variable. Text
// that is not a number gives seed 0.
std::uint32_t TestSeed() {
    const char* fixed = std::getenv("QEN_TEST_SEED");
    return fixed != nullptr ? static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10))
                            : std::random_device{}();
}

}  // namespace testing_support
