"""Frames as quants have them, against the replay tool on the same data: stamps with zones and
daylight saving time, date and HHMM time columns, bad rows skipped, newest-first rows."""

import warnings

import numpy as np
import pandas as pd
import pytest

import wyx_trend
import wyx_trend.universe
from wyx_trend._columns import date_stamps, map_columns
from wyx_trend._rows import select_rows
from conftest import SAMPLE
from test_compute import assert_same_as_replay

HOURLY = {"bar_type": "intraday", "interval": 60}
HOURLY_OPTIONS = ["--bar-type", "intraday", "--interval", 60]


@pytest.fixture(scope="module")
def prices():
    return pd.read_csv(SAMPLE, float_precision="round_trip").drop(columns="Date").iloc[:400]


@pytest.fixture
def new_york_file(prices, tmp_path):
    """Hourly bars written in New York time across the end of daylight saving time: the file
    has -04:00 and -05:00 offsets and the hour 01:00 twice."""
    stamps = pd.date_range("2023-10-25 09:00", periods=len(prices), freq="H",
                           tz="America/New_York")
    frame = prices.set_index(stamps.rename("Datetime"))
    path = tmp_path / "nyc.csv"
    frame.to_csv(path)
    return path, frame


def sent_stamps(frame, **options):
    """The dates and times compute() sends for a frame's rows, in the order sent."""
    columns = map_columns(frame)
    n = len(frame)
    rows = select_rows(date_stamps(frame, columns),
                       [frame[columns[r]].to_numpy(float) for r in ("open", "high", "low",
                                                                     "close")],
                       np.zeros(n), frame.index, options.get("on_bad", "raise"),
                       options.get("tz"))
    dates, times = rows.calendar()
    return list(zip(dates.tolist(), times.tolist()))


def tool_stamps(expected):
    return list(zip(expected["date"].str.replace("-", "").astype(int).tolist(),
                    expected["time"].str.replace(":", "").astype(int).tolist()))


def test_zoned_stamps_read_every_way_give_the_tools_bits(new_york_file, replay):
    path, aware = new_york_file
    readings = [
        aware,
        pd.read_csv(path, index_col=0, parse_dates=True, float_precision="round_trip"),
        pd.read_csv(path, parse_dates=["Datetime"], float_precision="round_trip"),
        pd.read_csv(path, float_precision="round_trip"),
    ]
    assert readings[1].index.dtype == object  # mixed offsets: pandas gives datetimes
    for tz, options in [(None, []), ("Europe/London", ["--tz", "Europe/London"]),
                        ("Asia/Tokyo", ["--tz", "Asia/Tokyo"])]:
        expected = replay(path, "--symbol", "NYC", *HOURLY_OPTIONS, *options)
        for frame in readings:
            result = wyx_trend.compute(frame, symbol="NYC", tz=tz, **HOURLY)
            assert_same_as_replay(result, expected)
            assert sent_stamps(frame, tz=tz) == tool_stamps(expected)
    # The repeated wall-clock hour is sent twice, in the order of the instants.
    assert tool_stamps(replay(path, "--symbol", "NYC", *HOURLY_OPTIONS)).count(
        (20231105, 10000)) == 2


def test_a_date_column_with_hhmm_times_gives_the_tools_bits(prices, tmp_path, replay):
    stamps = pd.date_range("2023-03-01 09:30", periods=len(prices), freq="30min")
    stamps = stamps[(stamps.hour >= 9) & (stamps.hour < 16)]
    bars = prices.iloc[:len(stamps)].copy()
    bars.insert(0, "Time", stamps.strftime("%H%M"))
    bars.insert(0, "Date", stamps.strftime("%Y%m%d"))
    path = tmp_path / "vendor.csv"
    bars.to_csv(path, index=False)
    frame = pd.read_csv(path, float_precision="round_trip")
    assert frame["Time"].iloc[0] == 930 and frame["Date"].dtype == np.int64
    expected = replay(path, "--symbol", "V", "--bar-type", "intraday", "--interval", 30)
    result = wyx_trend.compute(frame, symbol="V", bar_type="intraday", interval=30)
    assert_same_as_replay(result, expected)
    assert sent_stamps(frame) == tool_stamps(expected)
    texts = frame.astype({"Date": str, "Time": str})
    assert sent_stamps(texts) == tool_stamps(expected)


