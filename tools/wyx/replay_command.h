// The replay command: one input file replayed through the library's entries, as the platform
// would call them, with its results and chart written into an output folder. Rows are read,
// sent and written one at a time, so that a replay's memory does not grow with its input.
#pragma once

#include <ostream>
#include <string>

#include "calls/callers.h"
#include "replay_session.h"

namespace wyx {

// Runs one replay and writes its CSV and chart into the output folder. Returns the exit status:
// 0 when every call went through, 1 when the input or its options cannot be used (nothing
// written), 3 when calls answered with errors (everything written, the first error printed).
int RunReplayCommand(const ReplayOptions& options, const EntryPoints& linked, std::ostream& out,
                     std::ostream& err);

// Where the library writes today's log (the calls' library follows the same rule as the linked
// one), or why it writes none.
std::string LibraryLogLocation();

}  // namespace wyx
