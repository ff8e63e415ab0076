#include "replay.h"

#include <charconv>
#include <cstdio>

#include "fields.h"

namespace wyx {
namespace {

// How many calls go by between two progress reports.
constexpr std::size_t kProgressStep = 4096;

// A CSV field: quoted when it holds a separator, a quote or a line end.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string ResultText(double result) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", result);
    return text;
}

}  // namespace

std::string ReplaySummary::Line() const {
    char text[256];
    double perCall = calls == 0 ? 0.0 : secondsInCalls / static_cast<double>(calls) * 1e6;
    std::snprintf(text, sizeof text, "%zu bars, %zu calls, %zu results, %zu errors, %.3f us per call",
                  bars, calls, results, errors, perCall);
    std::string line = text;
    if (calls < 2) return line;
    // The first call of a run also opens the library's files, which says nothing of the others.
    double others = (secondsInCalls - secondsInFirstCall) / static_cast<double>(calls - 1) * 1e6;
    std::snprintf(text, sizeof text, " (the first %.3f ms, the others %.3f us each)",
                  secondsInFirstCall * 1e3, others);
    return line + text;
}

Replay RunReplay(const std::vector<Call>& calls, std::size_t bars, const Parameters& parameters,
                 Caller& caller, const ProgressFn& progress) {
    Replay replay;
    replay.rows.reserve(calls.size());
    replay.summary.bars = bars;
    for (const Call& call : calls) {
        TrendVector record = ZeroedRecord();
        FillInputs(parameters, call, record);
        Outcome outcome = caller.Call(parameters.symbol, record);
        ReplaySummary& s = replay.summary;
        ++s.calls;
        s.secondsInCalls += outcome.seconds;
        if (s.calls == 1) s.secondsInFirstCall = outcome.seconds;
        if (outcome.Produced()) ++s.results;
        if (outcome.Failed()) {
            ++s.errors;
            if (s.firstError.empty()) s.firstError = outcome.error;
        }
        replay.rows.push_back({call, std::move(outcome)});
        if (progress && s.calls % kProgressStep == 0) progress(s.calls);
    }
    if (progress) progress(replay.summary.calls);
    return replay;
}

std::string FloatText(float value) {
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) return "nan";
    return std::string(text, end);
}

void WriteResultsCsv(std::ostream& out, const std::vector<ReplayRow>& rows, bool withTime) {
    out << "pass,bar_number,date";
    if (withTime) out << ",time";
    out << ",open,high,low,close,volume,result,error";
    for (const char* name : kResultNames) out << ',' << name;
    out << '\n';
    std::string line;
    for (const ReplayRow& row : rows) {
        const Bar& bar = row.call.values;
        line = std::to_string(row.call.pass) + ',' + std::to_string(row.call.barNumber) + ',' +
               FormatDate(bar.date);
        if (withTime) line += ',' + FormatTime(bar.time);
        for (float value : {bar.open, bar.high, bar.low, bar.close, bar.volume}) {
            line += ',' + FloatText(value);
        }
        line += ',' + ResultText(row.outcome.result) + ',' + CsvField(row.outcome.error);
        for (int i = 0; i < kResultSlots; ++i) {
            line += ',';
            if (!row.outcome.Produced()) continue;
            float value = row.outcome.outputs[static_cast<std::size_t>(i)];
            if (kTrendFirstOutputSlot + i == kSlotBarColour) {
                line += FormatHexColour(ToColourValue(value));
            } else {
                line += FloatText(value);
            }
        }
        out << line << '\n';
    }
}

}  // namespace wyx