def test_skipped_rows_give_the_tools_bits_on_the_others(sample, tmp_path, replay):
    bars = sample.iloc[:300].copy()
    bars.loc[bars.index[[30, 31, 150]], "Close"] = np.nan
    bars.loc[bars.index[200], "High"] = np.inf
    bars.loc[bars.index[[40, 41]], "Volume"] = np.nan
    # a repeated bar: out of order, skipped as the tool skips it
    bars = pd.concat([bars.iloc[:100], bars.iloc[99:100], bars.iloc[100:]])
    path = tmp_path / "gappy.csv"
    bars.to_csv(path, na_rep="")
    text = path.read_text().replace(",inf,", ",,")
    path.write_text(text)
    expected = replay(path, "--symbol", "G", "--skip-bad")
    with pytest.warns(UserWarning, match=r"5 of 301 rows skipped.*row 2012-02-13: its close is "
                                         "missing"):
        result = wyx_trend.compute(bars, symbol="G", on_bad="skip")
    assert result.index.equals(bars.index)
    skipped = [30, 31, 100, 151, 201]
    assert result.iloc[skipped].isna().all().all()
    kept = np.ones(len(bars), bool)
    kept[skipped] = False
    assert_same_as_replay(result[kept].reset_index(drop=True), expected)
    with pytest.raises(ValueError, match="row 2012-02-13: its close is missing"):
        wyx_trend.compute(bars)


def test_newest_first_rows_are_computed_oldest_first_as_the_tool_does(sample, tmp_path,
                                                                      replay):
    bars = sample.iloc[:200].iloc[::-1]
    path = tmp_path / "newest_first.csv"
    bars.to_csv(path)
    expected = replay(path, "--symbol", "N")
    with pytest.warns(UserWarning, match="newest first"):
        result = wyx_trend.compute(bars, symbol="N")
    assert result.index.equals(bars.index)
    assert_same_as_replay(result.iloc[::-1].reset_index(drop=True), expected)


def test_extension_dtypes_and_missing_values_are_read(sample):
    bars = sample.iloc[:120]
    typed = bars.astype({"Open": "Float64", "High": "Float64", "Low": "Float64",
                         "Close": "Float64", "Volume": "Int64"})
    typed.loc[typed.index[5], "Volume"] = pd.NA
    as_objects = bars.astype(object)
    as_objects.loc[as_objects.index[5], "Volume"] = pd.NA
    no_volume = bars.assign(Volume=bars["Volume"].where(np.arange(120) != 5, 0))
    want = wyx_trend.compute(no_volume)
    for frame in (typed, as_objects):
        pd.testing.assert_frame_equal(wyx_trend.compute(frame), want)
    typed.loc[typed.index[7], "Low"] = pd.NA
    with pytest.raises(ValueError, match="row 2012-01-11: its low is missing"):
        wyx_trend.compute(typed)


@pytest.mark.parametrize("frame_of, message", [
    (lambda b: b.set_index(pd.Index(["x"] * len(b))),
     "its index does not hold dates: its first label is 'x'"),
    (lambda b: b.assign(Date=["2023-01-0%d" % (i % 9 + 1) for i in range(len(b))]
                        ).assign(Date=lambda f: f["Date"].where(f.index != f.index[3], "soon")),
     "row .*: its date cannot be read as a date \\(found 'soon'\\)"),
    (lambda b: b.reset_index(), None),
    (lambda b: b.set_axis(b.index.tz_localize("UTC")), None),
])
def test_dates_that_do_not_read_say_what_was_found(sample, frame_of, message):
    bars = frame_of(sample.iloc[:9])
    if message is None:
        wyx_trend.compute(bars, window=3)
        return
    with pytest.raises(ValueError, match=message):
        wyx_trend.compute(bars, window=3)


