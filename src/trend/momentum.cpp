#include "trend/momentum.h"

#include <cmath>

#include "numeric/float_to_int.h"
#include "numeric/ptr_array.h"
#include "series/bar_mgr.h"

namespace {

// Two doubles in one register where the machine has them, two scalars where it has not.
using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));

BarPrices PricesOf(const CBarMgrData& bar) { return {bar.high, bar.low, bar.close}; }

void AddCloseChange(MomentumSums& sums, const BarPrices& newest, const BarPrices& bar,
                    double weight) {
    if (bar.close > 0.0) sums.close += (newest.close / bar.close - 1.0) * 1000.0 / weight;
}

}  // namespace

float WeightBase(float curve) {
    if (curve == 0.0f) return 1.0f;
    if (curve > 0.0f) return curve / 5.0f + 1.0f;
    if (curve < 0.0f) {
        const float rest = 1.0f - curve;
        const auto logarithm = static_cast<float>(std::log(1.0 / static_cast<double>(rest)));
        return logarithm / 6.0f + 1.0f;
    }
    return 2.0f;  // a curve that is no number
}

void FillWindowWeights(SFltArray& weights, std::int32_t window, float curve) {
    const double base = WeightBase(curve);
    for (std::int64_t i = 1; i <= window; ++i) {
        const double weight = std::exp(std::log(static_cast<double>(i)) / base);
        if (weights.AddValue(static_cast<float>(weight)) < 0) break;
    }
}

double WindowWeight(const SFltArray& weights, std::int64_t back) {
    return weights.GetSize() >= back
               ? static_cast<double>(weights.GetValue(static_cast<std::int32_t>(back - 1)))
               : kMissingWeight;
}

void AddWindowChanges(MomentumSums& sums, const BarPrices& newest, const BarPrices& bar,
                      double weight) {
    const bool high = bar.high > 0.0;
    const bool low = bar.low > 0.0;
    const DoublePair prices = {high ? bar.high : 1.0, low ? bar.low : 1.0};
    const DoublePair divisors = {high ? weight : 1.0, low ? weight : 1.0};
    const DoublePair changes = (DoublePair{newest.high, newest.low} / prices -
                                DoublePair{1.0, 1.0}) *
                               DoublePair{1000.0, 1000.0} / divisors;
    if (high) {
        sums.high += changes[0];
        ++sums.usableBars;
    }
    if (low) sums.low += changes[1];
    AddCloseChange(sums, newest, bar, weight);
}

void AddWindowChangesOneAtATime(MomentumSums& sums, const BarPrices& newest, const BarPrices& bar,
                                double weight) {
    if (bar.high > 0.0) {
        sums.high += (newest.high / bar.high - 1.0) * 1000.0 / weight;
        ++sums.usableBars;
    }
    if (bar.low > 0.0) sums.low += (newest.low / bar.low - 1.0) * 1000.0 / weight;
    AddCloseChange(sums, newest, bar, weight);
}

MomentumSums SumWindowChanges(const CBarMgr& series, const SFltArray& weights,
                              std::int32_t window, bool oneAtATime) {
    MomentumSums sums;
    const CBarMgrData* newestBar = series.GetBarFromNewest(0);
    if (newestBar == nullptr) return sums;
    const BarPrices newest = PricesOf(*newestBar);
    for (std::int64_t i = 1; i <= window; ++i) {
        const CBarMgrData* bar = series.GetBarFromNewest(static_cast<std::int32_t>(i));
        if (bar == nullptr) break;
        const double weight = WindowWeight(weights, i);
        if (oneAtATime) {
            AddWindowChangesOneAtATime(sums, newest, PricesOf(*bar), weight);
        } else {
            AddWindowChanges(sums, newest, PricesOf(*bar), weight);
        }
    }
    return sums;
}

float CloseWeightFactor(float closeWeight) {
    const float k = closeWeight / 100.0f;
    return k < 0.0f ? 0.0f : k;
}

float CombineMomenta(float k, float high, float low, float close) {
    return (k * close + (low + high)) / (k + 2.0f);
}

float CombineUnsmoothed(const MomentumSums& sums, float k) {
    const float sum = static_cast<float>(static_cast<double>(k) * sums.close + (sums.low + sums.high));
    return sum / (k + 2.0f);
}

float CountRun(float runCount, float lastLevel, std::int32_t level) {
    const std::int32_t previous = FloatToInt32(lastLevel);
    const bool signChanged = (level < 0 && previous >= 0) || (level > 0 && previous <= 0) ||
                             (level == 0 && previous != 0);
    return (signChanged ? 0.0f : runCount) + 1.0f;
}

float Direction(std::int32_t level) {
    if (level > 0) return 1.0f;
    if (level < 0) return -1.0f;
    return 0.0f;
}
