// The compiled half of the R package wyxtrend: the library's core over R's numeric vectors.
//
// Each computation (a wyx_trend() call, a series object) owns a series store of its own: a
// registry holding its one series and the series its calls remember, so nothing is shared with
// another computation and dropping the store releases every bar. R calls in one thread only;
// the core's settings and log state is the embedding's, without files (entry/embedding.h).
//
// Stamps arrive as wall-clock seconds since 1970 (a Date index as days times 86400, a POSIXct
// index moved into its own zone by the R side) and become YYYYMMDD and HHMMSS by arithmetic.
#include <Rcpp.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "entry/embedding.h"
#include "harness/trend_record.h"
#include "platform/float_environment.h"
#include "result_columns.h"
#include "series/bar_types.h"
#include "series/registry.h"
#include "trend/indicator_parameters.h"
#include "trend/record_slots.h"
#include "trend/series_lookup.h"
#include "trend/trend_engine.h"
#include "trend/trend_inputs.h"
#include "trend/trend_vector.h"

namespace {

constexpr int kOutputs = kResultSlotCount;
// Room of the error text beyond twice the symbol: a message names the symbol and the series
// key, which holds the symbol again.
constexpr std::size_t kErrorRoom = 1024;
// Bar numbers travel as floats: 2^24 is the last one a float holds exactly.
constexpr R_xlen_t kMaxBarNumber = 16777216;
// The rows whose spacing tells the bar type, as many as the replay tool looks at.
constexpr R_xlen_t kSpacingRows = 256;

// ---- stamps ---------------------------------------------------------------------------------

std::int64_t FloorDivide(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's algorithm).
void CivilFromDays(std::int64_t z, std::int64_t& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Years a bar's date slot carries: (year - 1900) * 10000 + MMDD in a float, exactly.
constexpr double kFirstSecond = -2208988800.0;  // 1900-01-01
constexpr double kEndSecond = 5964969600.0;     // 2159-01-01

struct Stamp {
    std::int32_t date;  // YYYYMMDD
    std::int32_t time;  // HHMMSS
};

// The date and time of wall-clock seconds, the second floored. wall must be finite and in range.
Stamp StampOf(double wall) {
    const auto seconds = static_cast<std::int64_t>(std::floor(wall));
    const std::int64_t days = FloorDivide(seconds, 86400);
    const std::int64_t inDay = seconds - days * 86400;
    std::int64_t year = 0;
    int month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    return {static_cast<std::int32_t>(year * 10000 + month * 100 + day),
            static_cast<std::int32_t>(inDay / 3600 * 10000 + inDay / 60 % 60 * 100 + inDay % 60)};
}

// "2019-01-11" or "2019-01-11 15:30:00", for messages only.
std::string StampText(double wall, bool hasTime) {
    if (!std::isfinite(wall)) return "NA";
    if (wall < kFirstSecond || wall >= kEndSecond) return "out of range";
    const Stamp s = StampOf(wall);
    char text[32];
    if (hasTime) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", s.date / 10000,
                      s.date / 100 % 100, s.date % 100, s.time / 10000, s.time / 100 % 100,
                      s.time % 100);
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", s.date / 10000, s.date / 100 % 100,
                      s.date % 100);
    }
    return text;
}

// ---- parameters -----------------------------------------------------------------------------

template <class Value>
Value FromList(const Rcpp::List& list, const char* name) {
    return Rcpp::as<Value>(list[name]);
}

struct Parameters {
    TrendInputs inputs{};  // the parameters' slots; the bar's are filled per call
    std::string symbol;
};

// The parameters as the R side checked them: numbers, the bar type as a code, colours as the
// platform's 24-bit values.
Parameters ParametersOf(const Rcpp::List& p) {
    Parameters out;
    TrendInputs& in = out.inputs;
    in.window = FromList<int>(p, "window");
    in.smoothing = FromList<int>(p, "smoothing");
    in.weightCurve = static_cast<float>(FromList<double>(p, "weight_curve"));
    in.sensitivity = static_cast<float>(FromList<double>(p, "sensitivity"));
    in.closeWeight = static_cast<float>(FromList<double>(p, "close_weight"));
    in.barType = FromList<int>(p, "bar_type");
    in.interval = FromList<int>(p, "interval");
    in.upColour = FromList<int>(p, "up_colour");
    in.neutralColour = FromList<int>(p, "neutral_colour");
    in.downColour = FromList<int>(p, "down_colour");
    // The package writes no log, so the start lines have nowhere to go anyway.
    in.quiet = ParameterAt(kSlotQuiet).sentByDefault > 0;
    out.symbol = FromList<std::string>(p, "symbol");
    return out;
}

