// Finding the series of a call: charts called in turn each keep their own series, the key of
// the call names the series in the log, forgotten series are never served, and a key that
// cannot be formatted whole is refused instead of naming another symbol's series.
#include <string>
#include <vector>

#include "text/txt.h"
#include "trend_fixture.h"

namespace trend_test {
namespace {

class SeriesLookupTest : public TrendTest {};

// Charts of these symbols and parameters, called in turn bar by bar, answer as each alone; also
// when the turn changes its order (the alias looked up after another last time is then not the
// next one).
TEST_F(SeriesLookupTest, ChartsCalledInTurnAnswerAsEachAlone) {
    struct Chart {
        const char* symbol;
        TrendParams params;
    };
    TrendParams smoothed;
    smoothed.smoothing = 3;
    TrendParams negativeZero;  // "-0" formats apart from "0": a series of its own
    negativeZero.closeWeight = -0.0f;
    const std::vector<Chart> charts = {
        {"ES", TrendParams{}}, {"NQ", TrendParams{}}, {"ES", smoothed}, {"ES", negativeZero},
        {"CL", smoothed}};
    auto barOf = [](std::size_t chart, int n) {
        return Bar{static_cast<float>(n), 100.0f + static_cast<float>((n * (chart + 3)) % 7)};
    };
    std::vector<std::vector<Answer>> alone(charts.size());
    for (std::size_t c = 0; c < charts.size(); ++c) {
        SeriesRegistry().DeleteAll();
        for (int n = 1; n <= 12; ++n) {
            TrendVector v = MakeVector(charts[c].params, barOf(c, n));
            alone[c].push_back(AnswerOf(Call(v, charts[c].symbol, TrendForms::kReference), v, ""));
        }
    }
    SeriesRegistry().DeleteAll();
    for (int n = 1; n <= 12; ++n) {
        const bool reversed = n > 6 && n % 2 == 0;
        for (std::size_t i = 0; i < charts.size(); ++i) {
            const std::size_t c = reversed ? charts.size() - 1 - i : i;
            TrendVector v = MakeVector(charts[c].params, barOf(c, n));
            EXPECT_EQ(AnswerOf(Call(v, charts[c].symbol), v, ""), alone[c][static_cast<std::size_t>(n - 1)])
                << "chart " << c << ", bar " << n;
        }
    }
    EXPECT_EQ(SeriesRegistry().GetCount(), 5);
}

// The log names the series by the key as the call formed it, also when the series was found
// under another letter case and the call was served from memory.
TEST_F(SeriesLookupTest, StartOverLinesNameTheKeyOfTheCall) {
    SendFlat(TrendParams{}, 5, 100, "ES");
    SendFlat(TrendParams{}, 5, 100, "es");  // the same series: bar 1 after 5 reloads it
    SendFlat(TrendParams{}, 5, 100, "ES");
    Send(TrendParams{}, Bar{1, 100}, nullptr, "es");
    EXPECT_EQ(SeriesRegistry().GetCount(), 1);
    EXPECT_EQ(log.LinesWith("Reload WYX Trend").size(), 3u) << log.text;
    EXPECT_EQ(log.LinesWith("ID=QENWYX_es_Intra0005_3_0_50_0_0, Bar=5 -> 1").size(), 2u) << log.text;
    EXPECT_EQ(log.LinesWith("ID=QENWYX_ES_Intra0005_3_0_50_0_0, Bar=5 -> 1").size(), 1u) << log.text;
}

// Once every series is gone, a call starts a series anew instead of reaching a forgotten one.
TEST_F(SeriesLookupTest, SeriesOnceDeletedAreNeverServedAgain) {
    SendFlat(TrendParams{}, 3, 100, "ES");
    SendFlat(TrendParams{}, 3, 100, "NQ");
    SeriesRegistry().DeleteAll();
    Send(TrendParams{}, Bar{4, 100}, nullptr, "NQ");
    EXPECT_EQ(OnlySeries().GetBarCount(), 1);
    EXPECT_EQ(log.LinesWith("Starting WYX Trend").size(), 3u) << log.text;
}

// Symbols that begin with the same kMaxFormattedLength characters have keys that differ only
// beyond what a text can hold: each is refused rather than given the other's series.
TEST_F(SeriesLookupTest, KeyTooLongToFormatWholeIsRefused) {
    constexpr std::size_t kKeyAround = std::string("QENWYX__Intra0005_3_0_50_0_0").size();
    const std::string fits(kMaxFormattedLength - kKeyAround, 'S');
    const std::string first = fits + "A";
    const std::string second = fits + "B";
    std::size_t refusals = 0;
    for (const std::string& symbol : {first, second}) {
        SCOPED_TRACE(symbol.back());
        TrendVector v = MakeVector(TrendParams{}, Bar{1, 100});
        std::vector<char> text(2 * symbol.size() + 512, 'X');
        EXPECT_EQ(RunTrendUpdate(symbol.c_str(), &v, text.data(), TrendForms::kOptimised), -101.0f);
        const std::string message =
            "Missing Bar Details Sym=" + symbol.substr(0, 40) + "..., Series Key Too Long (at most 100000 characters)";
        EXPECT_EQ(std::string(text.data()), message);
        EXPECT_TRUE(OutputsUntouched(v));
        EXPECT_EQ(SeriesRegistry().GetCount(), 0);
        // The message shows the common beginning only, so the lines of both match it.
        EXPECT_EQ(log.LinesWith(message).size(), ++refusals);
    }
    // A key of exactly kMaxFormattedLength characters is whole: its series works, in both forms.
    for (TrendForms forms : {TrendForms::kOptimised, TrendForms::kReference}) {
        SeriesRegistry().DeleteAll();
        TrendVector v = MakeVector(TrendParams{}, Bar{1, 100});
        std::vector<char> text(2 * fits.size() + 512, 'X');
        EXPECT_EQ(RunTrendUpdate(fits.c_str(), &v, text.data(), forms), 0.0f);
        ASSERT_EQ(SeriesRegistry().GetCount(), 1);
        EXPECT_EQ(OnlySeries().key.GetLength(), kMaxFormattedLength);
    }
}

}  // namespace
}  // namespace trend_test
