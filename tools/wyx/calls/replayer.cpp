/*
 * Sends each call on a record of its own and adds up times, results and errors, from which Line
 * builds the closing text. Send leaves the bar count alone; it is set through Summary().
 */
#include "calls/replayer.h"

#include <cstdio>

namespace wyx {

std::string ReplaySummary::Line() const {
    char text[256];
    double perCall = calls == 0 ? 0.0 : secondsInCalls / static_cast<double>(calls) * 1e6;
    std::snprintf(text, sizeof text, "%llu bars, %llu calls, %llu results, %llu errors, %.3f us per call",
                  static_cast<unsigned long long>(bars), static_cast<unsigned long long>(calls),
                  static_cast<unsigned long long>(results), static_cast<unsigned long long>(errors),
                  perCall);
    std::string line = text;
    // Below two calls the division by calls - 1 would have no others to average.
    if (calls < 2) return line;
    // The first call of a run also opens the library's files, which says nothing of the others.
    double others = (secondsInCalls - secondsInFirstCall) / static_cast<double>(calls - 1) * 1e6;
    std::snprintf(text, sizeof text, " (the first %.3f ms, the others %.3f us each)",
                  secondsInFirstCall * 1e3, others);
    return line + text;
}

Outcome Replayer::Send(const Call& call) {
    TrendVector record = ZeroedRecord();
    FillInputs(parameters_, call, record);
    Outcome outcome = caller_.Call(parameters_.symbol, record);
    ReplaySummary& s = summary_;
    ++s.calls;
    s.secondsInCalls += outcome.seconds;
    // Relies on the count having been raised above.
    if (s.calls == 1) s.secondsInFirstCall = outcome.seconds;
    if (outcome.Produced()) ++s.results;
    if (outcome.Failed()) {
        ++s.errors;
        // An error without text leaves the place free for the next one that has some.
        if (s.firstError.empty()) s.firstError = outcome.error;
    }
    return outcome;
}

}  // namespace wyx
