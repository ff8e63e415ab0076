// Where the package's library core keeps its files, and how many heap blocks it holds.
//
// The package is the host here: it chooses the home folder, that of the settings file and the
// logs (or no files at all), through the platform seam; never the program's folder, which is
// the interpreter's.
#pragma once

#include <string>

// Installs the package's operations: counted heap and text blocks, and no files.
void InstallPackagePlatform();
// Empty folder: no home folder, so no settings file, no log, no data folder (the settings read
// as their defaults). Otherwise folder is the home folder: the settings file and the daily logs
// go below it, and it is created when missing. A change of folder takes effect at once.
void UseFilesOf(const std::string& folder);
// Blocks the core holds right now from its heap and its text allocator.
long LiveBlocks();
