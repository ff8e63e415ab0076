#include "entry/embedding.h"

#include <cstring>
#include <string>

#include "config/settings.h"
#include "log/log.h"
#include "platform/platform.h"

namespace embedding {
namespace {

std::string gHomeFolder;  // what QEN_WYX_HOME reads as: the folder in force; empty for none
bool gFolderChosen = false;

// Without a home folder: every setting reads as its default, nothing is written or created.
int NoProfileWrite(const char*, const char*, const char*, const char*) { return 1; }
platform::File* NoFile(const char*, bool) { return nullptr; }
// As if the folder were there: with no file opened in it, nothing is made.
int NoFolder(const char*) { return 0; }
int NoRegistryKey(const char*, const char*, platform::RegKey**) { return 1; }
int NoRegistryKeyToRead(const char*, platform::RegKey**) { return 1; }

// QEN_WYX_HOME names the chosen home folder; other variables as the process has them.
int FolderVariable(const char* name, char* out, int size) {
    if (std::strcmp(name, "QEN_WYX_HOME") != 0) {
        return platform::DefaultOps().environmentVariable(name, out, size);
    }
    if (out == nullptr || size <= 0 || static_cast<int>(gHomeFolder.size()) >= size) return 0;
    std::memcpy(out, gHomeFolder.c_str(), gHomeFolder.size() + 1);
    return static_cast<int>(gHomeFolder.size());
}

void SetFileOperations(bool withFiles) {
    platform::Operations& ops = platform::Ops();
    const platform::Operations& defaults = platform::DefaultOps();
    ops.profileRead = withFiles ? defaults.profileRead : platform::ProfileReadDefault;
    ops.profileWrite = withFiles ? defaults.profileWrite : NoProfileWrite;
    ops.openFile = withFiles ? defaults.openFile : NoFile;
    ops.makeFolder = withFiles ? defaults.makeFolder : NoFolder;
    ops.regCreateKey = withFiles ? defaults.regCreateKey : NoRegistryKey;
    ops.regOpenKeyRead = withFiles ? defaults.regOpenKeyRead : NoRegistryKeyToRead;
    ops.environmentVariable = FolderVariable;
}

}  // namespace

void InstallEmbedding() {
    SetFileOperations(false);
    gFolderChosen = false;
    UseHomeFolder("");
}

void UseHomeFolder(const std::string& folder) {
    if (gFolderChosen && folder == gHomeFolder) return;
    ResetLogWriter();
    ResetSettingsCaches();
    gHomeFolder = folder;
    gFolderChosen = true;
    SetFileOperations(!folder.empty());
    // Without files the log writer is started at once (it finds no file to open), so that a
    // failure logged later only reads the writer's state.
    if (folder.empty()) LogWrite("*FLUSH", "", 0);
}

bool NoFilesInForce() { return gFolderChosen && gHomeFolder.empty(); }

}  // namespace embedding