// ---- one series -----------------------------------------------------------------------------

struct OwnSeries {
    CBarMgrRegistry registry;
    RememberedSeries remembered;
    SeriesStore store{registry, remembered};
};

// The prices of one bar as the library takes them (each double rounded once to a float).
struct BarValues {
    double wall;
    float open, high, low, close, volume;
};

class Series {
public:
    explicit Series(const Parameters& parameters)
        : parameters_(parameters),
          errorText_(2 * parameters.symbol.size() + kErrorRoom, '\0') {}

    std::int32_t barNumber() const { return barNumber_; }
    double lastWall() const { return lastWall_; }

    // One call: a new bar, or the newest again while it forms. Returns the entry's result and
    // the result slots; a failed call leaves the series' numbering as it was and gives the
    // library's message in error.
    float Update(const BarValues& bar, bool sameBar, float* results, std::string& error) {
        const bool newBar = !sameBar || barNumber_ == 0;
        if (newBar && barNumber_ == kMaxBarNumber) {
            error = "more bars than bar numbers a float carries exactly (" +
                    std::to_string(kMaxBarNumber) + ")";
            return -1.0f;
        }
        const std::int32_t barNumber = newBar ? barNumber_ + 1 : barNumber_;
        TrendInputs& in = parameters_.inputs;
        const Stamp stamp = StampOf(bar.wall);
        in.date = stamp.date;
        in.time = stamp.time;
        in.open = bar.open;
        in.high = bar.high;
        in.low = bar.low;
        in.close = bar.close;
        in.value5 = bar.volume;
        in.barNumber = barNumber;
        trend_record::Encode(trend_record::InputsFor(in), record_);
        errorText_[0] = '\0';
        const float result = RunTrendUpdate(store_->store, parameters_.symbol.c_str(), &record_,
                                            errorText_.data());
        if (result < 0.0f) {
            error = errorText_.data();
            return result;
        }
        for (int i = 0; i < kOutputs; ++i) results[i] = GetSlot(record_, kFirstResultSlot + i);
        barNumber_ = barNumber;
        if (newBar) lastWall_ = bar.wall;
        return result;
    }

private:
    Parameters parameters_;
    std::unique_ptr<OwnSeries> store_ = std::make_unique<OwnSeries>();
    TrendVector record_{};
    std::vector<char> errorText_;
    std::int32_t barNumber_ = 0;
    double lastWall_ = 0.0;
};

// ---- the bars of a whole history ------------------------------------------------------------

// Where each price came from, for the messages: the column's number and name in the caller's
// data, in the order open, high, low, close, volume (0 and "" for a missing volume).
struct ColumnLabels {
    std::array<int, 5> numbers;
    std::array<std::string, 5> names;
};

constexpr const char* kPriceRoles[5] = {"open", "high", "low", "close", "volume"};

[[noreturn]] void RowError(R_xlen_t row, double wall, bool hasTime, const std::string& what) {
    Rcpp::stop("row " + std::to_string(row + 1) + " (" + StampText(wall, hasTime) + "): " + what);
}

std::string ColumnText(const ColumnLabels& labels, int role) {
    return "column " + std::to_string(labels.numbers[role]) + " (" + labels.names[role] + ")";
}

