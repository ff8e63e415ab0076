// The screener: the same replay on many files, each in a process of its own (the library keeps
// process-wide state), a few at a time, and one row per file with the last bar's reading.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "calls/callers.h"
#include "replay_session.h"

namespace wyx {

struct ScanOptions {
    std::vector<std::string> paths;  // files, or folders whose .csv and .txt files are scanned
    ReplayOptions replay;            // the options of every file's replay
    unsigned jobs = 0;               // files replayed at once; 0 for one per processor
    std::string format = "table";    // table, csv or json
    std::string sort = "file";       // file (as given), level (highest first) or symbol
};

// One file's row.
struct ScanRow {
    std::string file;
    bool ok = false;
    std::string error;     // why the file gave no reading
    std::string symbol;
    int date = 0;
    int time = 0;
    bool hasTime = false;
    bool produced = false;  // the last bar has a result
    float level = 0;
    float strength = 0;
    float runCount = 0;
    float direction = 0;
    std::string colour;
};

// Replays every file and prints the rows. Returns 0 when every file gave a reading (or a last
// bar without one), 1 when no file was found, 3 when any file failed.
int RunScanCommand(const ScanOptions& options, const EntryPoints& linked, std::ostream& out,
                   std::ostream& err);

// One file's replay in this process, as the screener runs it in a process of its own: every
// stage but the outputs, a file whose header has the columns of ticks read as ticks.
ReplayReport ReplayForScan(const std::string& file, const ReplayOptions& replay,
                           const EntryPoints& linked);

// The row of one file's report.
ScanRow ScanRowOf(const std::string& file, const ReplayReport& report);

// A text as the table shows it: valid UTF-8 (as ShownUtf8 makes it) with every control
// character, C0, DEL and C1, as a \u escape as JSON writes it, so that no name can move the
// cursor, clear the screen or retitle the terminal.
std::string TableText(std::string_view text);

// The rows in the chosen format.
void PrintScanRows(const std::vector<ScanRow>& rows, const std::string& format, std::ostream& out);

}  // namespace wyx
