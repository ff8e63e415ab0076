// Two processes sharing one day's log file on Windows: the file is opened shared and for
// appending only, so the system puts every line at the end of the file as it stands, and no
// line of one process cuts into a line of the other, also when one of them empties the file.
// The program starts copies of itself as the writers (--writer FOLDER CHANNEL [ROLE MEETING])
// and as a process that keeps the writers' lock (--hold FILE EVENT SECONDS). Also: a log path
// that names no file on a disk is refused.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"
#include "support/test_support.h"

namespace {

using testing_support::FakeHost;
using testing_support::ReadFile;
using testing_support::ScopedOperation;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr int kLines = 5000;
const char* const kChannels[2] = {"FIRST", "SECOND"};

int NoCommit(platform::File*) { return 0; }

// Where two writers meet: events named after the meeting, made by the test beforehand.
HANDLE MeetingEvent(const std::string& meeting, const char* what) {
    return OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, (meeting + "_" + what).c_str());
}

// Both writers of a meeting wait for each other: the first when half its lines are written,
// the second before its first line. The first then waits once more before its last line, until
// the second has emptied the file and written its first line. So the second empties the file
// while the first is in the middle of its lines, and the first writes after the emptying.
class Meeting {
public:
    Meeting(const std::string& meeting, bool first)
        : first_(first), half_(MeetingEvent(meeting, "half")), started_(MeetingEvent(meeting, "started")),
          emptied_(MeetingEvent(meeting, "emptied")) {}
    ~Meeting() {
        for (HANDLE event : {half_, started_, emptied_}) {
            if (event != nullptr) CloseHandle(event);
        }
    }
    Meeting(const Meeting&) = delete;
    Meeting& operator=(const Meeting&) = delete;

    bool ready() const { return half_ != nullptr && started_ != nullptr && emptied_ != nullptr; }
    // Before line i; false when the other writer did not come within a minute.
    bool BeforeLine(int i) {
        if (first_ && i == kLines / 2) return SetEvent(half_) && Await(started_);
        if (first_ && i == kLines - 1) return Await(emptied_);
        if (!first_ && i == 0) return SetEvent(started_) && Await(half_);
        return true;
    }
    void AfterLine(int i) {
        if (!first_ && i == 0) SetEvent(emptied_);
    }

private:
    static bool Await(HANDLE event) { return WaitForSingleObject(event, 60000) == WAIT_OBJECT_0; }

    bool first_;
    HANDLE half_;
    HANDLE started_;
    HANDLE emptied_;
};

// One writer: its host program in folder, every line on channel; with a meeting, in its role.
int RunWriter(const std::string& folder, const char* channel, const char* role, const char* meetingName) {
    FakeHost host(folder);
    seam_kit::FixedClock clock({2024, 3, 5, 14, 3, 7, 125}, 1709647387);
    ScopedOperation quick(&platform::Operations::commitFile, NoCommit);
    std::optional<Meeting> meeting;
    if (role != nullptr) {
        meeting.emplace(meetingName, std::strcmp(role, "first") == 0);
        if (!meeting->ready()) return 2;
    }
    for (int i = 0; i < kLines; ++i) {
        if (meeting && !meeting->BeforeLine(i)) return 3;
        LogTrace(channel, 1, "line %05d", i);
        if (meeting) meeting->AfterLine(i);
    }
    LogTrace("*CLOSE", 0, "done");
    return 0;
}

// The writers' lock as the log writer takes it: byte 2^63 - 2 of the file.
OVERLAPPED LockByte() {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    return at;
}

// A process that takes the writers' lock on file, tells so through the event and keeps the
// lock for seconds, as a writer that hangs while it holds it would.
int RunHolder(const char* path, const char* eventName, int seconds) {
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    OVERLAPPED at = LockByte();
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) return 3;
    HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName);
    if (held == nullptr || !SetEvent(held)) return 4;
    Sleep(static_cast<DWORD>(seconds) * 1000);
    return 0;  // the lock ends with the process
}