// A number as the replay tool shows one it refused.
std::string NumberText(double value) {
    if (std::isnan(value)) return R_IsNA(value) ? "NA" : "NaN";
    if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// The price as the library takes it; an R error naming the row and column when it is missing,
// not finite or beyond a float (as the replay tool refuses such a field).
float PriceAt(const double* values, R_xlen_t row, int role, const ColumnLabels& labels,
              const double* wall, bool hasTime) {
    const double value = values[row];
    if (!std::isfinite(value)) {
        RowError(row, wall[row], hasTime,
                 ColumnText(labels, role) + ": expected a number, found " + NumberText(value));
    }
    const float price = static_cast<float>(value);
    if (!std::isfinite(price)) {
        RowError(row, wall[row], hasTime,
                 ColumnText(labels, role) + ": expected a number within the range of a float, found " +
                     NumberText(value));
    }
    return price;
}

void CheckStamps(const double* wall, R_xlen_t n, bool hasTime) {
    for (R_xlen_t i = 0; i < n; ++i) {
        if (!std::isfinite(wall[i])) RowError(i, wall[i], hasTime, "expected a date, found NA");
        if (wall[i] < kFirstSecond || wall[i] >= kEndSecond) {
            RowError(i, 0.0, false, "expected a date from 1900 to 2158, found one outside");
        }
        if (i > 0 && !(wall[i] > wall[i - 1])) {
            RowError(i, wall[i], hasTime,
                     "expected a bar later than the one on row " + std::to_string(i) + " (" +
                         StampText(wall[i - 1], hasTime) + "), found " +
                         StampText(wall[i], hasTime) + "; rows must run oldest first");
        }
    }
}

struct PriceColumns {
    const double* values[5];  // volume null when missing
};

PriceColumns ColumnsOf(const Rcpp::NumericVector& open, const Rcpp::NumericVector& high,
                       const Rcpp::NumericVector& low, const Rcpp::NumericVector& close,
                       const Rcpp::Nullable<Rcpp::NumericVector>& volume, R_xlen_t n) {
    PriceColumns columns{{open.begin(), high.begin(), low.begin(), close.begin(), nullptr}};
    if (open.size() != n || high.size() != n || low.size() != n || close.size() != n) {
        Rcpp::stop("the dates and the price columns differ in length");
    }
    if (volume.isNotNull()) {
        Rcpp::NumericVector v(volume.get());
        if (v.size() != n) Rcpp::stop("the dates and the volume differ in length");
        columns.values[4] = v.begin();
    }
    return columns;
}

// Every bar checked and rounded to floats before the first call, so that a bad row fails the
// call before any work.
std::vector<BarValues> ReadBars(const double* wall, R_xlen_t n, const PriceColumns& columns,
                                const ColumnLabels& labels, bool hasTime) {
    CheckStamps(wall, n, hasTime);
    if (n > kMaxBarNumber) {
        Rcpp::stop("more bars than bar numbers a float carries exactly (" +
                   std::to_string(kMaxBarNumber) + ")");
    }
    std::vector<BarValues> bars(static_cast<std::size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i) {
        BarValues& bar = bars[static_cast<std::size_t>(i)];
        bar.wall = wall[i];
        bar.open = PriceAt(columns.values[0], i, 0, labels, wall, hasTime);
        bar.high = PriceAt(columns.values[1], i, 1, labels, wall, hasTime);
        bar.low = PriceAt(columns.values[2], i, 2, labels, wall, hasTime);
        bar.close = PriceAt(columns.values[3], i, 3, labels, wall, hasTime);
        // A missing or non-finite volume counts as 0: the volume changes no result.
        const double volume = columns.values[4] != nullptr ? columns.values[4][i] : 0.0;
        bar.volume = std::isfinite(volume) ? static_cast<float>(volume) : 0.0f;
    }
    return bars;
}

ColumnLabels LabelsOf(const Rcpp::IntegerVector& numbers, const Rcpp::CharacterVector& names) {
    ColumnLabels labels{};
    for (int i = 0; i < 5 && i < numbers.size() && i < names.size(); ++i) {
        labels.numbers[i] = numbers[i];
        labels.names[i] = Rcpp::as<std::string>(names[i]);
    }
    return labels;
}

// The result columns' kinds, as the Python package gives them: level, run count and direction
// whole numbers (missing when a slot holds none), the colour as a colour, the rest floats.
std::vector<ColumnKind> ColumnKinds() {
    std::vector<ColumnKind> kinds;
    for (const SlotInfo& slot : kResultSlots) {
        const std::string_view column = slot.column;
        kinds.push_back(slot.kind == SlotKind::Colour ? ColumnKind::Colour
                        : column == "level" || column == "run_count" || column == "direction"
                            ? ColumnKind::Integer
                            : ColumnKind::Float);
    }
    return kinds;
}

// A colour value of the record (red in the low byte) as R writes one: 0xRRGGBB.
double RgbOf(std::uint32_t value) {
    return static_cast<double>((value & 0xFF) << 16 | (value & 0xFF00) | (value >> 16 & 0xFF));
}

// The calls' results laid out as an R matrix of doubles, rows x outputs, NA without a result.
class ResultMatrix {
public:
    explicit ResultMatrix(R_xlen_t rows) : rows_(rows), kinds_(ColumnKinds()) {
        std::size_t counts[3] = {0, 0, 0};
        for (ColumnKind kind : kinds_) {
            columns_.kinds.push_back(kind);
            columns_.columnOfOutput.push_back(static_cast<int>(counts[static_cast<int>(kind)]++));
        }
        const auto n = static_cast<std::size_t>(rows);
        floats_.resize(counts[0] * n);
        integers_.resize(counts[1] * n);
        missing_.reset(new bool[counts[1] * n]);
        codes_.resize(counts[2] * n);
        columns_.floats = floats_.data();
        columns_.integers = integers_.data();
        columns_.missing = missing_.get();
        columns_.colourCodes = codes_.data();
        columns_.rows = rows;
        columns_.Clear();
    }

    ResultColumns& columns() { return columns_; }

    Rcpp::NumericMatrix Matrix() const {
        Rcpp::NumericMatrix out(rows_, kOutputs);
        for (int i = 0; i < kOutputs; ++i) {
            const std::int64_t base = columns_.columnOfOutput[i] * rows_;
            double* column = out.begin() + static_cast<R_xlen_t>(i) * rows_;
            switch (kinds_[i]) {
                case ColumnKind::Float:
                    for (R_xlen_t r = 0; r < rows_; ++r) {
                        const float value = floats_[base + r];
                        column[r] = std::isnan(value) ? NA_REAL : static_cast<double>(value);
                    }
                    break;
                case ColumnKind::Integer:
                    for (R_xlen_t r = 0; r < rows_; ++r) {
                        column[r] = missing_[base + r] ? NA_REAL : integers_[base + r];
                    }
                    break;
                case ColumnKind::Colour: {
                    const std::vector<std::uint32_t>& seen =
                        columns_.colours[static_cast<std::size_t>(columns_.columnOfOutput[i])];
                    for (R_xlen_t r = 0; r < rows_; ++r) {
                        const std::int32_t code = codes_[base + r];
                        column[r] = code < 0 ? NA_REAL : RgbOf(seen[code]);
                    }
                    break;
                }
            }
        }
        Rcpp::CharacterVector names(kOutputs);
        for (int i = 0; i < kOutputs; ++i) names[i] = std::string(kResultSlots[i].column);
        out.attr("dimnames") = Rcpp::List::create(R_NilValue, names);
        return out;
    }

private:
    R_xlen_t rows_;
    std::vector<ColumnKind> kinds_;
    ResultColumns columns_;
    std::vector<float> floats_;
    std::vector<std::int32_t> integers_;
    std::unique_ptr<bool[]> missing_;
    std::vector<std::int32_t> codes_;
};

// The calls of every bar into one new series, outputs put into results; the first library
// error stops the run as an R error (after the series is gone).
void RunBars(const Parameters& parameters, const std::vector<BarValues>& bars,
             ResultColumns& results, bool hasTime) {
    std::string error;
    R_xlen_t failedRow = -1;
    {
        Series series(parameters);
        // The results are defined in the default floating-point state, whatever R's.
        platform::FloatEnvironmentGuard floatEnvironment;
        std::array<float, kOutputs> outputs{};
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const float code = series.Update(bars[i], false, outputs.data(), error);
            if (!error.empty()) {
                failedRow = static_cast<R_xlen_t>(i);
                break;
            }
            if (code > 0.0f) results.Put(static_cast<std::int64_t>(i), outputs.data());
        }
    }
    if (failedRow >= 0) RowError(failedRow, bars[failedRow].wall, hasTime, error);
}

