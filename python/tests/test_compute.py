import ctypes
import ctypes.util
import pathlib
import sys

import numpy as np
import pandas as pd
import pytest

import wyx_trend
from conftest import SAMPLE, TICKS, as_float32

NUMERIC_OUTPUTS = [name for name in wyx_trend.OUTPUTS if name != "colour"]


def assert_same_as_replay(result: pd.DataFrame, expected: pd.DataFrame):
    assert len(result) == len(expected)
    for name in NUMERIC_OUTPUTS:
        want = as_float32(expected[name])
        got = result[name].to_numpy(dtype=np.float32, na_value=np.nan)
        np.testing.assert_array_equal(got.view(np.uint32), want.view(np.uint32), err_msg=name)
    want_colour = expected["colour"].replace("", None).tolist()
    got_colour = result["colour"].astype(object).where(result["colour"].notna(), None).tolist()
    assert got_colour == want_colour


@pytest.mark.parametrize("parameters", [
    {},
    {"window": 7, "smoothing": 1, "weight_curve": -0.5, "sensitivity": 40, "close_weight": 250},
])
def test_compute_gives_the_replay_tools_bits_on_the_sample(sample, replay, parameters):
    options = {"window": "--window", "smoothing": "--smoothing",
               "weight_curve": "--weight-curve", "sensitivity": "--sensitivity",
               "close_weight": "--close-weight"}
    arguments = [SAMPLE, "--symbol", "SAMPLE"]
    for name, value in parameters.items():
        arguments += [options[name], value]
    result = wyx_trend.compute(sample, symbol="SAMPLE", **parameters)
    assert result.index.equals(sample.index)
    assert_same_as_replay(result, replay(*arguments))


def test_tick_bars_from_arrays_give_the_replay_tools_bits(replay):
    ticks = pd.read_csv(TICKS, float_precision="round_trip")
    stamps = pd.to_datetime(ticks["Date"] + " " + ticks["Time"])
    price = ticks["Price"].to_numpy()
    result = wyx_trend.compute(dates=stamps, open=price, high=price, low=price, close=price,
                               volume=ticks["Volume"], bar_type="tick", interval=1,
                               symbol="TICKS", window=10)
    expected = replay("--ticks", TICKS, "--bar-type", "tick", "--interval", 1,
                      "--symbol", "TICKS", "--window", 10)
    assert_same_as_replay(result, expected)


def test_warm_up_rows_are_empty_and_colours_are_hex(sample):
    result = wyx_trend.compute(sample.iloc[:60], window=20)
    # A result needs window bars before the newest: the first 20 give none.
    assert result.iloc[:20].isna().all().all()
    produced = result.iloc[20:]
    assert produced.notna().all().all()
    assert produced["level"].between(-10, 10).all()
    assert produced["colour"].str.fullmatch(r"#[0-9A-F]{6}").all()


def between(start, end, share):
    """A forming price as the replay tool interpolates it: in double, rounded to a float."""
    start, end = np.float64(np.float32(start)), np.float64(np.float32(end))
    return np.float32(start + (end - start) * share)


def forming_states(bar):
    """The three states the replay tool's --intrabar 3 sends of a bar: open, halfway, final."""
    o, v = bar["Open"], bar["Volume"]
    halfway = [o] + [between(o, bar[name], 0.5) for name in ("High", "Low", "Close")]
    return [[o, o, o, o, 0.0], halfway + [np.float32(np.float64(np.float32(v)) * 0.5)],
            [o, bar["High"], bar["Low"], bar["Close"], v]]


def test_a_forming_bar_sent_again_gives_what_the_platform_gets(sample, replay):
    bars = sample.iloc[:80]
    expected = replay(SAMPLE, "--symbol", "SAMPLE", "--intrabar", 3).iloc[:3 * len(bars)]
    rows = []
    with wyx_trend.Indicator(symbol="SAMPLE") as indicator:
        for stamp, bar in bars.iterrows():
            for k, state in enumerate(forming_states(bar)):
                values = dict(zip(("open", "high", "low", "close", "volume"), state))
                rows.append(indicator.update({"date": stamp, **values}, same_bar=k > 0))
    assert sum(row is not None for row in rows) > 150
    for row, (_, want) in zip(rows, expected.iterrows()):
        assert (row is None) == (want["strength"] == "")
        if row is not None:
            for name in ("momentum", "strength", "momentum_average", "level", "run_count"):
                assert np.float32(row[name]) == as_float32(pd.Series([want[name]]))[0], name
            assert row["colour"] == want["colour"]
            assert row["same_bar"] == int(want["same_bar"])


