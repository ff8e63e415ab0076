import _thread
import datetime
import pickle
import threading
import zoneinfo

import numpy as np
import pandas as pd
import pytest

import wyx_trend


def bars_of(frame):
    return [{"date": stamp, **{k.lower(): v for k, v in row.items()}}
            for stamp, row in frame.iterrows()]


def test_every_stamp_form_gives_the_same_results(sample):
    bars = sample.iloc[:120]
    expected = wyx_trend.compute(bars)
    forms = [
        lambda t: t,
        lambda t: t.to_pydatetime(),
        lambda t: t.to_datetime64(),
        lambda t: t.to_datetime64().astype("datetime64[D]"),
        lambda t: int(t.timestamp()),
        lambda t: float(t.timestamp()),
        lambda t: t.date(),
        lambda t: t.strftime("%Y-%m-%d"),
        lambda t: t.tz_localize("America/New_York").isoformat(),
        lambda t: t.tz_localize("Asia/Tokyo"),  # wall-clock of its own zone
    ]
    for form in forms:
        with wyx_trend.Indicator() as live:
            rows = [live.update({**bar, "date": form(bar["date"])}) for bar in bars_of(bars)]
        strength = np.array([np.nan if r is None else r["strength"] for r in rows], np.float32)
        np.testing.assert_array_equal(strength, expected["strength"].to_numpy(np.float32))


def test_refused_bars_name_both_stamps_and_change_nothing(sample):
    bars = bars_of(sample.iloc[:60])
    with wyx_trend.Indicator() as live, wyx_trend.Indicator() as untouched:
        for bar in bars[:40]:
            live.update(bar)
            untouched.update(bar)
        newest = bars[39]
        refused = [
            ({**bars[10]}, False, r"the bar of \d{4}-\d\d-\d\d 00:00:00 is older than the newest bar, of \d{4}"),
            ({**newest}, False, "repeats the newest bar's stamp"),
            ({**bars[41]}, True, "same_bar=True sends the newest bar again"),
            ({**bars[40], "close": float("nan")}, False, "close is not a finite number"),
            ({**bars[40], "high": "x"}, False, "high 'x' is not a number"),
            ({k: v for k, v in bars[40].items() if k != "low"}, False, "the bar has no low"),
            ({**bars[40], "date": "not a date"}, False, "cannot be read as a date"),
            ({**bars[40], "date": pd.NaT}, False, "date is missing"),
        ]
        for bar, same_bar, message in refused:
            with pytest.raises(ValueError, match=message):
                live.update(bar, same_bar=same_bar)
        assert live.bar_number == 40
        for bar in bars[40:]:
            assert live.update(bar) == untouched.update(bar)


def test_a_missing_or_nan_volume_counts_as_none(sample):
    bars = bars_of(sample.iloc[:40])
    with wyx_trend.Indicator() as a, wyx_trend.Indicator() as b:
        for bar in bars:
            with_nan = a.update({**bar, "volume": float("nan")})
            without = b.update({k: v for k, v in bar.items() if k != "volume"})
            assert with_nan == without


def test_a_pickled_indicator_continues_bit_for_bit(sample):
    bars = bars_of(sample.iloc[:200])
    with wyx_trend.Indicator(window=12) as live:
        for bar in bars[:120]:
            live.update(bar)
        live.update({**bars[119], "close": bars[119]["close"] * 1.01}, same_bar=True)
        copy = pickle.loads(pickle.dumps(live))
        assert copy.bar_number == live.bar_number
        for bar in bars[120:]:
            assert copy.update(bar) == live.update(bar)
        copy.close()


def run_on_threads(jobs):
    results = [None] * len(jobs)

    def run(k):
        results[k] = jobs[k]()

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(jobs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def test_series_on_threads_give_the_serial_results(sample, tmp_path):
    windows = [5, 8, 13, 20, 30, 40, 60, 90]
    frames = [sample.iloc[k * 50:] for k in range(len(windows))]

    def compute(k, folder=None):
        return wyx_trend.compute(frames[k], window=windows[k], log_folder=folder)

    def live(k):
        with wyx_trend.Indicator(window=windows[k]) as indicator:
            rows = [indicator.update(bar) for bar in bars_of(frames[k].iloc[:300])]
        return [None if r is None else r["strength"] for r in rows]

    serial = [compute(k) for k in range(len(windows))]
    serial_live = [live(k) for k in range(2)]
    jobs = [lambda k=k: compute(k) for k in range(len(windows))]
    # Series with files of their own take turns with the others, in their own folders.
    jobs += [lambda k=k: compute(k, str(tmp_path / f"files{k}")) for k in range(2)]
    jobs += [lambda k=k: live(k) for k in range(2)]
    results = run_on_threads(jobs)
    for k in range(len(windows)):
        pd.testing.assert_frame_equal(results[k], serial[k])
    for k in range(2):
        pd.testing.assert_frame_equal(results[len(windows) + k], serial[k])
        assert results[len(windows) + 2 + k] == serial_live[k]
        assert len(list((tmp_path / f"files{k}").glob("logs/*/QEN_WYX.log"))) == 1
    assert wyx_trend.live_series() == 0


def test_each_series_keeps_its_own_files(sample, tmp_path):
    bars = bars_of(sample.iloc[:30])
    quiet = wyx_trend.Indicator()
    own = wyx_trend.Indicator(log_folder=str(tmp_path / "own"))
    wyx_trend.compute(sample.iloc[:30], log_folder=str(tmp_path / "A"))
    wyx_trend.compute(sample.iloc[:30])
    for bar in bars:
        quiet.update(bar)
        own.update(bar)
    quiet.close()
    own.close()
    (log_a,) = (tmp_path / "A").glob("logs/*/QEN_WYX.log")
    (log_own,) = (tmp_path / "own").glob("logs/*/QEN_WYX.log")
    # One series started in A (the compute), one in its own folder, none of the quiet one's.
    assert log_a.read_text().count("Starting") == 1
    assert log_own.read_text().count("Starting") == 1
    assert sorted(p.name for p in tmp_path.iterdir()) == ["A", "own"]


def test_ctrl_c_stops_compute(sample):
    many = pd.concat([sample] * 200)
    many.index = pd.date_range("1990-01-01", periods=len(many), freq="min")
    timer = threading.Timer(0.05, _thread.interrupt_main)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        wyx_trend.compute(many)
    timer.join()
    assert wyx_trend.live_series() == 0