// ---- the bar type from the spacing ----------------------------------------------------------

// The most common of the values, the smallest on a tie; 0 when there are none.
long long MostCommon(const std::vector<long long>& values) {
    std::map<long long, int> counts;
    for (long long value : values) ++counts[value];
    long long best = 0;
    int bestCount = 0;
    for (auto [value, count] : counts) {
        if (count > bestCount) {
            best = value;
            bestCount = count;
        }
    }
    return best;
}

}  // namespace

// [[Rcpp::init]]
void wyx_install_embedding(DllInfo*) { embedding::InstallEmbedding(); }

// The bar type code and interval that the spacing of the first rows implies, by the replay
// tool's rule: intraday bars of the typical minutes between rows of one day, else daily, weekly
// or monthly bars by the typical days between rows.
// [[Rcpp::export(.wyx_spacing)]]
Rcpp::IntegerVector WyxSpacing(const Rcpp::NumericVector& wall, bool hasTime) {
    std::vector<long long> minutes, days;
    const R_xlen_t n = std::min<R_xlen_t>(wall.size(), kSpacingRows);
    for (R_xlen_t i = 1; i < n; ++i) {
        if (!std::isfinite(wall[i - 1]) || !std::isfinite(wall[i])) continue;
        const auto a = static_cast<long long>(std::floor(wall[i - 1]));
        const auto b = static_cast<long long>(std::floor(wall[i]));
        const long long dayA = FloorDivide(a, 86400), dayB = FloorDivide(b, 86400);
        if (hasTime && dayA == dayB && b > a) minutes.push_back(std::max(1LL, (b - a) / 60));
        if (dayA != dayB) days.push_back(dayB - dayA);
    }
    if (!minutes.empty() && minutes.size() * 2 >= days.size()) {
        return {kIntradayBars, static_cast<int>(std::min(MostCommon(minutes), 1440LL))};
    }
    const long long gap = MostCommon(days);
    return {gap >= 20 ? kMonthlyBars : gap >= 5 ? kWeeklyBars : kDailyBars, 1};
}

