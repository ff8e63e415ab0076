// Two processes sharing one day's log file on Windows: the file is opened shared and for
// appending only, so the system puts every line at the end of the file as it stands, and no
// line of one process cuts into a line of the other, also when one of them empties the file.
// The program starts two copies of itself as the writers (--writer FOLDER CHANNEL). Also: a
// log path that names no file on a disk is refused.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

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

// One writer: its host program in folder, every line on channel.
int RunWriter(const std::string& folder, const char* channel) {
    FakeHost host(folder);
    seam_kit::FixedClock clock({2024, 3, 5, 14, 3, 7, 125}, 1709647387);
    ScopedOperation quick(&platform::Operations::commitFile, NoCommit);
    for (int i = 0; i < kLines; ++i) LogTrace(channel, 1, "line %05d", i);
    LogTrace("*CLOSE", 0, "done");
    return 0;
}

std::string ProgramPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

HANDLE StartWriter(const std::string& folder, const char* channel) {
    std::string command = "\"" + ProgramPath() + "\" --writer \"" + folder + "\" " + channel;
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
    ASSERT_EQ(WaitForMultipleObjects(2, writers, TRUE, 120000), WAIT_OBJECT_0);
    for (HANDLE writer : writers) {
        DWORD status = 1;
        EXPECT_TRUE(GetExitCodeProcess(writer, &status));
        EXPECT_EQ(status, 0u);
        CloseHandle(writer);
    }

    const std::string log = ReadFile(dir.Join("logs/20240305/QEN_WYX.log"));
    EXPECT_EQ(testing_support::TwoWriterLogFault(log, kChannels, kLines), "");
}

// With "LogFileAppend" off each writer empties the file as it starts: the lines written before
// the last start are gone, all later ones are whole and none is written over another.
TEST(SharedLog, TwoProcessesEmptyingTheFileNeverWriteOverEachOther) {
    TempDir dir;
    WriteFile(dir.Join("Host64.ini"),
              "[RELEASE]\r\nWriteLog=YES\r\n[SYS]\r\nLogFileAppend=NO\r\nLogShowTime=YES\r\n"
              "LogFileFlushOnEach=NO\r\n");
    HANDLE writers[2];
    for (int id = 0; id < 2; ++id) {
        writers[id] = StartWriter(dir.path(), kChannels[id]);
        ASSERT_NE(writers[id], nullptr) << "CreateProcessA failed: " << GetLastError();
        if (id == 0) Sleep(200);  // the first is well under way when the second empties the file
    }
    ASSERT_EQ(WaitForMultipleObjects(2, writers, TRUE, 120000), WAIT_OBJECT_0);
    for (HANDLE writer : writers) CloseHandle(writer);

    // Only whole lines, each writer's in order from some line on to its last.
    const std::string log = ReadFile(dir.Join("logs/20240305/QEN_WYX.log"));
    const int fromAnyLine[2] = {-1, -1};
    EXPECT_EQ(testing_support::EmptiedLogFault(log, kChannels, kLines, fromAnyLine, -1), "");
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
    if (argc == 4 && std::strcmp(argv[1], "--writer") == 0) return RunWriter(argv[2], argv[3]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