std::string ProgramPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

// Starts a copy of this program with the given arguments; null when it cannot be started.
HANDLE StartCopy(const std::string& arguments) {
    std::string command = "\"" + ProgramPath() + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

HANDLE StartWriter(const std::string& folder, const char* channel, const std::string& role = "") {
    return StartCopy("--writer \"" + folder + "\" " + channel + (role.empty() ? "" : " " + role));
}

// Waits for both writers and checks that each ended well.
void AwaitWriters(HANDLE (&writers)[2]) {
    ASSERT_EQ(WaitForMultipleObjects(2, writers, TRUE, 120000), WAIT_OBJECT_0);
    for (HANDLE writer : writers) {
        DWORD status = 1;
        EXPECT_TRUE(GetExitCodeProcess(writer, &status));
        EXPECT_EQ(status, 0u);
        CloseHandle(writer);
    }
}

// A name of this process's own for what.
std::string OwnName(const char* what) {
    return "qen_wyx_" + std::to_string(GetCurrentProcessId()) + "_" + what;
}

// A named event, reset until set, closed at the end of the scope.
struct Event {
    std::string name;
    HANDLE handle;
    explicit Event(std::string eventName)
        : name(std::move(eventName)), handle(CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {}
    ~Event() {
        if (handle != nullptr) CloseHandle(handle);
    }
};

TEST(SharedLog, TwoProcessesAppendingLeaveOnlyWholeLines) {
    TempDir dir;
    // The settings are in place beforehand, so that neither writer rewrites the settings file.
    WriteFile(dir.Join("Host64.ini"),
              "[RELEASE]\r\nWriteLog=YES\r\n[SYS]\r\nLogFileAppend=YES\r\nLogShowTime=YES\r\n"
              "LogFileFlushOnEach=NO\r\n");
    HANDLE writers[2];
    for (int id = 0; id < 2; ++id) {
        writers[id] = StartWriter(dir.path(), kChannels[id]);
        ASSERT_NE(writers[id], nullptr) << "CreateProcessA failed: " << GetLastError();
    }
    AwaitWriters(writers);

    const std::string log = ReadFile(dir.Join("logs/20240305/QEN_WYX.log"));
    EXPECT_EQ(testing_support::TwoWriterLogFault(log, kChannels, kLines), "");
}

// With "LogFileAppend" off each writer empties the file as it starts. The writers meet (see
// Meeting): the second empties the file once the first has written half its lines, while the
// first goes on, and the first writes its last line only after that. The lines written before
// the emptying are gone, all later ones are whole and none is written over another.
TEST(SharedLog, TwoProcessesEmptyingTheFileNeverWriteOverEachOther) {
    TempDir dir;
    WriteFile(dir.Join("Host64.ini"),
              "[RELEASE]\r\nWriteLog=YES\r\n[SYS]\r\nLogFileAppend=NO\r\nLogShowTime=YES\r\n"
              "LogFileFlushOnEach=NO\r\n");
    const std::string meeting = OwnName("meeting");
    const Event half(meeting + "_half"), started(meeting + "_started"), emptied(meeting + "_emptied");
    ASSERT_TRUE(half.handle != nullptr && started.handle != nullptr && emptied.handle != nullptr);
    HANDLE writers[2];
    const char* const roles[2] = {"first", "second"};
    for (int id = 0; id < 2; ++id) {
        writers[id] = StartWriter(dir.path(), kChannels[id], std::string(roles[id]) + " " + meeting);
        ASSERT_NE(writers[id], nullptr) << "CreateProcessA failed: " << GetLastError();
    }
    AwaitWriters(writers);

    // Every line of the second writer, one INIT line (the second's), and the first's lines
    // from some line of its second half on to its last.
    const std::string log = ReadFile(dir.Join("logs/20240305/QEN_WYX.log"));
    const int fromTheEmptying[2] = {-1, 0};
    EXPECT_EQ(testing_support::EmptiedLogFault(log, kChannels, kLines, fromTheEmptying, 1), "");
    char line[64];
    std::snprintf(line, sizeof line, "%-16s|14:03:07.125a|line %05d\r\n", kChannels[0], kLines / 2 - 1);
    EXPECT_EQ(log.find(line), std::string::npos) << "a line from before the emptying is left";
    std::snprintf(line, sizeof line, "%-16s|14:03:07.125a|line %05d\r\n", kChannels[0], kLines - 1);
    EXPECT_NE(log.find(line), std::string::npos) << "the first writer's last line is lost";
}

// A process that keeps the writers' lock (one that hangs while it writes) holds up another
// writer's emptying and each of its lines by about a second, not for as long as it keeps the
// lock: the lines are then written without the lock, still whole.
TEST(SharedLog, AProcessKeepingTheLockHoldsUpOtherWritersForASecondAtMost) {
    TempDir dir;
    const std::string path = dir.Join("QEN_WYX.log");
    WriteFile(path, "an older line\r\n");
    const Event held(OwnName("held"));
    ASSERT_NE(held.handle, nullptr);
    constexpr int kHoldSeconds = 8;
    HANDLE holder = StartCopy("--hold \"" + path + "\" " + held.name + " " + std::to_string(kHoldSeconds));
    ASSERT_NE(holder, nullptr) << "CreateProcessA failed: " << GetLastError();
    ASSERT_EQ(WaitForSingleObject(held.handle, 60000), WAIT_OBJECT_0);

    const platform::Operations& ops = platform::DefaultOps();
    std::vector<ULONGLONG> waits;
    ULONGLONG began = GetTickCount64();
    platform::File* file = ops.openFile(path.c_str(), false);
    waits.push_back(GetTickCount64() - began);
    ASSERT_NE(file, nullptr);
    const std::string lines[] = {"first line\r\n", "second line\r\n", "third line\r\n"};
    for (const std::string& text : lines) {
        began = GetTickCount64();
        EXPECT_EQ(ops.writeFile(file, text.data(), text.size()), static_cast<long>(text.size()));
        waits.push_back(GetTickCount64() - began);
    }
    ops.closeFile(file);
    EXPECT_EQ(WaitForSingleObject(holder, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the lock was let go early";
    for (std::size_t i = 0; i < waits.size(); ++i) {
        EXPECT_GE(waits[i], 900u) << "call " << i << " did not wait for the lock";
        EXPECT_LT(waits[i], 2500u) << "call " << i << " waited for the lock too long";
    }
    EXPECT_EQ(WaitForSingleObject(holder, 60000), WAIT_OBJECT_0);
    DWORD status = 1;
    EXPECT_TRUE(GetExitCodeProcess(holder, &status));
    EXPECT_EQ(status, 0u);
    CloseHandle(holder);
    EXPECT_EQ(ReadFile(path), lines[0] + lines[1] + lines[2]);
}

// A pipe is no file on a disk: the log writer's open refuses it at once instead of writing
// into another program.
TEST(SharedLog, APipeIsRefusedAsALogFile) {
    const char* name = "\\\\.\\pipe\\qen_wyx_log_test";
    HANDLE server = CreateNamedPipeA(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                     nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(platform::DefaultOps().openFile(name, true), nullptr);
    EXPECT_EQ(platform::DefaultOps().openFile("NUL", false), nullptr);
    CloseHandle(server);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--writer") == 0) return RunWriter(argv[2], argv[3], nullptr, nullptr);
    if (argc == 6 && std::strcmp(argv[1], "--writer") == 0) return RunWriter(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 5 && std::strcmp(argv[1], "--hold") == 0) return RunHolder(argv[2], argv[3], std::atoi(argv[4]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