// Wall-clock seconds since 1970 of calendar fields (as POSIXlt holds them: years since 1900,
// months from 0), by arithmetic.
// [[Rcpp::export(.wyx_wall_seconds)]]
Rcpp::NumericVector WyxWallSeconds(const Rcpp::IntegerVector& year, const Rcpp::IntegerVector& mon,
                                   const Rcpp::IntegerVector& mday, const Rcpp::IntegerVector& hour,
                                   const Rcpp::IntegerVector& min, const Rcpp::NumericVector& sec) {
    const R_xlen_t n = year.size();
    Rcpp::NumericVector wall(n);
    for (R_xlen_t i = 0; i < n; ++i) {
        if (year[i] == NA_INTEGER || mon[i] == NA_INTEGER || mday[i] == NA_INTEGER ||
            hour[i] == NA_INTEGER || min[i] == NA_INTEGER || !std::isfinite(sec[i])) {
            wall[i] = NA_REAL;
            continue;
        }
        const std::int64_t days = DaysFromCivil(year[i] + 1900LL, mon[i] + 1LL, mday[i]);
        wall[i] = static_cast<double>(days * 86400 + hour[i] * 3600LL + min[i] * 60LL) +
                  std::floor(sec[i]);
    }
    return wall;
}

// The results of every bar as a matrix (bars x the 13 result columns), NA where a call gave no
// result. R errors for a bad row (naming it) and for the library's error on a bar.
// [[Rcpp::export(.wyx_compute)]]
Rcpp::NumericMatrix WyxCompute(const Rcpp::List& parameters, const Rcpp::NumericVector& wall,
                               const Rcpp::NumericVector& open, const Rcpp::NumericVector& high,
                               const Rcpp::NumericVector& low, const Rcpp::NumericVector& close,
                               const Rcpp::Nullable<Rcpp::NumericVector>& volume,
                               const Rcpp::IntegerVector& columnNumbers,
                               const Rcpp::CharacterVector& columnNames, bool hasTime) {
    const Parameters p = ParametersOf(parameters);
    const R_xlen_t n = wall.size();
    const PriceColumns columns = ColumnsOf(open, high, low, close, volume, n);
    const std::vector<BarValues> bars =
        ReadBars(wall.begin(), n, columns, LabelsOf(columnNumbers, columnNames), hasTime);
    ResultMatrix results(n);
    RunBars(p, bars, results.columns(), hasTime);
    return results.Matrix();
}

