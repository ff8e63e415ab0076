// The compiled half of the R package wyxtrend: the library's core over R's numeric vectors.
//
// Each computation (a wyx_trend() call, a series object) owns a series store of its own: a
// registry holding its one series and the series its calls remember, so nothing is shared with
// another computation and dropping the store releases every bar. R calls in one thread only;
// the core's settings and log state is the embedding's, without files (entry/embedding.h), on
// the platform's embedded side (the C library's heap and clock, no files of its own).
//
// Stamps arrive as wall-clock seconds since 1970 (a Date index as days times 86400, a POSIXct
// index moved into its own zone by the R side) and become YYYYMMDD and HHMM by arithmetic.
#include <Rcpp.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "entry/embedding.h"
#include "harness/bar_spacing.h"
#include "harness/civil_days.h"
#include "harness/trend_record.h"
#include "platform/float_environment.h"
#include "platform/platform.h"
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

// Years a bar's date slot carries: (year - 1900) * 10000 + MMDD in a float, exactly.
constexpr double kFirstSecond = -2208988800.0;  // 1900-01-01
constexpr double kEndSecond = 5964969600.0;     // 2159-01-01

// A stamp the record's date slot carries; false for NA too.
inline bool InRange(double wall) { return wall >= kFirstSecond && wall < kEndSecond; }

// The whole seconds of a stamp in range, floored (by a cast: std::floor is a library call on the
// x86-64 baseline).
inline std::int64_t FloorSeconds(double wall) {
    const auto seconds = static_cast<std::int64_t>(wall);
    return static_cast<double>(seconds) > wall ? seconds - 1 : seconds;
}

struct Stamp {
    std::int32_t date;  // YYYYMMDD
    std::int32_t time;  // HHMMSS
};

// The date and time of wall-clock seconds, the second floored. wall must be finite and in range.
inline Stamp StampOf(double wall) {
    const std::int64_t seconds = FloorSeconds(wall);
    const std::int64_t days = FloorDivide(seconds, 86400);
    const std::int64_t inDay = seconds - days * 86400;
    return {static_cast<std::int32_t>(CivilFromDays(days).Number()),
            static_cast<std::int32_t>(inDay / 3600 * 10000 + inDay / 60 % 60 * 100 + inDay % 60)};
}

// The record's date (YYYYMMDD) and time (HHMM: the record carries no seconds) of wall-clock
// seconds, the second floored, for stamps that mostly rise a day or less at a time: the date of
// the last day seen is kept, and a later day of the same month (every month has 28 days) is
// counted on from it instead of converted anew.
class Calendar {
public:
    struct RecordStamp {
        std::int32_t date;  // YYYYMMDD
        std::int32_t hhmm;
    };

    RecordStamp Of(double wall) {
        const std::int64_t seconds = FloorSeconds(wall);
        const std::int64_t days = FloorDivide(seconds, 86400);
        const auto minuteOfDay = static_cast<std::int32_t>(seconds - days * 86400) / 60;
        const std::int64_t gap = days - days_;
        if (gap != 0) {
            if (gap > 0 && gap <= 28 - dayOfMonth_) {
                date_ += static_cast<std::int32_t>(gap);
                dayOfMonth_ += static_cast<int>(gap);
            } else {
                date_ = DateOf(days, dayOfMonth_);
            }
            days_ = days;
        }
        return {date_, minuteOfDay / 60 * 100 + minuteOfDay % 60};
    }

private:
    // Out of line: a new month comes once in some twenty daily bars.
    [[gnu::noinline]] static std::int32_t DateOf(std::int64_t days, int& dayOfMonth) {
        const CivilDate civil = CivilFromDays(days);
        dayOfMonth = civil.day;
        return static_cast<std::int32_t>(civil.Number());
    }

    std::int64_t days_ = std::numeric_limits<std::int64_t>::min() / 2;  // no day yet
    std::int32_t date_ = 0;
    int dayOfMonth_ = 28;
};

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

