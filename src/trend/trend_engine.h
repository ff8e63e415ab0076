// The per-call trend update behind QEN_WY: one bar of one chart series, from the decoded
// vector to the strength, level, run count, direction and colour in its output slots.
#pragma once

#include <cstdint>

struct TrendVector;

// Version of the indicator, as the start and reload lines show it.
constexpr const char* kTrendVersion = "1.2a";
// Values of the magnitude average: the last 10000 new bars of a series.
constexpr std::int32_t kMagnitudeSlots = 10000;

// Processes one bar: decodes the vector, finds or starts over its series, stores the bar and,
// with enough history, writes slots 50 to 62. Returns the bar number; 0.0 without enough
// history; -101.0, -102.0 or -104.0 on failure, with the message copied into errorText
// (unless it is null) and logged. A null symbol counts as the empty text, a null vector as an
// internal error. Never throws.
float RunTrendUpdate(const char* symbol, TrendVector* vector, char* errorText);

// The exponent base b of the window weights i^(1/b) for weight curve c: 1 for c = 0,
// c / 5 + 1 above 0, ln(1 / (1 - c)) / 6 + 1 below 0, 2 for a c that is no number.
float WeightBase(float curve);

// Copies text, terminating zero included, into errorText; does nothing for a null errorText.
void CopyErrorText(char* errorText, const char* text);

// false (the default): a call with the same symbol and key inputs as the one before reuses the
// key and the series found then, while that series is still registered under it, and the
// window's high and low changes are divided side by side. true: every call forms its key and
// searches the registry, and divides one change at a time. The results are the same bits.
void UseStraightforwardTrendCall(bool straightforward);
