#include "trend/momentum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "numeric/cpu_features.h"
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

// The weight at index, which the caller has checked to lie inside the table: as the table holds
// it, and widened.
float FloatWeightAt(const SFltArray& weights, std::int32_t index) {
    const auto bits = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(weights.GetAt(index)));
    return platform::BitCast<float>(bits);
}

double WeightAt(const SFltArray& weights, std::int32_t index) {
    return static_cast<double>(FloatWeightAt(weights, index));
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

#if QEN_X86_EXTENSIONS
}  // namespace
#include <immintrin.h>
namespace {

// High, low and close in three lanes of an AVX register; the fourth divides 1 by 1 and adds 0.
// Its functions are only ever inlined into SumWindowInQuads, which is compiled for AVX, so the
// compiler's note on passing AVX values without AVX (given at the end of the file) does not
// apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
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
    return SumWindow<Quads>(series, weights, window);
}

// Four window bars at a time, one price of the four in each lane of an AVX register: the
// divisions of three prices take three registers of four where Quads takes four registers of
// three. A lane past the window's last bar has price 0, so it is treated as any lane whose price
// is not positive: it divides by 1 for the price and the weight and adds +0.0. The sums' order
// of the reference is kept: each price's changes are added bar after bar.
class Columns {
public:
    [[gnu::always_inline]] explicit Columns(const BarPrices& newest)
        : newestHigh_(Splat(newest.high)), newestLow_(Splat(newest.low)), newestClose_(Splat(newest.close)) {}

    using Floats = float __attribute__((vector_size(4 * sizeof(float))));
    // Prices and weights of four bars, the nearer first.
    struct Group {
        Floats high, low, close, weight;
    };

    [[gnu::always_inline]] QEN_TARGET("avx") void Add(const Group& group) {
        const Quad highs = Widen(group.high);
        const Quad weights = Widen(group.weight);
        const Quad high = Changes(newestHigh_, highs, weights);
        const Quad low = Changes(newestLow_, Widen(group.low), weights);
        const Quad close = Changes(newestClose_, Widen(group.close), weights);
        // Bar by bar: {high, low, close, 0} of each of the four, added in order.
        const Quad zero = {0.0, 0.0, 0.0, 0.0};
        const Quad highLow02 = __builtin_shufflevector(high, low, 0, 4, 2, 6);
        const Quad highLow13 = __builtin_shufflevector(high, low, 1, 5, 3, 7);
        const Quad close02 = __builtin_shufflevector(close, zero, 0, 4, 2, 6);
        const Quad close13 = __builtin_shufflevector(close, zero, 1, 5, 3, 7);
        sums_ += __builtin_shufflevector(highLow02, close02, 0, 1, 4, 5);
        sums_ += __builtin_shufflevector(highLow13, close13, 0, 1, 4, 5);
        sums_ += __builtin_shufflevector(highLow02, close02, 2, 3, 6, 7);
        sums_ += __builtin_shufflevector(highLow13, close13, 2, 3, 6, 7);
        // 1.0 in each lane whose high is positive: lane counts, exact in doubles, summed at the end.
        usable_ += Select(highs > zero, Quad{1.0, 1.0, 1.0, 1.0}, zero);
    }
    [[gnu::always_inline]] MomentumSums Sums() const {
        const double usable = (usable_[0] + usable_[1]) + (usable_[2] + usable_[3]);
        return {sums_[0], sums_[1], sums_[2], static_cast<std::int32_t>(usable)};
    }

private:
    using Quad = double __attribute__((vector_size(4 * sizeof(double))));
    using QuadMask = decltype(Quad{} > Quad{});