std::string NumberText(double value);

// A double that a float holds, rounded once; false for NaN and beyond the float's range.
inline bool FloatOf(double value, float& out) {
    if (!(std::fabs(value) <= static_cast<double>(FLT_MAX))) return false;
    out = static_cast<float>(value);
    return true;
}

// Integers travel to the library as floats, which hold every integer up to this one exactly.
constexpr double kLargestExactInteger = 16777216.0;

// The one number of element name of the parameter list, or an R error naming it.
double NumberOf(const Rcpp::List& list, const char* name, const char* what) {
    SEXP value = list[name];
    if ((TYPEOF(value) != REALSXP && TYPEOF(value) != INTSXP) || Rf_xlength(value) != 1) {
        Rcpp::stop(std::string(name) + " must be " + what);
    }
    const double number = Rf_asReal(value);
    if (TYPEOF(value) == INTSXP && INTEGER(value)[0] == NA_INTEGER) {
        Rcpp::stop(std::string(name) + " must be " + what + ", not NA");
    }
    return number;
}

std::int32_t WholeOf(const Rcpp::List& list, const char* name) {
    const double value = NumberOf(list, name, "a whole number");
    if (!(std::fabs(value) <= kLargestExactInteger) || value != std::floor(value)) {
        Rcpp::stop(std::string(name) + " must be a whole number from -16777216 to 16777216, not " +
                   NumberText(value));
    }
    return static_cast<std::int32_t>(value);
}

float FiniteOf(const Rcpp::List& list, const char* name) {
    const double value = NumberOf(list, name, "a finite number");
    float number = 0.0f;
    if (!FloatOf(value, number)) {
        Rcpp::stop(std::string(name) + " must be a finite number within the range of a float, not " +
                   NumberText(value));
    }
    return number;
}

// A bar type by code or by any of its names, in any letter case.
std::int32_t BarTypeOf(const Rcpp::List& list) {
    SEXP value = list["bar_type"];
    if (TYPEOF(value) != STRSXP) return WholeOf(list, "bar_type");
    std::string name = Rf_xlength(value) == 1 && STRING_ELT(value, 0) != NA_STRING
                           ? std::string(CHAR(STRING_ELT(value, 0)))
                           : std::string("NA");
    std::string lower = name;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (const BarTypeInfo* type = FindBarTypeNamed(lower)) return type->code;
    std::string known;
    for (const BarTypeInfo& type : kBarTypes) {
        for (std::string_view typeName : type.names) {
            if (!typeName.empty()) known += (known.empty() ? "" : ", ") + std::string(typeName);
        }
    }
    Rcpp::stop("unknown bar type \"" + name + "\"; one of " + known);
}

struct Parameters {
    TrendInputs inputs{};  // the parameters' slots; the bar's are filled per call
    std::string symbol;
};

