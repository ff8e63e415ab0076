// The live command: the indicator as a filter of a feed, "wyx live [options]". Each line of
// standard input (a header, then bars or ticks) is answered at once by one line on standard
// output: the results row of its call, or the reason it was refused.
#pragma once

#include <istream>
#include <ostream>

#include "calls/callers.h"
#include "replay_session.h"

namespace wyx {

struct LiveOptions {
    // The parameters, symbol, caller and reading options as a replay takes them; the paths, the
    // chart and the call plan's intrabar and reload options go unused.
    ReplayOptions replay;
    bool ticks = false;          // the lines are ticks, built into bars as the replay does
    bool jsonl = false;          // answers as JSON lines instead of results CSV rows
    bool reloadOnOlder = false;  // a line older than the last starts the series over from bar 1
};

// Reads in line by line and answers every line on out at once; the summary goes to err at the
// end of in or on an interrupt. Returns 0 at the end of the input, 130 after an interrupt, 1
// when the options or the library cannot serve.
int RunLiveCommand(const LiveOptions& options, const EntryPoints& linked, std::istream& in,
                   std::ostream& out, std::ostream& err);

}  // namespace wyx