    [[gnu::always_inline]] static Quad Splat(double x) { return Quad{x, x, x, x}; }
    // Four floats to doubles in one instruction: the generic conversion of lanes put together
    // by shuffles is compiled as two halves and a merge.
    [[gnu::always_inline]] QEN_TARGET("avx") static Quad Widen(Floats x) {
        return reinterpret_cast<Quad>(_mm256_cvtps_pd(reinterpret_cast<__m128>(x)));
    }
    // yes in the lanes of mask, no in the others; a mask lane is all ones or all zeros, so one
    // blend by its top bit does it.
    [[gnu::always_inline]] QEN_TARGET("avx") static Quad Select(QuadMask mask, Quad yes, Quad no) {
        return reinterpret_cast<Quad>(_mm256_blendv_pd(reinterpret_cast<__m256d>(no),
                                                       reinterpret_cast<__m256d>(yes),
                                                       reinterpret_cast<__m256d>(mask)));
    }
    // The change of each lane whose price is positive, +0.0 in the others (which divide by 1).
    [[gnu::always_inline]] QEN_TARGET("avx") static Quad Changes(Quad newest, Quad prices, Quad weights) {
        const Quad zero = {0.0, 0.0, 0.0, 0.0};
        const Quad ones = {1.0, 1.0, 1.0, 1.0};
        const QuadMask positive = prices > zero;
        const Quad changes =
            (newest / Select(positive, prices, ones) - 1.0) * 1000.0 / Select(positive, weights, ones);
        return reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(changes) & positive);
    }

    Quad newestHigh_;
    Quad newestLow_;
    Quad newestClose_;
    Quad sums_ = {0.0, 0.0, 0.0, 0.0};
    Quad usable_ = {0.0, 0.0, 0.0, 0.0};
};

// A bar past the window's last: its prices are not positive.
constexpr CBarMgrData kNoBar = {};

// High, low and close lie side by side in a record, and a record's last field follows them:
// one load of four floats from the high reads the three prices and the field after, inside the
// record.
static_assert(offsetof(CBarMgrData, low) == offsetof(CBarMgrData, high) + sizeof(float) &&
              offsetof(CBarMgrData, close) == offsetof(CBarMgrData, low) + sizeof(float) &&
              offsetof(CBarMgrData, high) + sizeof(Columns::Floats) <= sizeof(CBarMgrData));

// {high, low, close, value5} of a record.
[[gnu::always_inline]] inline Columns::Floats PriceRow(const CBarMgrData& bar) {
    Columns::Floats row;
    std::memcpy(&row, reinterpret_cast<const unsigned char*>(&bar) + offsetof(CBarMgrData, high), sizeof row);
    return row;
}

// The four bars' rows turned into columns of their prices, in registers: written one by one
// into memory and read as one, the lanes would wait for the stores to drain. The fourth field
// of each row is dropped unread by any arithmetic.
[[gnu::always_inline]] QEN_TARGET("avx") inline void AddFour(Columns& columns, Columns::Floats rowA, Columns::Floats rowB,
                                           Columns::Floats rowC, Columns::Floats rowD,
                                           Columns::Floats weights) {
    const Columns::Floats highLowAB = __builtin_shufflevector(rowA, rowB, 0, 4, 1, 5);
    const Columns::Floats highLowCD = __builtin_shufflevector(rowC, rowD, 0, 4, 1, 5);
    const Columns::Floats closeAB = __builtin_shufflevector(rowA, rowB, 2, 6, 3, 7);
    const Columns::Floats closeCD = __builtin_shufflevector(rowC, rowD, 2, 6, 3, 7);
    columns.Add({__builtin_shufflevector(highLowAB, highLowCD, 0, 1, 4, 5),
                 __builtin_shufflevector(highLowAB, highLowCD, 2, 3, 6, 7),
                 __builtin_shufflevector(closeAB, closeCD, 0, 1, 4, 5), weights});
}

// The weights at index to index + 3 of the table, which the caller has checked to lie inside it.
// A cell holds its float's bits in its low four bytes (its first, on x86), so that two loads of
// two cells each and a shuffle gather the four.
[[gnu::always_inline]] inline Columns::Floats FourWeightsAt(const SFltArray& weights, std::int32_t index) {
    if constexpr (sizeof(void*) == 2 * sizeof(float)) {
        Columns::Floats near;
        Columns::Floats far;
        std::memcpy(&near, weights.cells + index, sizeof near);
        std::memcpy(&far, weights.cells + index + 2, sizeof far);
        return __builtin_shufflevector(near, far, 0, 2, 4, 6);
    } else {
        return Columns::Floats{FloatWeightAt(weights, index), FloatWeightAt(weights, index + 1),
                               FloatWeightAt(weights, index + 2), FloatWeightAt(weights, index + 3)};
    }
}