// The parameters checked as the replay tool checks its options; colours come as the
// platform's 24-bit values (the R side reads R's colours).
Parameters ParametersOf(const Rcpp::List& p) {
    Parameters out;
    TrendInputs& in = out.inputs;
    in.window = WholeOf(p, "window");
    in.smoothing = WholeOf(p, "smoothing");
    in.weightCurve = FiniteOf(p, "weight_curve");
    in.sensitivity = FiniteOf(p, "sensitivity");
    in.closeWeight = FiniteOf(p, "close_weight");
    in.barType = BarTypeOf(p);
    in.interval = WholeOf(p, "interval");
    in.upColour = WholeOf(p, "up_colour");
    in.neutralColour = WholeOf(p, "neutral_colour");
    in.downColour = WholeOf(p, "down_colour");
    // The package writes no log, so the start lines have nowhere to go anyway.
    in.quiet = ParameterAt(kSlotQuiet).sentByDefault > 0;
    SEXP symbol = p["symbol"];
    if (TYPEOF(symbol) != STRSXP || Rf_xlength(symbol) != 1 || STRING_ELT(symbol, 0) == NA_STRING ||
        Rf_length(STRING_ELT(symbol, 0)) < 1 || Rf_length(STRING_ELT(symbol, 0)) > 256) {
        Rcpp::stop("symbol must be one text of 1 to 256 characters");
    }
    out.symbol = CHAR(STRING_ELT(symbol, 0));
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
          errorText_(2 * parameters.symbol.size() + kErrorRoom, '\0') {
        // The parameters' slots once; each call puts only its bar's slots (PutBar).
        TrendInputs in = parameters.inputs;
        in.date = 19000101;
        in.barNumber = 1;
        trend_record::Encode(trend_record::InputsFor(in), record_);
    }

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
        PutBar(bar, barNumber);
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

    // The next bar of a whole history, for a caller that has checked beforehand that the bar
    // numbers suffice and drops the series at the first failure: the call's result code, the
    // results left in record(), a failure's message in errorText().
    float Next(const BarValues& bar) {
        PutBar(bar, ++barNumber_);
        errorText_[0] = '\0';
        return RunTrendUpdate(store_->store, parameters_.symbol.c_str(), &record_,
                              errorText_.data());
    }

    const TrendVector& record() const { return record_; }
    const char* errorText() const { return errorText_.data(); }

private:
    // The bar's input slots, encoded as trend_record::InputsFor encodes them: the date as
    // (year - 1900) * 10000 + MMDD, the time as HHMM.
    void PutBar(const BarValues& bar, std::int32_t barNumber) {
        const Calendar::RecordStamp stamp = calendar_.Of(bar.wall);
        SetSlot(record_, kSlotDate, static_cast<float>(stamp.date - 19000000));
        SetSlot(record_, kSlotTime, static_cast<float>(stamp.hhmm));
        SetSlot(record_, kSlotOpen, bar.open);
        SetSlot(record_, kSlotHigh, bar.high);
        SetSlot(record_, kSlotLow, bar.low);
        SetSlot(record_, kSlotClose, bar.close);
        SetSlot(record_, kSlotValue5, bar.volume);
        SetSlot(record_, kSlotBarNumber, static_cast<float>(barNumber));
    }

    Parameters parameters_;
    Calendar calendar_;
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

// The refusal of a price that is missing, not finite or beyond a float, naming the row and
// column as the replay tool refuses such a field. Out of line: most prices pass.
[[noreturn]] __attribute__((noinline, cold)) void PriceError(double value, R_xlen_t row, int role,
                                                             const ColumnLabels& labels,
                                                             double wall, bool hasTime) {
    const std::string range = std::isfinite(value) ? " within the range of a float" : "";
    RowError(row, wall, hasTime,
             ColumnText(labels, role) + ": expected a number" + range + ", found " +
                 NumberText(value));
}

// The price as the library takes it: the double rounded once to a float.
inline float PriceAt(const double* values, R_xlen_t row, int role, const ColumnLabels& labels,
                     const double* wall, bool hasTime) {
    float price = 0.0f;
    if (!FloatOf(values[row], price)) PriceError(values[row], row, role, labels, wall[row], hasTime);
    return price;
}

// The price columns of the caller's data: a numeric matrix (an xts's) or a list of numeric
// vectors (a data frame), each column found by its 1-based number; volume null when missing.
struct PriceColumns {
    const double* values[5];
};

PriceColumns ColumnsOf(SEXP data, const Rcpp::IntegerVector& numbers, R_xlen_t n) {
    if (numbers.size() != 5) Rcpp::stop("five column numbers: open, high, low, close, volume");
    PriceColumns columns{};
    const bool matrix = Rf_isMatrix(data);
    if (matrix && (TYPEOF(data) != REALSXP || Rf_nrows(data) != n)) {
        Rcpp::stop("the prices must be a numeric matrix with a row per date");
    }
    if (!matrix && TYPEOF(data) != VECSXP) Rcpp::stop("the prices must be a matrix or a list");
    const R_xlen_t width = matrix ? Rf_ncols(data) : Rf_xlength(data);
    for (int role = 0; role < 5; ++role) {
        const int number = numbers[role];
        if (number == 0 && role == 4) continue;
        if (number < 1 || number > width) Rcpp::stop("a price column number is out of range");
        if (matrix) {
            columns.values[role] = REAL(data) + static_cast<R_xlen_t>(number - 1) * n;
        } else {
            SEXP column = VECTOR_ELT(data, number - 1);
            if (TYPEOF(column) != REALSXP || Rf_xlength(column) != n) {
                Rcpp::stop("the price columns must be numeric vectors as long as the dates");
            }
            columns.values[role] = REAL(column);
        }
    }
    return columns;
}

ColumnLabels LabelsOf(const Rcpp::IntegerVector& numbers, const Rcpp::CharacterVector& names) {
    ColumnLabels labels{};
    for (int i = 0; i < 5 && i < numbers.size() && i < names.size(); ++i) {
        labels.numbers[i] = numbers[i];
        labels.names[i] = Rcpp::as<std::string>(names[i]);
    }
    return labels;
}

// The refusal of a row's date: missing, out of range, or not later than the row's above.
[[noreturn]] __attribute__((noinline, cold)) void StampError(const double* wall, R_xlen_t i,
                                                             bool hasTime) {
    const double stamp = wall[i];
    if (!std::isfinite(stamp)) RowError(i, stamp, hasTime, "expected a date, found NA");
    if (!InRange(stamp)) {
        RowError(i, 0.0, false, "expected a date from 1900 to 2158, found one outside");
    }
    RowError(i, stamp, hasTime,
             "expected a bar later than the one on row " + std::to_string(i) + " (" +
                 StampText(wall[i - 1], hasTime) + "), found " + StampText(stamp, hasTime) +
                 "; rows must run oldest first");
}

// The row's bar, checked as the replay tool checks its rows: a date later than the row's
// above, every price a finite number in the float range. An R error naming the row otherwise.
[[gnu::always_inline]] inline BarValues BarAt(const double* wall, R_xlen_t i, const PriceColumns& columns,
                       const ColumnLabels& labels, bool hasTime) {
    const double stamp = wall[i];
    if (!InRange(stamp) || (i > 0 && !(stamp > wall[i - 1]))) StampError(wall, i, hasTime);
    BarValues bar;
    bar.wall = stamp;
    bar.open = PriceAt(columns.values[0], i, 0, labels, wall, hasTime);
    bar.high = PriceAt(columns.values[1], i, 1, labels, wall, hasTime);
    bar.low = PriceAt(columns.values[2], i, 2, labels, wall, hasTime);
    bar.close = PriceAt(columns.values[3], i, 3, labels, wall, hasTime);
    // A missing or non-finite volume counts as 0 (the volume changes no result); a finite one
    // must fit a float, as the replay tool asks of it.
    const double* volume = columns.values[4];
    bar.volume = volume != nullptr && std::isfinite(volume[i])
                     ? PriceAt(volume, i, 4, labels, wall, hasTime)
                     : 0.0f;
    return bar;
}

// How each result column is given, as the Python package gives them: level, run count and
// direction whole numbers (missing when a slot holds none), the colour as 0xRRGGBB, the rest
// floats as they stand.
enum class RColumn { Float, Whole, Colour };

constexpr std::array<RColumn, kOutputs> ColumnKinds() {
    std::array<RColumn, kOutputs> kinds{};
    for (int i = 0; i < kOutputs; ++i) {
        const SlotInfo& slot = kResultSlots[static_cast<std::size_t>(i)];
        const std::string_view column = slot.column;
        kinds[i] = slot.kind == SlotKind::Colour ? RColumn::Colour
                   : column == "level" || column == "run_count" || column == "direction"
                       ? RColumn::Whole
                       : RColumn::Float;
    }
    return kinds;
}

// A slot that holds a whole number an R integer carries; anything else is missing.
inline bool IsWhole(float value) {
    return std::fabs(value) < 2147483648.0f &&
           value == static_cast<float>(static_cast<std::int32_t>(value));
}

// A colour value of the record (red in the low byte) as R writes one: 0xRRGGBB.
inline double RgbOf(std::uint32_t value) {
    return static_cast<double>((value & 0xFF) << 16 | (value & 0xFF00) | (value >> 16 & 0xFF));
}

// The results of the calls in R's column-major matrix (rows x outputs), written a bar at a time
// from the record's result slots into the columns side by side, each column's conversion
// chosen when compiling.
class ResultMatrix {
public:
    ResultMatrix(double* matrix, R_xlen_t rows) {
        for (int i = 0; i < kOutputs; ++i) columns_[i] = matrix + static_cast<R_xlen_t>(i) * rows;
    }

    void Put(R_xlen_t row, const TrendVector& record) {
        PutCells(row, record, std::make_index_sequence<kOutputs>{});
    }
    // A row without a result.
    void Missing(R_xlen_t row) {
        for (int i = 0; i < kOutputs; ++i) columns_[i][row] = NA_REAL;
    }

private:
    static constexpr std::array<RColumn, kOutputs> kKinds = ColumnKinds();

    template <std::size_t... Output>
    void PutCells(R_xlen_t row, const TrendVector& record, std::index_sequence<Output...>) {
        ((columns_[Output][row] = CellOf<kKinds[Output]>(
              GetSlot(record, kFirstResultSlot + static_cast<int>(Output)))),
         ...);
    }

    template <RColumn kind>
    static double CellOf(float value) {
        if constexpr (kind == RColumn::Float) return static_cast<double>(value);
        if constexpr (kind == RColumn::Whole) {
            return IsWhole(value) ? static_cast<double>(value) : NA_REAL;
        }
        if constexpr (kind == RColumn::Colour) return RgbOf(ColourValueOf(value));
    }

    std::array<double*, kOutputs> columns_{};
};

// The results' dimnames, made once and shared by every result: R copies an attribute's value
// before it changes one that more than one object holds.
SEXP ResultDimnames() {
    static const SEXP dimnames = [] {
        Rcpp::CharacterVector names(kOutputs);
        for (int i = 0; i < kOutputs; ++i) names[i] = std::string(kResultSlots[i].column);
        SEXP list = Rcpp::List::create(R_NilValue, names);
        R_PreserveObject(list);
        MARK_NOT_MUTABLE(list);
        return list;
    }();
    return dimnames;
}

Rcpp::NumericMatrix EmptyResults(R_xlen_t rows) {
    Rcpp::NumericMatrix out = Rcpp::no_init(rows, kOutputs);
    Rf_setAttrib(out, R_DimNamesSymbol, ResultDimnames());
    return out;
}

}  // namespace

