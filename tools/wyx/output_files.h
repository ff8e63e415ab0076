// The files a replay writes into its output folder: the results CSV and the chart as PNG and
// SVG, each written beside its target and renamed over it when complete.
#pragma once

#include <ostream>
#include <string>

#include "replay.h"
#include "replay_command.h"

namespace wyx {

// Writes <stem>.csv and, unless the options say no chart, <stem>.png and <stem>.svg into the
// options' output folder, printing each path on out. withTime: the bars carry times of day.
// Returns false with a reason in error.
bool WriteOutputs(const ReplayOptions& options, const std::string& stem, const Replay& replay,
                  bool withTime, std::ostream& out, std::string& error);

}  // namespace wyx
