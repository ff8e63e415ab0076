// The momentum arithmetic of one trend call, as pure functions: the window weights, the sums of
// the weighted relative changes over the window (wider forms and the one-at-a-time reference
// beside them), their combination into fMom, and the run count and direction of a level.
// Everything is double or single precision exactly as written; the forms of a step give the
// same bits and raise the same floating-point exceptions.
#pragma once

#include <cstdint>


class CBarMgr;
class SFltArray;

// Weight of a bar beyond the weight table.
constexpr double kMissingWeight = 1000.0;

// The exponent base b of the window weights i^(1/b) for weight curve c: 1 for c = 0,
// c / 5 + 1 above 0, ln(1 / (1 - c)) / 6 + 1 below 0, 2 for a c that is no number.
float WeightBase(float curve);

// Appends the window weights i^(1/b), i = 1 to window, to weights (index 0 for the bar one
// back). A table that cannot grow stays short.
void FillWindowWeights(SFltArray& weights, std::int32_t window, float curve);

// The prices of a bar that the window changes are formed from.
struct BarPrices {
    double high;
    double low;
    double close;
};

// The weighted relative changes of the newest bar against the window bars.
struct MomentumSums {
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    std::int32_t usableBars = 0;  // bars with a positive high

    friend bool operator==(const MomentumSums&, const MomentumSums&) = default;
};

// How the changes of a window bar are divided. Every form gives the same bits and raises the
// same floating-point exceptions: each lane of a wider division is the scalar IEEE operation.
enum class WindowForm {
    kOneAtATime,  // the reference: one change at a time
    kPairs,       // high and low side by side (any x86-64), close alone
    kQuads,       // high, low and close side by side in one four-lane register (AVX)
    kColumns,     // one price of four bars side by side in a four-lane register (AVX)
};

// The fastest form this processor and its system run: kColumns where AVX can be used, else
// kPairs.
WindowForm FastestWindowForm();

// The changes of the newest bar of series against the window bars before it (at most window,
// fewer when the series is shorter): for each price of a window bar, (newest / bar - 1) * 1000
// / weight, added in the order of the bars; a price that is not positive adds nothing, and
// only a bar with a positive high counts as usable. kQuads and kColumns where the processor
// lacks AVX are taken as kPairs.
MomentumSums SumWindowChanges(const CBarMgr& series, const SFltArray& weights,
                              std::int32_t window, WindowForm form);

// The close weight factor k: closeWeight / 100, raised to 0.
float CloseWeightFactor(float closeWeight);
// fMom of averages: (k * close + (low + high)) / (k + 2), in single precision.
float CombineMomenta(float k, float high, float low, float close);
// fMom of the unsmoothed sums: the weighted sum formed in double, divided in single precision.
float CombineUnsmoothed(const MomentumSums& sums, float k);

// The run count after a call of level: the calls in a row whose level has the same sign
// (negative, zero or positive), this one included; lastLevel is the level of the call before.
float CountRun(float runCount, float lastLevel, std::int32_t level);
// 1, 0 or -1: the sign of level.
float Direction(std::int32_t level);