def test_nothing_stays_in_the_process_after_compute(sample):
    before = wyx_trend._core.live_blocks()
    assert before >= 0
    for _ in range(3):
        wyx_trend.compute(sample.iloc[:500])
    assert wyx_trend.live_series() == 0
    assert wyx_trend._core.live_blocks() == before
    indicator = wyx_trend.Indicator()
    indicator.update({"date": "2020-01-02", "open": 1, "high": 2, "low": 0.5, "close": 1.5})
    assert wyx_trend.live_series() == 1
    indicator.close()
    assert wyx_trend.live_series() == 0
    assert wyx_trend._core.live_blocks() == before


def test_series_of_one_symbol_do_not_share_state(sample):
    alone = wyx_trend.compute(sample.iloc[:300], symbol="X")
    with wyx_trend.Indicator(symbol="X") as live:
        for stamp, bar in sample.iloc[:150].iterrows():
            live.update({"date": stamp, **{k.lower(): v for k, v in bar.items()}})
        beside = wyx_trend.compute(sample.iloc[:300], symbol="X")
    pd.testing.assert_frame_equal(alone, beside)


def bad_frames(sample):
    small = sample.iloc[:30]
    return [
        (small.drop(columns="Low"), "no column for the low"),
        (small.assign(High=["x"] * 30), "row 2012-01-02: its high is 'x', not a finite number"),
        (pd.concat([small.iloc[:5], small.iloc[4:]]),
         r"row 2012-01-06 \(2012-01-06 00:00:00\) is not later than row 2012-01-06"),
        (small.assign(Close=np.where(np.arange(30) == 4, np.nan, small["Close"])),
         "row 2012-01-06: its close is missing"),
        (small.assign(Last=small["Close"], Price=small["Close"]), "both name the price"),
        (small.reset_index(drop=True), "has no dates"),
    ]


def test_bad_input_raises_a_clear_error(sample):
    for frame, message in bad_frames(sample):
        with pytest.raises(ValueError, match=message):
            wyx_trend.compute(frame)
    with pytest.raises(ValueError, match="the high values number 3, the dates 4"):
        wyx_trend.compute(dates=pd.date_range("2020-01-01", periods=4), open=[1] * 4,
                          high=[1] * 3, low=[1] * 4, close=[1] * 4)
    with pytest.raises(ValueError, match="sensitivity must be a finite number"):
        wyx_trend.compute(sample.iloc[:30], sensitivity=float("nan"))
    for name, value, message in [("window", 2.7, "window must be a whole number"),
                                 ("smoothing", "3", "smoothing must be a whole number"),
                                 ("window", 2**31 - 1, r"window: value 2147483647 not in range"),
                                 ("interval", -2**31, "interval: value .* not in range"),
                                 ("bar_type", 2**31, "the bar type code is out of range")]:
        with pytest.raises(ValueError, match=message):
            wyx_trend.compute(sample.iloc[:30], **{name: value})
        with pytest.raises(ValueError, match=message):
            wyx_trend.Indicator(**{name: value})
    with pytest.raises(ValueError, match="unknown bar type"):
        wyx_trend.compute(sample.iloc[:30], bar_type="hourly")
    with pytest.raises(RuntimeError, match="Missing Bar Details"):
        wyx_trend.compute(sample.iloc[:30], bar_type=7)
    # The library's message names the symbol: a long one still fits the message's room.
    with pytest.raises(RuntimeError, match="Sym=" + "S" * 10000):
        wyx_trend.compute(sample.iloc[:30], bar_type=7, symbol="S" * 10000)


def test_files_go_only_where_the_caller_says(sample, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    monkeypatch.delenv("QEN_WYX_HOME", raising=False)
    wyx_trend.compute(sample.iloc[:50])
    assert list(tmp_path.rglob("*")) == []
    assert not (pathlib.Path(sys.executable).parent / "python3.ini").exists()

    logs = tmp_path / "wyx-files"
    wyx_trend.compute(sample.iloc[:50], log_folder=str(logs))
    assert list(logs.glob("logs/*/QEN_WYX.log"))
    assert list(logs.glob("*.ini"))
    wyx_trend.compute(sample.iloc[:50])
    assert sorted(p.relative_to(tmp_path).parts[0] for p in tmp_path.iterdir()) == ["wyx-files"]


def test_the_callers_rounding_mode_changes_no_bit_and_is_kept(sample):
    libm = ctypes.CDLL(ctypes.util.find_library("m"))
    toward_zero = 0xC00  # FE_TOWARDZERO on x86-64
    expected = wyx_trend.compute(sample.iloc[:400])
    assert libm.fesetround(toward_zero) == 0
    try:
        hostile = wyx_trend.compute(sample.iloc[:400])
        with wyx_trend.Indicator() as live:
            for stamp, bar in sample.iloc[:400].iterrows():
                last = live.update({"date": stamp, **{k.lower(): v for k, v in bar.items()}})
        assert libm.fegetround() == toward_zero
    finally:
        libm.fesetround(0)
    pd.testing.assert_frame_equal(hostile, expected)
    assert np.float32(last["strength"]) == expected["strength"].iloc[-1]