// Where the window's weights are read: Four gives the weights at index to index + 3, One the
// weight at index, both inside the weighted bars. TableWeights reads the table's cells;
// KeptWeights the floats kept beside the prices (TrendObjects::keptWeights), the same bits.
class TableWeights {
public:
    explicit TableWeights(const SFltArray& weights) : weights_(weights) {}
    [[gnu::always_inline]] Columns::Floats Four(std::int32_t index) const { return FourWeightsAt(weights_, index); }
    [[gnu::always_inline]] float One(std::int32_t index) const { return FloatWeightAt(weights_, index); }

private:
    const SFltArray& weights_;
};

class KeptWeights {
public:
    explicit KeptWeights(const float* weights) : weights_(weights) {}
    [[gnu::always_inline]] Columns::Floats Four(std::int32_t index) const {
        Columns::Floats four;
        std::memcpy(&four, weights_ + index, sizeof four);
        return four;
    }
    [[gnu::always_inline]] float One(std::int32_t index) const { return weights_[index]; }

private:
    const float* weights_;
};

// Where the window's prices are read, by bars back from the newest: Row gives a bar's high,
// low and close and one float more, Prices its prices. ListRecords asks the series for each
// record; CellRecords reads the bar list's cells directly, when the newest bar and the window
// behind it lie in one chunk of the list (all but a window's worth of each chunk's 131,072
// bars): a record is then one load away. KeptRecords reads the prices the trend engine kept
// beside the stacks (NewestPrices), the records' own bytes, without a cell or a record.
class ListRecords {
public:
    ListRecords(const CBarMgr& series, std::int32_t newest) : series_(series), newest_(newest) {}
    [[gnu::always_inline]] Columns::Floats Row(std::int32_t back) const { return PriceRow(RecordAt(series_, newest_ - back)); }
    [[gnu::always_inline]] BarPrices Prices(std::int32_t back) const { return PricesOf(RecordAt(series_, newest_ - back)); }

private:
    const CBarMgr& series_;
    std::int32_t newest_;
};

class CellRecords {
public:
    explicit CellRecords(void* const* newestCell) : newestCell_(newestCell) {}
    [[gnu::always_inline]] Columns::Floats Row(std::int32_t back) const { return PriceRow(Record(back)); }
    [[gnu::always_inline]] BarPrices Prices(std::int32_t back) const { return PricesOf(Record(back)); }

private:
    [[gnu::always_inline]] const CBarMgrData& Record(std::int32_t back) const {
        return *static_cast<const CBarMgrData*>(newestCell_[-back]);
    }
    void* const* newestCell_;
};

class KeptRecords {
public:
    explicit KeptRecords(const NewestPrices& kept) : newest_(kept.NewestRow()) {}
    [[gnu::always_inline]] Columns::Floats Row(std::int32_t back) const {
        Columns::Floats row;
        std::memcpy(&row, newest_ - NewestPrices::kSlotFloats * back, sizeof row);
        return row;
    }
    [[gnu::always_inline]] BarPrices Prices(std::int32_t back) const {
        const float* row = newest_ - NewestPrices::kSlotFloats * back;
        return {row[0], row[1], row[2]};
    }

private:
    const float* newest_;
};

// The kept prices of the series when they hold the window's bars; null otherwise.
const NewestPrices* KeptWindow(const CBarMgr& series, std::int32_t held) {
    if (series.externalBars != nullptr) return nullptr;
    const NewestPrices& kept = series.trendObjects.prices;
    return kept.Hold(held, series.bars.GetSize()) ? &kept : nullptr;
}

// The cell of the newest bar when the window's cells lie in its chunk; null otherwise.
void* const* WindowCells(const CBarMgr& series, std::int32_t newest, std::int32_t held) {
    if (series.externalBars != nullptr) return nullptr;
    const std::int32_t inChunk = newest & (kPagedChunkCells - 1);
    if (inChunk < held) return nullptr;
    return series.bars.chunks[newest >> kPagedChunkShift] + inChunk;
}