// Seconds the core alone spends on the calls of every bar (repeats times, the least kept): the
// same bars, parameters and record filling as WyxCompute, without R's data on either side.
// [[Rcpp::export(.wyx_core_seconds)]]
double WyxCoreSeconds(const Rcpp::List& parameters, const Rcpp::NumericVector& wall,
                      const Rcpp::NumericVector& open, const Rcpp::NumericVector& high,
                      const Rcpp::NumericVector& low, const Rcpp::NumericVector& close,
                      const Rcpp::Nullable<Rcpp::NumericVector>& volume, int repeats) {
    const Parameters p = ParametersOf(parameters);
    const R_xlen_t n = wall.size();
    const ColumnLabels labels{};
    const std::vector<BarValues> bars =
        ReadBars(wall.begin(), n, ColumnsOf(open, high, low, close, volume, n), labels, false);
    double best = INFINITY;
    std::array<float, kOutputs> outputs{};
    for (int r = 0; r < repeats; ++r) {
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        {
            Series series(p);
            platform::FloatEnvironmentGuard floatEnvironment;
            for (const BarValues& bar : bars) series.Update(bar, false, outputs.data(), error);
        }
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (!error.empty()) Rcpp::stop(error);
        best = std::min(best, spent.count());
    }
    return best;
}

// A new series for the incremental form.
// [[Rcpp::export(.wyx_series_new)]]
SEXP WyxSeriesNew(const Rcpp::List& parameters) {
    return Rcpp::XPtr<Series>(new Series(ParametersOf(parameters)), true);
}

// One bar into a series: the 13 results as a list (NULL while there is none). A bar older than
// the newest, a new bar with the newest's stamp or a forming bar with another stamp is refused
// and leaves the series as it was, as is a bad price or the library's error.
// [[Rcpp::export(.wyx_series_update)]]
SEXP WyxSeriesUpdate(SEXP pointer, double wall, const Rcpp::NumericVector& prices, bool sameBar,
                     bool hasTime, const Rcpp::CharacterVector& names) {
    Rcpp::XPtr<Series> series(pointer);
    if (prices.size() != 5) Rcpp::stop("a bar has open, high, low, close and volume");
    if (!std::isfinite(wall)) Rcpp::stop("expected a date, found NA");
    if (wall < kFirstSecond || wall >= kEndSecond) {
        Rcpp::stop("expected a date from 1900 to 2158, found one outside");
    }
    if (series->barNumber() > 0) {
        const double last = series->lastWall();
        const std::string text = StampText(wall, hasTime), lastText = StampText(last, hasTime);
        if (sameBar && wall != last) {
            Rcpp::stop("same_bar = TRUE sends the newest bar again, of " + lastText +
                       ", but this bar is of " + text);
        }
        if (!sameBar && !(wall > last)) {
            Rcpp::stop("expected a bar later than the newest one (" + lastText + "), found " +
                       text);
        }
    }
    ColumnLabels labels{{1, 2, 3, 4, 5}, {}};
    for (int i = 0; i < 5 && i < names.size(); ++i) labels.names[i] = Rcpp::as<std::string>(names[i]);
    const double* values = prices.begin();
    BarValues bar{wall, 0, 0, 0, 0, 0};
    float* slots[4] = {&bar.open, &bar.high, &bar.low, &bar.close};
    for (int role = 0; role < 4; ++role) {
        const double value = values[role];
        const float price = static_cast<float>(value);
        if (!std::isfinite(value) || !std::isfinite(price)) {
            Rcpp::stop(labels.names[role] + ": expected a number" +
                       (std::isfinite(value) ? " within the range of a float" : "") + ", found " +
                       NumberText(value));
        }
        *slots[role] = price;
    }
    bar.volume = std::isfinite(values[4]) ? static_cast<float>(values[4]) : 0.0f;
    std::array<float, kOutputs> outputs{};
    std::string error;
    float code = 0.0f;
    {
        platform::FloatEnvironmentGuard floatEnvironment;
        code = series->Update(bar, sameBar, outputs.data(), error);
    }
    if (!error.empty()) Rcpp::stop(error);
    if (code <= 0.0f) return R_NilValue;
    Rcpp::List out(kOutputs);
    Rcpp::CharacterVector columnNames(kOutputs);
    for (int i = 0; i < kOutputs; ++i) {
        const SlotInfo& slot = kResultSlots[static_cast<std::size_t>(i)];
        const std::string_view column = slot.column;
        const float value = outputs[static_cast<std::size_t>(i)];
        columnNames[i] = std::string(column);
        if (slot.kind == SlotKind::Colour) {
            out[i] = HexColour(ColourValueOf(value));
        } else if ((column == "same_bar" || column == "level" || column == "run_count" ||
                    column == "direction") &&
                   std::fabs(value) < 2147483648.0f) {
            out[i] = static_cast<int>(value);
        } else {
            out[i] = static_cast<double>(value);
        }
    }
    out.attr("names") = columnNames;
    return out;
}

