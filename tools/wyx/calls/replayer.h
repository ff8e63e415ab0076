// Sends calls through an entry and counts what each answered.
#pragma once

#include <cstdint>
#include <string>

#include "calls/calls.h"
#include "calls/callers.h"
#include "calls/parameters.h"

namespace wyx {

struct ReplaySummary {
    std::uint64_t bars = 0;
    std::uint64_t calls = 0;
    std::uint64_t results = 0;  // calls that answered with their bar number
    std::uint64_t errors = 0;   // calls that answered with a negative code
    double secondsInCalls = 0.0;
    double secondsInFirstCall = 0.0;  // the library sets up its settings file and log there
    std::string firstError;   // the first error text, for the user

    // "3000 bars, 3000 calls, 2980 results, 0 errors, 13.461 us per call (the first 24.102 ms,
    // the others 5.400 us each)"; the part in brackets only when there are two calls or more.
    std::string Line() const;
};

// Sends calls through a caller, each on a freshly zeroed record filled by FillInputs, and counts
// what came back.
class Replayer {
public:
    Replayer(const Parameters& parameters, Caller& caller)
        : parameters_(parameters), caller_(caller) {}

    Outcome Send(const Call& call);
    ReplaySummary& Summary() { return summary_; }

private:
    const Parameters& parameters_;
    Caller& caller_;
    ReplaySummary summary_;
};

}  // namespace wyx
