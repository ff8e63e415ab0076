// The results CSV of a replay: the inputs of every call, what it answered and its result slots.
#pragma once

#include <string>

#include "calls/callers.h"
#include "calls/calls.h"

namespace wyx {

// The results CSV: one header line and one line per call: pass, bar number, date, time (when
// the input had times), the inputs sent, the result, the error text and the result slots in slot
// order, each under its column in the slot table (colours as #RRGGBB); the result slots stay
// empty for calls that produced no result.
std::string ResultsCsvHeader(bool withTime);
void AppendResultsCsvRow(const Call& call, const Outcome& outcome, bool withTime,
                         std::string& out);

}  // namespace wyx
