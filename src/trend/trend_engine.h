// The per-call trend update behind QEN_WY: one bar of one chart series, from the decoded
// vector to the strength, level, run count, direction and colour in its output slots.
#pragma once

#include <cstdint>

struct TrendVector;
struct SeriesStore;

// Version of the indicator, as the start and reload lines show it.
constexpr const char* kTrendVersion = "1.2a";
// Values of the magnitude average: the last 10000 new bars of a series.
constexpr std::int32_t kMagnitudeSlots = 10000;

// The forms the steps of a call take. Both give the same bits and raise the same floating-point
// exceptions. kReference takes the plain form of every step: the series key formed (in a fresh
// heap scratch) and looked up on every call instead of the remembered series, the window's
// high and low changes divided one at a time, and the magnitude average folded over every held
// slot. Benchmarks and tests run both to compare; the entry points take kOptimised.
enum class TrendForms { kOptimised, kReference };

// Processes one bar: decodes the vector, finds or starts over its series, stores the bar and,
// with enough history, writes the result slots (kFirstResultSlot to kLastResultSlot). Returns
// the bar number; 0.0 without enough history; -101.0, -102.0 or -104.0 on failure, with the
// message copied into errorText (unless it is null) and logged. A null symbol counts as the
// empty text, a null vector as an internal error. Never throws.
float RunTrendUpdate(const char* symbol, TrendVector* vector, char* errorText,
                     TrendForms forms = TrendForms::kOptimised);

// The same on the series of store instead of the process-wide registry: a caller that keeps
// series of its own (one store each) shares no state with other callers.
float RunTrendUpdate(SeriesStore& store, const char* symbol, TrendVector* vector, char* errorText,
                     TrendForms forms = TrendForms::kOptimised);

// Copies text, terminating zero included, into errorText; does nothing for a null errorText.
void CopyErrorText(char* errorText, const char* text);
