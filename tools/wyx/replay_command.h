// The replay command: one input file replayed through the library's entries, as the platform
// would call them, with its results and chart written into an output folder. Rows are read,
// sent and written one at a time, so that a replay's memory does not grow with its input.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "calls/callers.h"
#include "calls/calls.h"
#include "output/chart.h"
#include "input/fields.h"
#include "calls/parameters.h"
#include "calls/replayer.h"

namespace wyx {

struct ReplayOptions {
    std::string barsPath;   // empty: the bundled daily sample (unless ticksPath is given)
    std::string ticksPath;  // bars built from ticks, every tick sent as a call
    std::string outDir = "out";  // "-": the results CSV on standard output, no chart
    Parameters parameters;
    bool symbolGiven = false;      // else the symbol is the input file's name without extension
    bool barTypeGiven = false;     // else ticks make intraday bars, bar files the type their
                                   // rows imply
    bool intervalGiven = false;    // else ticks make 5-minute bars, bar files take the interval
                                   // their rows imply
    int intrabar = 1;
    int reloadAt = 0;
    bool record = false;           // QEN_WY on a record instead of QEN_WY64 on a host context
    std::string library;           // load the entries from this file instead of the linked ones
    bool skipBad = false;
    DateFormat dateFormat;
    std::string timeZone;          // IANA name: zoned times sent as this zone's wall clock
    char thousands = '\0';         // the numbers' thousands mark, '\0' for none
    int from = 0;                  // chart range, YYYYMMDD; 0 for an open end
    int to = 0;
    std::size_t last = 300;        // chart of the last bars when no range is given; 0 for all
    bool chart = true;
    ChartLook look;                // scale, volume pane and size of the PNG and SVG
    bool html = false;             // also the interactive HTML chart of every bar
};

// What a replay ended with, for the screener: the last bar's final call and its answer.
struct ReplayReport {
    std::string symbol;
    std::string barType;     // as the summary names it: "daily", "intraday 15", ...
    bool anyBar = false;
    Call last;
    Outcome outcome;
    ReplaySummary summary;
};

// Runs one replay and writes its CSV and chart into the output folder; with report, writes no
// file and fills report instead. Returns the exit status: 0 when every call went through, 1 when
// the input or its options cannot be used (nothing written), 3 when calls answered with errors
// (everything written, the first error printed).
int RunReplayCommand(const ReplayOptions& options, const EntryPoints& linked, std::ostream& out,
                     std::ostream& err, ReplayReport* report = nullptr);

// Where the library writes today's log (the calls' library follows the same rule as the linked
// one), or why it writes none.
std::string LibraryLogLocation();

// Where the bundled samples are: a "data" folder beside the executable or above it, or the
// installed one (share/qen-wyx/data above the executable), else the one of the source tree this
// tool was built from. Empty when none holds the file.
std::string FindBundledFile(const std::string& name);

}  // namespace wyx