namespace {

// The library's message boxes (a log line too long for its buffer) as lines of R's console.
void ConsoleMessage(const char* text, const char* caption) {
    REprintf("[%s] %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
}

}  // namespace

// The core embedded without files, its message boxes (which the embedded side drops) on R's
// console.
// [[Rcpp::init]]
void wyx_install_embedding(DllInfo*) {
    embedding::InstallEmbedding();
    platform::Operations& ops = platform::Ops();
    ops.messageBox = ConsoleMessage;
    ops.plainMessageBox = ConsoleMessage;
}

// The bar type code and interval that the spacing of the first rows implies, by the replay
// tool's rule: intraday bars of the typical minutes between rows of one day, else daily, weekly
// or monthly bars by the typical days between rows.
// [[Rcpp::export(.wyx_spacing, rng = false)]]
Rcpp::IntegerVector WyxSpacing(const Rcpp::NumericVector& wall, bool hasTime) {
    std::vector<long long> minutes, days;
    const R_xlen_t n = std::min<R_xlen_t>(wall.size(), kSpacingRows);
    for (R_xlen_t i = 1; i < n; ++i) {
        // Dates the calls refuse (NA, out of range) tell nothing.
        if (!InRange(wall[i - 1]) || !InRange(wall[i])) continue;
        const long long a = FloorSeconds(wall[i - 1]);
        const long long b = FloorSeconds(wall[i]);
        const long long dayA = FloorDivide(a, 86400), dayB = FloorDivide(b, 86400);
        if (hasTime && dayA == dayB && b > a) minutes.push_back(std::max(1LL, (b - a) / 60));
        if (dayA != dayB) days.push_back(dayB - dayA);
    }
    const SpacedBarType spaced = BarTypeOfSpacing(minutes, days);
    return {spaced.barType, spaced.interval};
}

// Wall-clock seconds since 1970 of calendar fields (as POSIXlt holds them: years since 1900,
// months from 0), by arithmetic.
// [[Rcpp::export(.wyx_wall_seconds, rng = false)]]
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

// The results of every bar as an xts on index (bars x the 13 result columns), NA where a call
// gave no result: the one matrix filled, then given the attributes xts() gives it. data holds
// the prices (see PriceColumns), columnNames name them for the messages. R errors for a bad row
// (naming it) and for the library's error on a bar.
// [[Rcpp::export(.wyx_compute, rng = false)]]
Rcpp::NumericMatrix WyxCompute(const Rcpp::List& parameters, const Rcpp::NumericVector& wall,
                               SEXP data, const Rcpp::IntegerVector& columnNumbers,
                               const Rcpp::CharacterVector& columnNames, bool hasTime,
                               SEXP index) {
    const Parameters p = ParametersOf(parameters);
    const R_xlen_t n = wall.size();
    if (n > kMaxBarNumber) {
        Rcpp::stop("more bars than bar numbers a float carries exactly (" +
                   std::to_string(kMaxBarNumber) + ")");
    }
    if (TYPEOF(index) != REALSXP || Rf_xlength(index) != n) {
        Rcpp::stop("the index must be a number per date");
    }
    const PriceColumns columns = ColumnsOf(data, columnNumbers, n);
    const ColumnLabels labels = LabelsOf(columnNumbers, columnNames);
    Rcpp::NumericMatrix results = EmptyResults(n);
    ResultMatrix matrix(results.begin(), n);
    std::string error;
    R_xlen_t failedRow = -1;
    {
        Series series(p);
        // The results are defined in the default floating-point state, whatever R's.
        platform::FloatEnvironmentGuard floatEnvironment;
        for (R_xlen_t i = 0; i < n; ++i) {
            const float code = series.Next(BarAt(wall.begin(), i, columns, labels, hasTime));
            if (code > 0.0f) {
                matrix.Put(i, series.record());
            } else if (code == 0.0f) {
                matrix.Missing(i);
            } else {
                failedRow = i;
                error = series.errorText();
                break;
            }
        }
    }
    if (failedRow >= 0) RowError(failedRow, wall[failedRow], hasTime, error);
    results.attr("index") = index;
    results.attr("class") = Rcpp::CharacterVector::create("xts", "zoo");
    return results;
}

// Seconds the core alone spends on the calls of every bar (repeats times, the least kept): the
// records of the bars filled beforehand, each call putting its bar's input slots into the
// record (as a host fills it) and running the trend update.
// [[Rcpp::export(.wyx_core_seconds, rng = false)]]
double WyxCoreSeconds(const Rcpp::List& parameters, const Rcpp::NumericVector& wall, SEXP data,
                      const Rcpp::IntegerVector& columnNumbers, int repeats) {
    const Parameters p = ParametersOf(parameters);
    const R_xlen_t n = wall.size();
    const PriceColumns columns = ColumnsOf(data, columnNumbers, n);
    const ColumnLabels labels{};
    std::vector<trend_record::RecordInputs> records;
    TrendInputs in = p.inputs;
    for (R_xlen_t i = 0; i < n; ++i) {
        const BarValues bar = BarAt(wall.begin(), i, columns, labels, false);
        const Stamp stamp = StampOf(bar.wall);
        in.date = stamp.date;
        in.time = stamp.time;
        in.open = bar.open;
        in.high = bar.high;
        in.low = bar.low;
        in.close = bar.close;
        in.value5 = bar.volume;
        in.barNumber = static_cast<std::int32_t>(i + 1);
        records.push_back(trend_record::InputsFor(in));
    }
    std::vector<char> errorText(2 * p.symbol.size() + kErrorRoom, '\0');
    double best = INFINITY;
    for (int r = 0; r < repeats; ++r) {
        float failed = 0.0f;
        const auto start = std::chrono::steady_clock::now();
        {
            OwnSeries store;
            TrendVector record{};
            platform::FloatEnvironmentGuard floatEnvironment;
            for (const trend_record::RecordInputs& inputs : records) {
                trend_record::Encode(inputs, record);
                const float code =
                    RunTrendUpdate(store.store, p.symbol.c_str(), &record, errorText.data());
                failed = code < 0.0f ? code : failed;
            }
        }
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (failed < 0.0f) Rcpp::stop(errorText.data());
        best = std::min(best, spent.count());
    }
    return best;
}

// A new series for the incremental form.
// [[Rcpp::export(.wyx_series_new, rng = false)]]
SEXP WyxSeriesNew(const Rcpp::List& parameters) {
    return Rcpp::XPtr<Series>(new Series(ParametersOf(parameters)), true);
}

// One bar into a series: the 13 results as a list (NULL while there is none). A bar older than
// the newest, a new bar with the newest's stamp or a forming bar with another stamp is refused
// and leaves the series as it was, as is a bad price or the library's error.
// [[Rcpp::export(.wyx_series_update, rng = false)]]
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
        float price = 0.0f;
        if (!FloatOf(value, price)) {
            Rcpp::stop(labels.names[role] + ": expected a number" +
                       (std::isfinite(value) ? " within the range of a float" : "") + ", found " +
                       NumberText(value));
        }
        *slots[role] = price;
    }
    if (std::isfinite(values[4]) && !FloatOf(values[4], bar.volume)) {
        Rcpp::stop(labels.names[4] + ": expected a number within the range of a float, found " +
                   NumberText(values[4]));
    }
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
// [[Rcpp::export(.wyx_series_bar_number, rng = false)]]
int WyxSeriesBarNumber(SEXP pointer) { return Rcpp::XPtr<Series>(pointer)->barNumber(); }

