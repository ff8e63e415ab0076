// The log writer: one file per day below the home folder, one line per message.
//
// Channels that begin with "*" and match "*OPENLOG", "*FLUSH" or "*CLOSE" (any letter case)
// are commands to the writer. No failure of the writer reaches its callers.
#pragma once

#include "platform/compiler.h"

class CTxt;

// Formats the message (into 10,000 bytes) and hands it to LogWrite. Returns 0 or less when it
// formatted to nothing (nothing written), else LogWrite's result. Callers ignore it.
int LogTrace(const char* channel, int level, const char* format, ...) QEN_PRINTF(3, 4);
// The writer proper: a command, or a line on channel (may be null) at level.
// Returns 0 for a line, "*FLUSH" and "*CLOSE"; "*OPENLOG" gives 1 opened, -1 already open,
// -2 the open failed.
int LogWrite(const char* channel, const char* text, int level);
// The path of today's log file below the home folder, as the writer opens it at its first line.
// Returns its length, or -1 with path empty when there is no home folder.
int GetLogPath(CTxt& path);
// Turns every backslash into a slash, then removes all slashes at the end.
void NormalizeFolder(CTxt& folder);

// Puts the writer back into its state at load (closing any open file). For tests.
void ResetLogWriter();
