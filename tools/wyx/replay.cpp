/*
 * Sends calls through the caller, keeps running totals of what they answered and formats the
 * results. Replayer::Send handles one call and updates the summary, which ReplaySummary::Line
 * later turns into one line of text. The CSV functions format the same calls and outcomes, and
 * their column order must stay in step between header and row.
 */
#include "replay.h"

#include <charconv>
#include <cstdio>

#include "csv.h"
#include "fields.h"

namespace wyx {
namespace {

std::string ResultText(double result) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", result);
    return text;
}

}  // namespace

std::string ReplaySummary::Line() const {
    char text[256];
    // Seconds become microseconds; with no calls the average is 0 instead of a division by zero.
    double perCall = calls == 0 ? 0.0 : secondsInCalls / static_cast<double>(calls) * 1e6;
    std::snprintf(text, sizeof text, "%llu bars, %llu calls, %llu results, %llu errors, %.3f us per call",
                  static_cast<unsigned long long>(bars), static_cast<unsigned long long>(calls),
                  static_cast<unsigned long long>(results), static_cast<unsigned long long>(errors),
                  perCall);
    std::string line = text;
    // A single call leaves no others to average. With 3 calls taking 0.030 s, the first 0.024 s,
    // the line gives 10000 us per call and 3000 us for each of the others.
    if (calls < 2) return line;
    // The first call of a run also opens the library's files, which says nothing of the others.
    double others = (secondsInCalls - secondsInFirstCall) / static_cast<double>(calls - 1) * 1e6;
    std::snprintf(text, sizeof text, " (the first %.3f ms, the others %.3f us each)",
                  secondsInFirstCall * 1e3, others);
    return line + text;
}

// Each call gets its own zeroed record, so nothing one call wrote into its record reaches the
// next.
Outcome Replayer::Send(const Call& call) {
    TrendVector record = ZeroedRecord();
    FillInputs(parameters_, call, record);
    Outcome outcome = caller_.Call(parameters_.symbol, record);
    ReplaySummary& s = summary_;
    ++s.calls;
    s.secondsInCalls += outcome.seconds;
    // The count has already gone up, so 1 marks the first call.
    if (s.calls == 1) s.secondsInFirstCall = outcome.seconds;
    if (outcome.Produced()) ++s.results;
    if (outcome.Failed()) {
        ++s.errors;
        if (s.firstError.empty()) s.firstError = outcome.error;
    }
    return outcome;
}

// Without a precision argument, to_chars gives the shortest text that reads back as the same
// float.
std::string FloatText(float value) {
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) return "nan";
    return std::string(text, end);
}

std::string ResultsCsvHeader(bool withTime) {
    std::string header = "pass,bar_number,date";
    if (withTime) header += ",time";
    header += ",open,high,low,close,volume,result,error";
    for (const char* name : kResultNames) header += std::string(",") + name;
    return header + '\n';
}

void AppendResultsCsvRow(const Call& call, const Outcome& outcome, bool withTime,
                         std::string& line) {
    const Bar& bar = call.values;
    line += std::to_string(call.pass) + ',' + std::to_string(call.barNumber) + ',' +
            FormatDate(bar.date);
    if (withTime) line += ',' + FormatTime(bar.time);
    for (float value : {bar.open, bar.high, bar.low, bar.close, bar.volume}) {
        line += ',' + FloatText(value);
    }
    line += ',' + ResultText(outcome.result) + ',' + CsvField(outcome.error);
    for (int i = 0; i < kResultSlots; ++i) {
        line += ',';
        if (!outcome.Produced()) continue;
        float value = outcome.outputs[static_cast<std::size_t>(i)];
        // The index i counts from the first output slot, so that slot's number is added before
        // comparing with the colour slot, whose value is written as a hex colour.
        if (kTrendFirstOutputSlot + i == kSlotBarColour) {
            line += FormatHexColour(ToColourValue(value));
        } else {
            line += FloatText(value);
        }
    }
    line += '\n';
}

}  // namespace wyx
