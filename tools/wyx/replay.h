// Runs a sequence of calls through an entry and keeps what each answered; writes the results
// as CSV.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "calls.h"
#include "callers.h"
#include "parameters.h"

namespace wyx {

struct ReplayRow {
    Call call;
    Outcome outcome;
};

struct ReplaySummary {
    std::size_t bars = 0;
    std::size_t calls = 0;
    std::size_t results = 0;  // calls that answered with their bar number
    std::size_t errors = 0;   // calls that answered with a negative code
    double secondsInCalls = 0.0;
    double secondsInFirstCall = 0.0;  // the library sets up its settings file and log there
    std::string firstError;   // the first error text, for the user

    // "3000 bars, 3000 calls, 2980 results, 0 errors, 13.461 us per call (the first 24.102 ms,
    // the others 5.400 us each)"; the part in brackets only when there are two calls or more.
    std::string Line() const;
};

struct Replay {
    std::vector<ReplayRow> rows;
    ReplaySummary summary;
};

// Called now and then with the calls done so far.
using ProgressFn = std::function<void(std::size_t done)>;

// Sends every call, each on a freshly zeroed record filled by FillInputs.
Replay RunReplay(const std::vector<Call>& calls, std::size_t bars, const Parameters& parameters,
                 Caller& caller, const ProgressFn& progress = {});

// The shortest text that reads back as the same float ("0.1", "91.66667", "-1e-05", "nan").
std::string FloatText(float value);

// One header line and one line per call: pass, bar number, date, time (when the input had
// times), the inputs sent, the result, the error text and the result slots 50 to 62 under their
// names; the result slots stay empty for calls that produced no result.
void WriteResultsCsv(std::ostream& out, const std::vector<ReplayRow>& rows, bool withTime);

}  // namespace wyx
