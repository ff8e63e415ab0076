// The core embedded in another program's runtime: a language binding or a web page is the host.
//
// Such a host has no program folder of its own for the settings file and the logs (the program
// is the interpreter or the browser), so the embedder chooses a home folder for them, or none.
// Without one every setting reads as its default and nothing is written: no file, no folder, no
// registry value, no log line. With one, the settings file and the logs live there (as
// QEN_WYX_HOME would place them) through the platform's own file operations.
//
// The settings caches, the log writer and the table of operations are one per process, so the
// home folder in force is too. The functions below change that state: an embedder that calls
// the core from several threads serialises them with its calls.
#pragma once

#include <string>

namespace embedding {

// Puts the embedding's file, registry and environment operations into the table in force, with
// no home folder. The heap operations stay as they are (an embedder may count them).
void InstallEmbedding();

// Makes folder the home folder in force; empty for no files. A change of folder starts the
// settings path and the day's log afresh, as they belong to the folder they were found in.
// Nothing is done when folder is in force already.
void UseHomeFolder(const std::string& folder);

// True once a home folder was chosen and it is "no files": calls then reach no process-wide
// state but the log writer's, which reads as started.
bool NoFilesInForce();

}  // namespace embedding
