// The command line of wyx: "wyx replay [BARS.csv] [options]".
#pragma once

#include "calls/callers.h"

namespace wyx {

// Parses the command line and runs the command it names with the linked entries given. Returns
// the exit status: 2 for a malformed command line, else the command's own.
int Main(int argc, char** argv, const EntryPoints& linked);

}  // namespace wyx
