#include "trend/momentum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/compiler.h"
#include "numeric/float_to_int.h"
#include "numeric/ptr_array.h"
#include "series/bar_mgr.h"

namespace {

// The prices of a record.
BarPrices PricesOf(const CBarMgrData& bar) { return {bar.high, bar.low, bar.close}; }

// The record at index, which the caller has checked to lie inside the list.
const CBarMgrData& RecordAt(const CBarMgr& series, std::int32_t index) {
    return series.externalBars != nullptr ? series.externalBars[index] : *series.bars.GetAt(index);
}

// The weight at index, which the caller has checked to lie inside the table.
double WeightAt(const SFltArray& weights, std::int32_t index) {
    const auto bits = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(weights.GetAt(index)));
    return static_cast<double>(platform::BitCast<float>(bits));
}

// The window loop over some form of lanes: the window is checked against the list and the
// weight table once, then every bar is read without a check. Lanes keeps the sums.
template <class Lanes>
[[gnu::always_inline]] inline MomentumSums SumWindow(const CBarMgr& series, const SFltArray& weights,
                                                     std::int32_t window) {
    const std::int32_t count = series.GetBarCount();
    if (count == 0) return {};
    const std::int32_t newest = count - 1;
    const std::int32_t held = std::min(window, newest);  // window bars in the list
    const std::int32_t weighted = std::clamp(weights.GetSize(), 0, held);
    Lanes lanes(PricesOf(RecordAt(series, newest)));
    std::int32_t back = 1;
    for (; back <= weighted; ++back) {
        lanes.Add(PricesOf(RecordAt(series, newest - back)), WeightAt(weights, back - 1));
    }
    for (; back <= held; ++back) lanes.Add(PricesOf(RecordAt(series, newest - back)), kMissingWeight);
    return lanes.Sums();
}

// The reference: one change at a time.
class OneAtATime {
public:
    explicit OneAtATime(const BarPrices& newest) : newest_(newest) {}
    void Add(const BarPrices& bar, double weight) {
        if (bar.high > 0.0) {
            sums_.high += (newest_.high / bar.high - 1.0) * 1000.0 / weight;
            ++sums_.usableBars;
        }
        if (bar.low > 0.0) sums_.low += (newest_.low / bar.low - 1.0) * 1000.0 / weight;
        if (bar.close > 0.0) sums_.close += (newest_.close / bar.close - 1.0) * 1000.0 / weight;
    }
    MomentumSums Sums() const { return sums_; }

private:
    BarPrices newest_;
    MomentumSums sums_;
};

// A lane whose price is not positive divides by 1 both for the price and for the weight, so that
// it raises no exception (division by zero, invalid) the scalar form would not, and adds +0.0,
// which leaves a sum as it is: a sum starts at +0.0 and no addition makes it -0.0.

// High and low in the two lanes of an SSE2 register, close alone.
class Pairs {
public:
    explicit Pairs(const BarPrices& newest) : newest_{newest.high, newest.low}, newestClose_(newest.close) {}
    [[gnu::always_inline]] void Add(const BarPrices& bar, double weight) {
        const Pair prices = {bar.high, bar.low};
        const PairMask positive = prices > Pair{0.0, 0.0};
        const Pair changes =
            (newest_ / Select(positive, prices, Pair{1.0, 1.0}) - 1.0) * 1000.0 /
            Select(positive, Pair{weight, weight}, Pair{1.0, 1.0});
        sums_ += Select(positive, changes, Pair{0.0, 0.0});
        if (bar.high > 0.0) ++usable_;
        if (bar.close > 0.0) close_ += (newestClose_ / bar.close - 1.0) * 1000.0 / weight;
    }
    MomentumSums Sums() const { return {sums_[0], sums_[1], close_, usable_}; }

private:
    using Pair = double __attribute__((vector_size(2 * sizeof(double))));
    using PairMask = decltype(Pair{} > Pair{});
    static Pair Select(PairMask mask, Pair yes, Pair no) {
        return reinterpret_cast<Pair>((reinterpret_cast<PairMask>(yes) & mask) |
                                      (reinterpret_cast<PairMask>(no) & ~mask));
    }

    Pair newest_;
    double newestClose_;
    Pair sums_ = {0.0, 0.0};
    double close_ = 0.0;
    std::int32_t usable_ = 0;
};

// High, low and close in three lanes of an AVX register; the fourth divides 1 by 1 and adds 0.
// Its functions are only ever inlined into SumWindowInQuads, which is compiled for AVX, so the
// compiler's note on passing AVX values without AVX (given at the end of the file) does not
// apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
class Quads {
public:
    [[gnu::always_inline]] explicit Quads(const BarPrices& newest)
        : newest_{newest.high, newest.low, newest.close, 1.0} {}
    [[gnu::always_inline]] void Add(const BarPrices& bar, double weight) {
        const Quad prices = {bar.high, bar.low, bar.close, 1.0};
        const QuadMask positive = prices > Quad{0.0, 0.0, 0.0, 0.0};
        const Quad ones = {1.0, 1.0, 1.0, 1.0};
        const Quad changes = (newest_ / Select(positive, prices, ones) - 1.0) * 1000.0 /
                             Select(positive, Quad{weight, weight, weight, 1.0}, ones);
        sums_ += Select(positive, changes, Quad{0.0, 0.0, 0.0, 0.0});
        if (bar.high > 0.0) ++usable_;
    }
    [[gnu::always_inline]] MomentumSums Sums() const { return {sums_[0], sums_[1], sums_[2], usable_}; }

private:
    using Quad = double __attribute__((vector_size(4 * sizeof(double))));
    using QuadMask = decltype(Quad{} > Quad{});
    [[gnu::always_inline]] static Quad Select(QuadMask mask, Quad yes, Quad no) {
        return reinterpret_cast<Quad>((reinterpret_cast<QuadMask>(yes) & mask) |
                                      (reinterpret_cast<QuadMask>(no) & ~mask));
    }

    Quad newest_;
    Quad sums_ = {0.0, 0.0, 0.0, 0.0};
    std::int32_t usable_ = 0;
};

QEN_TARGET("avx") MomentumSums SumWindowInQuads(const CBarMgr& series, const SFltArray& weights,
                                                     std::int32_t window) {
#if QEN_X86_EXTENSIONS
    return SumWindow<Quads>(series, weights, window);
#else
    // Never chosen where no processor has AVX; the quads are not even compiled there.
    return SumWindow<Pairs>(series, weights, window);
#endif
}

bool AvxUsable() { return QEN_CPU_SUPPORTS("avx"); }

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

WindowForm FastestWindowForm() {
    static const WindowForm form = AvxUsable() ? WindowForm::kQuads : WindowForm::kPairs;
    return form;
}

MomentumSums SumWindowChanges(const CBarMgr& series, const SFltArray& weights,
                              std::int32_t window, WindowForm form) {
    switch (form) {
        case WindowForm::kOneAtATime: return SumWindow<OneAtATime>(series, weights, window);
        case WindowForm::kQuads:
            if (FastestWindowForm() == WindowForm::kQuads) return SumWindowInQuads(series, weights, window);
            break;
        case WindowForm::kPairs: break;
    }
    return SumWindow<Pairs>(series, weights, window);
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