// The tables the R side builds its defaults, names and checks from.
// [[Rcpp::export(.wyx_tables, rng = false)]]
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
// [[Rcpp::export(.wyx_float_bits, rng = false)]]
Rcpp::NumericVector WyxFloatBits(const Rcpp::NumericVector& values) {
    Rcpp::NumericVector bits(values.size());
    for (R_xlen_t i = 0; i < values.size(); ++i) {
        if (R_IsNA(values[i])) {
            bits[i] = NA_REAL;
            continue;
        }
        float value = std::numeric_limits<float>::quiet_NaN();
        if (!FloatOf(values[i], value) && !std::isnan(values[i])) {
            value = values[i] > 0 ? INFINITY : -INFINITY;
        }
        if (std::isnan(values[i])) value = static_cast<float>(values[i]);
        std::uint32_t word = 0;
        std::memcpy(&word, &value, sizeof word);
        bits[i] = static_cast<double>(word);
    }
    return bits;
}

// A steady clock in seconds, for the benchmark's timings of whole calls.
// [[Rcpp::export(.wyx_clock, rng = false)]]
double WyxClock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// The role of a column name as the replay tool reads a header: case-blind, also "<CLOSE>" and
// "AAPL.Close" (the part after the last dot, for names without blanks).
enum Role { kNoRole = -1, kDateRole, kOpenRole, kHighRole, kLowRole, kCloseRole, kVolumeRole,
            kPriceRole, kRoles };
