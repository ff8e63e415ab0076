#include "log/log.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "config/settings.h"
#include "platform/platform.h"
#include "text/make_path.h"
#include "text/txt.h"

namespace {

constexpr int kMessageBufferSize = 10000;
constexpr int kMaxMessageLength = kMessageBufferSize - 1;
constexpr int kMaxOpenPathLength = 999;
constexpr int kChannelWidth = 16;
// A commit follows when more lines than this stand uncommitted ...
constexpr int kMaxUncommittedLines = 20;
// ... or when more seconds than this have passed since the last commit.
constexpr long long kMaxUncommittedSeconds = 10;

constexpr const char* kBaseName = "QEN_WYX";

// The writer's process-wide state; as at load until the first message arrives.
struct WriterState {
    bool started = false;
    platform::File* file = nullptr;
    char openPath[kMaxOpenPathLength + 1] = "";
    int linesSinceFlush = 0;
    std::int32_t lastFlushTime = 0;  // 0: the flush-on-each setting is to be read again
    bool flushOnEach = false;
    int showTime = -1;  // -1 until "LogShowTime" is read

    // The file stays open until the library goes away: unloading it commits and closes the
    // file, so that neither the handle nor its lines are lost with the library.
    ~WriterState() { Close(); }

    // Commits and closes the file, if one is open.
    void Close() {
        if (file == nullptr) return;
        platform::Ops().commitFile(file);
        platform::Ops().closeFile(file);
        file = nullptr;
    }
};
WriterState gWriter;

std::int32_t Now() { return static_cast<std::int32_t>(platform::Ops().secondsSince1970()); }

void CommitBatch(std::int32_t now) {
    platform::Ops().commitFile(gWriter.file);
    gWriter.linesSinceFlush = 0;
    gWriter.lastFlushTime = now;
}

// The character after the time stamp: blank for level 0 or below, "a" for 1, "b" for 2, ...
char LevelMark(int level) {
    if (level <= 0) return ' ';
    return static_cast<char>(static_cast<unsigned char>(96u + static_cast<unsigned>(level)));
}

void WriteLineOrThrow(const char* channel, const char* text, int level) {
    CTxt message(text);
    ReplaceEvery(message, '\r', '+');
    ReplaceEvery(message, '\n', '+');
    const char mark = LevelMark(level);
    platform::LocalTime time{};
    platform::Ops().localTime(&time);
    if (gWriter.showTime == -1) gWriter.showTime = ReadIniFlag("SYS", "LogShowTime", 1, nullptr);

    CTxt stamp("");
    if (gWriter.showTime == 1) {
        stamp.Format("%02d:%02d:%02d.%03d%c|", time.hour, time.minute, time.second,
                     time.millisecond, mark);
    }
    CTxt line;
    if (channel != nullptr) {
        line.Format("%-*.*s|%s%s\r\n", kChannelWidth, kChannelWidth, channel, stamp.Str(),
                    message.Str());
    } else {
        line.Format("%s%s\r\n", stamp.Str(), message.Str());
    }
    // One unbuffered write per line, so that processes sharing the file never mix lines.
    platform::Ops().writeFile(gWriter.file, line.Str(), static_cast<std::size_t>(line.GetLength()));
    ++gWriter.linesSinceFlush;

    const std::int32_t now = Now();
    if (gWriter.lastFlushTime <= 0) {
        gWriter.flushOnEach = ReadIniFlag("SYS", "LogFileFlushOnEach", 0, nullptr) == 1;
        gWriter.lastFlushTime = now;
    }
    const long long sinceCommit = static_cast<long long>(now) - gWriter.lastFlushTime;
    if (gWriter.flushOnEach || sinceCommit > kMaxUncommittedSeconds ||
        gWriter.linesSinceFlush > kMaxUncommittedLines) {
        CommitBatch(now);
    }
}

// Writes one line to the open file; a message that arrives without a file is dropped. A
// settings file that was too large to read is told once, in the line after.
int WriteLine(const char* channel, const char* text, int level) {
    if (gWriter.file == nullptr) return 0;
    try {
        WriteLineOrThrow(channel, text, level);
        if (const long long bytes = TakeOversizedSettingsNotice(); bytes > 0) {
            char iniPath[kIniPathCapacity];
            GetIniPath(iniPath);
            CTxt notice;
            notice.Format("Settings file %s not read: %lld bytes, over %lld; defaults used", iniPath, bytes,
                          MaxSettingsBytes());
            WriteLineOrThrow("WYX", notice.Str(), 2);
        }
    } catch (const std::bad_alloc&) {
        // No room to build the line: it is lost, the writer goes on.
    }
    return 0;
}

int OpenLog(const char* path, int level) {
    int result = 1;
    gWriter.linesSinceFlush = 0;
    gWriter.lastFlushTime = 0;
    if (gWriter.file != nullptr) {
        result = -1;
    } else if (std::strlen(path) > static_cast<std::size_t>(kMaxOpenPathLength)) {
        result = -2;
    } else {
        gWriter.file = platform::Ops().openFile(path, level != 1);
        if (gWriter.file == nullptr) {
            result = -2;
        } else {
            std::memcpy(gWriter.openPath, path, std::strlen(path) + 1);
            try {
                CTxt opening;
                opening.Format("====== Opening %s ======", gWriter.openPath);
                WriteLine("INIT", opening.Str(), 0);
            } catch (const std::bad_alloc&) {
                // The file is open all the same.
            }
            // The opening line has read the flush-on-each setting; this commit starts the batch.
            CommitBatch(gWriter.lastFlushTime);
        }
    }
    return result;
}

int Dispatch(const char* channel, const char* text, int level) {
    if (channel != nullptr && channel[0] == '*') {
        if (CompareText(channel, "*OPENLOG") == 0) return OpenLog(text, level);
        if (CompareText(channel, "*FLUSH") == 0) {
            if (gWriter.file != nullptr) platform::Ops().commitFile(gWriter.file);
            return 0;
        }
        if (CompareText(channel, "*CLOSE") == 0) {
            gWriter.Close();
            return 0;
        }
    }
    return WriteLine(channel, text, level);
}

// The opening steps of the first call: the day's file below the home folder, unless logging
// is off. A home folder that cannot be found leaves logging off as well.
void StartWriter() {
    gWriter.started = true;
    if (ReadIniFlag("RELEASE", "WriteLog", 1, nullptr) != 1) return;
    CTxt path;
    if (GetLogPath(path) < 0) return;
    MakePath(path.Str(), 1);
    const bool append = ReadIniFlag("SYS", "LogFileAppend", 1, nullptr) == 1;
    if (Dispatch("*OPENLOG", path.Str(), append ? 0 : 1) != 1) return;
    // Right below the opening line: why the files are not beside the program, where they are.
    CTxt detour;
    if (DescribeHomeFolder(detour) > 0) WriteLine("WYX", detour.Str(), 1);
}

}  // namespace

