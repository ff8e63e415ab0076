// The settings file and the library's home folder.
//
// The home folder holds the settings file (named after the host program) and the logs. It is
// the folder named by the environment variable QEN_WYX_HOME when that is set; otherwise, where
// the platform keeps them beside the host program (Windows), the program's folder; else
// (Linux) $XDG_STATE_HOME/qen-wyx, or ~/.local/state/qen-wyx when XDG_STATE_HOME is unset or not
// an absolute path. Beside the executable, when the program's folder cannot be written (a
// read-only program folder) or its path is too long or not in the system's code page, the
// library's folder below the user's local application data folder (%LOCALAPPDATA%\qen-wyx)
// takes its place where the platform has one; a settings file beside the program is then still
// read, and never rewritten. A home folder that is not the program's folder is created on first
// use.
//
// The typed readers write the default or the canonical text back, so the file lists every
// setting the library has asked for. A null path stands for the settings file (GetIniPath).
// When there is no home folder, there is no settings file: reads give their
// defaults and writes fail, so that nothing is ever written into a folder the library guessed.
#pragma once

class CTxt;

// Room for GetHomeFolder's and GetProgramFolder's output.
constexpr int kFolderCapacity = 260;
// Room for GetIniPath's output.
constexpr int kIniPathCapacity = 1024;

// Copies the home folder (cached per process) into out (at least kFolderCapacity bytes):
// beside the executable, the program's folder. Returns its length, or -1 with out empty when
// there is none: the executable's path cannot be had or names no folder, or neither
// XDG_STATE_HOME nor HOME gives a state folder, or the folder would not fit.
int GetHomeFolder(char* out);
// Copies the program's folder, the drive and directory of the host program's executable, into
// out (at least kFolderCapacity bytes), wherever the home folder lies. Returns its length, or -1 with out
// empty when the executable's path cannot be had or names no folder.
int GetProgramFolder(char* out);
// Copies the settings file's path (cached per process) into out (kIniPathCapacity bytes).
// Returns its length, or -1 with out empty when there is no home folder.
int GetIniPath(char* out);
// The key's text (or def) into out of size bytes, at most size - 1 characters. Returns the
// characters placed. A path that names anything but a regular file (a pipe, a device, a
// folder), or a file over MaxSettingsBytes, is not read: def is the answer.
int ReadIniString(const char* section, const char* key, const char* def, char* out, int size,
                  const char* path);
// Writes the key's text. Non-zero on success; callers ignore it. Never replaces what it may not
// read.
int WriteIniString(const char* section, const char* key, const char* value, const char* path);
// The key's leading decimal number (def when missing, 0 when it has no digits, saturated at the
// 32-bit limits), written back in canonical "%d" form when it is not already so.
int ReadIniInt(const char* section, const char* key, int def, const char* path);
// 1 when the key reads "YES" in any letter case (def 0 or 1 when missing), written back as
// "YES" or "NO" when not already so; else 0.
int ReadIniFlag(const char* section, const char* key, int def, const char* path);

// The largest settings file that is read, in bytes.
long long MaxSettingsBytes();
// The size of the first settings file that was refused for its size, once per process: 0 when
// there was none or it was taken before.
long long TakeOversizedSettingsNotice();

// The lines the log opens with when the home folder is not where the rules would put it: the
// program's folder cannot be written (the settings and logs then go to the library's folder
// below the user's local application data folder, and a settings file beside the program is
// read there but not rewritten), its path is too long or cannot be named in the system's code
// page, or QEN_WYX_HOME cannot be named. Returns the text's length, 0 (empty) when there is
// nothing to tell.
int DescribeHomeFolder(CTxt& out);

// Forgets the cached home folder and settings path (tests run several hosts in one process).
void ResetSettingsCaches();