constexpr const char* kRoleNames[kRoles] = {"date", "open", "high", "low", "close", "volume",
                                            "price"};

Role RoleOfWord(const std::string& word) {
    if (word == "date" || word == "day" || word == "index" || word == "datetime" ||
        word == "timestamp") {
        return kDateRole;
    }
    if (word == "open") return kOpenRole;
    if (word == "high") return kHighRole;
    if (word == "low") return kLowRole;
    if (word == "close") return kCloseRole;
    if (word == "last" || word == "price") return kPriceRole;
    if (word == "volume" || word == "vol") return kVolumeRole;
    return kNoRole;
}

Role RoleOfName(const std::string& name) {
    std::size_t first = name.find_first_not_of(" \t"), last = name.find_last_not_of(" \t");
    std::string word = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (word.size() >= 2 && word.front() == '<' && word.back() == '>') {
        word = word.substr(1, word.size() - 2);
    }
    Role role = RoleOfWord(word);
    const std::size_t dot = word.rfind('.');
    if (role == kNoRole && dot != std::string::npos && word.find(' ') == std::string::npos) {
        role = RoleOfWord(word.substr(dot + 1));
    }
    return role;
}

}  // namespace

// The 1-based column numbers of the date, open, high, low, close and volume among names (0 for
// none; the date only withDate), "Last" or "Price" serving as the close where there is none. An R
// error as the replay tool words it for a missing or doubled column.
// [[Rcpp::export(.wyx_columns, rng = false)]]
Rcpp::IntegerVector WyxColumns(const Rcpp::CharacterVector& names, bool withDate) {
    std::array<int, kRoles> found{};
    std::vector<std::string> texts;
    for (R_xlen_t i = 0; i < names.size(); ++i) {
        texts.push_back(STRING_ELT(names, i) == NA_STRING ? "" : CHAR(STRING_ELT(names, i)));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Role role = RoleOfName(texts[i]);
        if (role == kNoRole || (role == kDateRole && !withDate)) continue;
        int& column = found[role];
        if (column > 0) {
            Rcpp::stop("expected one column for the " + std::string(kRoleNames[role]) +
                       ", found two: column " + std::to_string(column) + " (" +
                       texts[static_cast<std::size_t>(column - 1)] + ") and column " +
                       std::to_string(i + 1) + " (" + texts[i] + ")");
        }
        column = static_cast<int>(i + 1);
    }
    if (found[kCloseRole] == 0) found[kCloseRole] = found[kPriceRole];
    const std::string expected = withDate ? "Date, Open, High, Low, Close (Volume optional)"
                                          : "Open, High, Low, Close (Volume optional)";
    for (int role = withDate ? kDateRole : kOpenRole; role <= kCloseRole; ++role) {
        if (found[role] > 0) continue;
        std::string all;
        for (const std::string& text : texts) all += (all.empty() ? "" : ", ") + text;
        Rcpp::stop("expected a column for the " + std::string(kRoleNames[role]) + ", naming " +
                   expected + "; the data has the columns " + all);
    }
    return Rcpp::IntegerVector(found.begin(), found.begin() + kPriceRole);
}

// The bits of the float that each text reads as (the shortest texts the replay tool writes),
// read straight to a float; NA for an empty text or NA.
// [[Rcpp::export(.wyx_float_bits_of_text, rng = false)]]
Rcpp::NumericVector WyxFloatBitsOfText(const Rcpp::CharacterVector& texts) {
    Rcpp::NumericVector bits(texts.size());
    for (R_xlen_t i = 0; i < texts.size(); ++i) {
        if (STRING_ELT(texts, i) == NA_STRING || std::strlen(CHAR(STRING_ELT(texts, i))) == 0) {
            bits[i] = NA_REAL;
            continue;
        }
        const float value = std::strtof(CHAR(STRING_ELT(texts, i)), nullptr);
        std::uint32_t word = 0;
        std::memcpy(&word, &value, sizeof word);
        bits[i] = static_cast<double>(word);
    }
    return bits;
}
