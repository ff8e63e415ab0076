// Where the package's library core keeps its files, how many heap blocks it holds, and the lock
// over the core's process-wide state.
//
// The package is the host here: it chooses the home folder, that of the settings file and the
// logs (or no files at all), through the platform seam; never the program's folder, which is
// the interpreter's.
//
// The core's settings caches, its log writer and the file operations of the seam are one per
// process, so the home folder in force is too. Each series names its own folder (empty for no
// files) and makes its calls through a CoreHold, which puts that folder in force first:
//   - a call that may reach the process-wide state (the first call of a series reads its
//     settings and logs its start; a failure is logged; every call of a series with files) holds
//     the lock alone, with the series' folder in force;
//   - the other calls of a series without files (every call after a successful first one) share
//     the lock, with no files in force, and run in parallel with each other.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <string>

// Installs the package's operations: counted heap and text blocks, and no files.
void InstallPackagePlatform();
// Blocks the core holds right now from its heap and its text allocator.
long LiveBlocks();

// The lock over the core's process-wide state for a run of calls of one series.
class CoreHold {
public:
    // folder: the series' home folder; empty for no files.
    explicit CoreHold(const std::string& folder) : folder_(folder) {}
    CoreHold(const CoreHold&) = delete;
    CoreHold& operator=(const CoreHold&) = delete;

    // Before each call. quiet: the call reaches none of the process-wide state (only a call of
    // a series without files whose earlier calls succeeded is). Keeps the lock held since the
    // last call when it covers this one, except that a series without files gives up holding it
    // alone as soon as a quiet call comes, so that its first call does not hold up the others
    // for a whole run of calls.
    void Before(bool quiet);
    // Lets other series in (between runs of calls, before going back to the interpreter).
    void Release();

private:
    const std::string& folder_;
    std::unique_lock<std::shared_mutex> alone_;
    std::shared_lock<std::shared_mutex> shared_;
};