// The bar number of the newest bar sent (0 before the first).
// [[Rcpp::export(.wyx_series_bar_number)]]
int WyxSeriesBarNumber(SEXP pointer) { return Rcpp::XPtr<Series>(pointer)->barNumber(); }

// The tables the R side builds its defaults, names and checks from.
// [[Rcpp::export(.wyx_tables)]]
Rcpp::List WyxTables() {
    const std::size_t count = std::size(kIndicatorParameters);
    Rcpp::CharacterVector names(count), kinds(count);
    Rcpp::NumericVector sent(count), minimum(count);
    Rcpp::IntegerVector slots(count);
    for (std::size_t i = 0; i < count; ++i) {
        const ParameterInfo& parameter = kIndicatorParameters[i];
        names[i] = std::string(parameter.name);
        slots[i] = parameter.slot;
        sent[i] = parameter.sentByDefault;
        minimum[i] = parameter.minimum == kNoLimit ? NA_REAL : parameter.minimum;
        const char* kind = "float";
        switch (parameter.kind) {
            case ParameterKind::Float: kind = "float"; break;
            case ParameterKind::Integer: kind = "integer"; break;
            case ParameterKind::Flag: kind = "flag"; break;
            case ParameterKind::Colour: kind = "colour"; break;
            case ParameterKind::BarType: kind = "bar_type"; break;
        }
        kinds[i] = kind;
    }
    Rcpp::CharacterVector results(kOutputs);
    for (int i = 0; i < kOutputs; ++i) results[i] = std::string(kResultSlots[i].column);
    std::vector<std::string> typeNames;
    std::vector<int> typeCodes;
    for (const BarTypeInfo& type : kBarTypes) {
        for (std::string_view name : type.names) {
            if (name.empty()) continue;
            typeNames.emplace_back(name);
            typeCodes.push_back(type.code);
        }
    }
    Rcpp::IntegerVector barTypes(typeCodes.begin(), typeCodes.end());
    barTypes.attr("names") = typeNames;
    Rcpp::DataFrame table = Rcpp::DataFrame::create(
        Rcpp::Named("name") = names, Rcpp::Named("slot") = slots, Rcpp::Named("kind") = kinds,
        Rcpp::Named("sent") = sent, Rcpp::Named("minimum") = minimum,
        Rcpp::Named("stringsAsFactors") = false);
    return Rcpp::List::create(Rcpp::Named("parameters") = table,
                              Rcpp::Named("results") = results,
                              Rcpp::Named("bar_types") = barTypes,
                              Rcpp::Named("version") = std::string(kTrendVersion));
}

// The bits of each value rounded to a float (as a whole number from 0 to 2^32 - 1, NA for NA),
// for comparing results bit for bit.
// [[Rcpp::export(.wyx_float_bits)]]
Rcpp::NumericVector WyxFloatBits(const Rcpp::NumericVector& values) {
    Rcpp::NumericVector bits(values.size());
    for (R_xlen_t i = 0; i < values.size(); ++i) {
        if (R_IsNA(values[i])) {
            bits[i] = NA_REAL;
            continue;
        }
        const float value = static_cast<float>(values[i]);
        std::uint32_t word = 0;
        std::memcpy(&word, &value, sizeof word);
        bits[i] = static_cast<double>(word);
    }
    return bits;
}