int GetLogPath(CTxt& path) {
    platform::LocalTime today{};
    platform::Ops().localTime(&today);
    char homeFolder[kFolderCapacity];
    if (GetHomeFolder(homeFolder) < 0) {
        path.Free();
        return -1;
    }
    CTxt folder(homeFolder);
    NormalizeFolder(folder);
    path.Format("%s/logs/%04d%02d%02d/%s.log", folder.Str(), today.year, today.month, today.day,
                kBaseName);
    return path.GetLength();
}

int LogTrace(const char* channel, int level, const char* format, ...) {
    if (format == nullptr) return 0;
    char message[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    const int needed = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (needed <= 0) return needed;
    if (message[0] == '\0') return 0;
    try {
        if (needed > kMaxMessageLength) {
            platform::Ops().messageBox(message, "LOGTRACE Buffer overrun!");
        }
        return LogWrite(channel, message, level);
    } catch (...) {
        return 0;
    }
}

int LogWrite(const char* channel, const char* text, int level) {
    if (text == nullptr) text = "";
    try {
        if (!gWriter.started) StartWriter();
        return Dispatch(channel, text, level);
    } catch (...) {
        // No failure of the writer reaches its callers.
        return 0;
    }
}

void NormalizeFolder(CTxt& folder) {
    if (folder.characters == nullptr) return;
    BackslashesToSlashes(folder);
    while (EndsWithSeparator(folder.characters, folder.length) && folder.characters[folder.length - 1] == '/') {
        --folder.length;
    }
    folder.characters[folder.length] = '\0';
}

void ResetLogWriter() {
    if (gWriter.file != nullptr) platform::Ops().closeFile(gWriter.file);
    gWriter = WriterState{};
}