template <class Records, class Weights>
[[gnu::always_inline]] QEN_TARGET("avx") inline MomentumSums SumColumns(const Records& records, const Weights& weights,
                                                      std::int32_t held, std::int32_t weighted) {
    Columns columns(records.Prices(0));
    std::int32_t back = 1;
    // Whole groups of four weighted bars, then the rest with bars past the window.
    for (; back + 3 <= weighted; back += 4) {
        AddFour(columns, records.Row(back), records.Row(back + 1), records.Row(back + 2),
                records.Row(back + 3), weights.Four(back - 1));
    }
    for (; back <= held; back += 4) {
        Columns::Floats rows[4];
        float lanes[4];
        for (int lane = 0; lane < 4; ++lane) {
            const std::int32_t b = back + lane;
            rows[lane] = b <= held ? records.Row(b) : PriceRow(kNoBar);
            lanes[lane] = b <= weighted ? weights.One(b - 1) : static_cast<float>(kMissingWeight);
        }
        AddFour(columns, rows[0], rows[1], rows[2], rows[3],
                Columns::Floats{lanes[0], lanes[1], lanes[2], lanes[3]});
    }
    return columns.Sums();
}

// SumColumns over the window's prices from where they lie nearest: the kept prices, the bar
// list's cells, or the records asked of the series.
template <class Weights>
[[gnu::always_inline]] QEN_TARGET("avx") inline MomentumSums SumFromRecords(const CBarMgr& series, const Weights& weights,
                                                          std::int32_t newest, std::int32_t held,
                                                          std::int32_t weighted) {
    if (const NewestPrices* prices = KeptWindow(series, held)) {
        return SumColumns(KeptRecords(*prices), weights, held, weighted);
    }
    if (void* const* cells = WindowCells(series, newest, held)) {
        return SumColumns(CellRecords(cells), weights, held, weighted);
    }
    return SumColumns(ListRecords(series, newest), weights, held, weighted);
}

QEN_TARGET("avx") MomentumSums SumWindowInColumns(const CBarMgr& series, const SFltArray& weights,
                                                  std::int32_t window) {
    const std::int32_t count = series.GetBarCount();
    if (count == 0) return {};
    const std::int32_t newest = count - 1;
    const std::int32_t held = std::min(window, newest);
    const TrendObjects& objects = series.trendObjects;
    if (&weights == &objects.weights() && objects.keptWeightCount >= 0) {
        // The series' own table, its floats kept beside its prices.
        return SumFromRecords(series, KeptWeights(objects.keptWeights), newest, held,
                              std::clamp(objects.keptWeightCount, 0, held));
    }
    return SumFromRecords(series, TableWeights(weights), newest, held, std::clamp(weights.GetSize(), 0, held));
}
#endif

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

WindowForm FastestWindowForm() { return AvxUsable() ? WindowForm::kColumns : WindowForm::kPairs; }

namespace {

// Every form but the one of nearly every call, out of line: their inlined loops need registers
// that the common call should not save and restore.
[[gnu::noinline]] MomentumSums SumWindowInOtherForms(const CBarMgr& series, const SFltArray& weights,
                                                     std::int32_t window, WindowForm form) {
    switch (form) {
        case WindowForm::kOneAtATime: return SumWindow<OneAtATime>(series, weights, window);
#if QEN_X86_EXTENSIONS
        case WindowForm::kQuads:
            if (AvxUsable()) return SumWindowInQuads(series, weights, window);
            break;
        case WindowForm::kColumns:
            if (AvxUsable()) return SumWindowInColumns(series, weights, window);
            break;
#else
        case WindowForm::kQuads:
        case WindowForm::kColumns: break;
#endif
        case WindowForm::kPairs: break;
    }
    return SumWindow<Pairs>(series, weights, window);
}

}  // namespace

MomentumSums SumWindowChanges(const CBarMgr& series, const SFltArray& weights,
                              std::int32_t window, WindowForm form) {
#if QEN_X86_EXTENSIONS
    if (form == WindowForm::kColumns && AvxUsable()) return SumWindowInColumns(series, weights, window);
#endif
    return SumWindowInOtherForms(series, weights, window, form);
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