def test_tz_refuses_stamps_without_a_zone_and_unknown_zones(sample):
    with pytest.raises(ValueError, match="converts stamps with a zone, and its stamp 2012-01-02 "
                                         "00:00:00 has none"):
        wyx_trend.compute(sample.iloc[:30], tz="America/New_York")
    with pytest.raises(ValueError, match="not a time zone"):
        wyx_trend.compute(sample.iloc[:30].tz_localize("UTC"), tz="Mars/Olympus")


def test_prices_below_zero_warn_naming_the_first_such_row(sample):
    shifted = sample.iloc[:300] - 150.0
    with pytest.warns(UserWarning, match=r"bars after the first 20 have no result.*first such "
                                         r"row: 2012-01-02"):
        wyx_trend.compute(shifted.assign(Volume=1.0))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        wyx_trend.compute(sample.iloc[:300])


@pytest.fixture(scope="module")
def universe(sample, tmp_path_factory):
    """Three symbols on one calendar, the last listed later; each also in a file of its own."""
    folder = tmp_path_factory.mktemp("universe")
    bars = {"AAA": sample.iloc[:260], "BBB": sample.iloc[300:560].set_axis(sample.index[:260]),
            "CCC": sample.iloc[600:800].set_axis(sample.index[60:260])}
    for name, frame in bars.items():
        frame.to_csv(folder / f"{name}.csv")
    return bars, folder


def symbol_layouts(bars):
    wide = pd.concat(bars, axis=1, names=["Ticker", "Field"])  # (ticker, field)
    long = pd.concat(bars, names=["Symbol", "Date"]).swaplevel().sort_index()
    return {"ticker_field": wide, "field_ticker": wide.swaplevel(axis=1).sort_index(axis=1),
            "long_index": long, "long_column": long.reset_index(level="Symbol")}


def per_symbol(result, layout, frame, name, dates):
    """One symbol's results, on the dates it has bars for."""
    if layout == "ticker_field":
        return result[name].loc[dates]
    if layout == "field_ticker":
        return result.xs(name, axis=1, level="Ticker").loc[dates][list(wyx_trend.OUTPUTS)]
    if layout == "long_index":
        return result.xs(name, level="Symbol")
    return result[(frame["Symbol"] == name).to_numpy()]


def test_every_symbol_layout_gives_each_symbols_tool_bits(universe, replay):
    bars, folder = universe
    expected = {name: replay(folder / f"{name}.csv", "--symbol", name) for name in bars}
    for layout, frame in symbol_layouts(bars).items():
        result = wyx_trend.compute(frame)
        assert result.index.equals(frame.index), layout
        parts = {name: per_symbol(result, layout, frame, name, bars[name].index)
                 for name in bars}
        if layout.startswith(("ticker", "field")):
            assert result.columns.names == frame.columns.names
        for name, want in expected.items():
            assert_same_as_replay(parts[name].reset_index(drop=True), want)


def test_groupby_apply_and_universe_take_long_frames(universe):
    bars, _ = universe
    long = symbol_layouts(bars)["long_index"]
    whole = wyx_trend.compute(long)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", FutureWarning)  # pandas 1.5 on group_keys
        applied = long.groupby(level="Symbol", group_keys=False).apply(wyx_trend.compute)
    # pandas puts the groups' colours together as texts: categories differ per group
    texts = {"colour": object}
    pd.testing.assert_frame_equal(applied.loc[whole.index].astype(texts), whole.astype(texts))
    results = wyx_trend.universe.compute_universe(long)
    assert list(results) == ["AAA", "BBB", "CCC"]
    for name, result in results.items():
        pd.testing.assert_frame_equal(result.astype(texts),
                                      whole.xs(name, level="Symbol").astype(texts))
