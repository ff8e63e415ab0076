#!/usr/bin/env python3
"""Cost of wyx_trend.compute against the same calls made from C++ and from a ctypes loop.

    PYTHONPATH=build/tests/python bench/python_bench.py --tool build/tests/tools/wyx/wyx \\
        --library build/tests/libqen_wyx.so

Prints, for one series of --bars one-minute bars (a seeded random walk with positive prices, so that
every call past the window produces a result): the time per bar of compute(), of the replay
tool's QEN_WY calls (--record, the tool's own figure for the time inside the entry), of
Indicator.update, of --threads series on as many threads against one after another, and of a
ctypes loop calling QEN_WY of the shared library; then the resident memory that one compute()
leaves beyond the results it returns.
"""

import argparse
import ctypes
import gc
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

import wyx_trend


def random_walk(bars: int, seed: int) -> pd.DataFrame:
    rng = np.random.default_rng(seed)
    close = 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, bars)))
    open_ = close * np.exp(rng.normal(0.0, 0.003, bars))
    high = np.maximum(open_, close) * np.exp(np.abs(rng.normal(0.0, 0.004, bars)))
    low = np.minimum(open_, close) * np.exp(-np.abs(rng.normal(0.0, 0.004, bars)))
    dates = pd.date_range("2020-01-01 00:00", periods=bars, freq="min")
    frame = pd.DataFrame({"Open": open_, "High": high, "Low": low, "Close": close,
                          "Volume": rng.integers(1000, 100000, bars)}, index=dates)
    frame.index.name = "Date"
    return frame.round(4)


def resident_bytes() -> int:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def best_of(runs: int, action) -> float:
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return min(times)


def tool_ns_per_call(tool: str, csv: pathlib.Path, out: pathlib.Path) -> float:
    run = subprocess.run([tool, "replay", str(csv), "--bar-type", "intraday", "--interval", "1", "--record", "--no-chart", "-o", str(out)],
                         check=True, capture_output=True, text=True,
                         env={"QEN_WYX_HOME": str(out / "home"), "PATH": "/usr/bin:/bin"})
    per_call = re.search(r"the others ([0-9.]+) us each", run.stdout)
    return float(per_call.group(1)) * 1000.0


class TrendSlot(ctypes.Structure):
    _fields_ = [("value", ctypes.c_float), ("padding", ctypes.c_uint32)]


def ctypes_loop(library: str, frame: pd.DataFrame, home: pathlib.Path):
    lib = ctypes.CDLL(library)
    lib.QEN_WY.restype = ctypes.c_float
    lib.QEN_WY.argtypes = [ctypes.c_char_p, ctypes.POINTER(TrendSlot), ctypes.c_char_p]
    record = (TrendSlot * 190)()
    error = ctypes.create_string_buffer(1024)
    dates = (frame.index.year - 1900) * 10000 + frame.index.month * 100 + frame.index.day
    times = frame.index.hour * 100 + frame.index.minute
    rows = list(zip(dates, times, frame["Open"], frame["High"], frame["Low"], frame["Close"],
                    frame["Volume"]))

    def run():
        for number, (date, hhmm, o, h, l, c, v) in enumerate(rows, start=1):
            for slot, value in ((0, date), (2, o), (3, h), (4, l), (5, c), (6, v),
                                (1, hhmm), (7, number), (8, 1), (9, 1), (11, 20), (12, 3),
                                (15, 25), (17, 0x3AA000), (18, 0x909090), (19, 0x2828E0),
                                (20, 100)):
                record[slot].value = value
            lib.QEN_WY(b"CTYPES", record, error)
            _ = [record[i].value for i in range(50, 63)]
    return run


def update_ns_per_bar(frame: pd.DataFrame, runs: int) -> float:
    """Indicator.update over the bars, each a dict with a Timestamp, as a live feed sends them."""
    bars = [{"date": stamp, "open": o, "high": h, "low": l, "close": c, "volume": v}
            for stamp, o, h, l, c, v in zip(frame.index, frame["Open"], frame["High"],
                                             frame["Low"], frame["Close"], frame["Volume"])]

    def run():
        with wyx_trend.Indicator(bar_type="intraday") as live:
            update = live.update
            for bar in bars:
                update(bar)
    return best_of(runs, run) / len(bars) * 1e9


def threads_speed_up(frame: pd.DataFrame, threads: int, runs: int) -> tuple[float, float]:
    """Seconds of compute() over threads series one after another, and on threads threads."""
    from concurrent.futures import ThreadPoolExecutor

    work = lambda _: wyx_trend.compute(frame, bar_type="intraday")  # noqa: E731
    serial = best_of(runs, lambda: [work(k) for k in range(threads)])
    with ThreadPoolExecutor(threads) as pool:
        parallel = best_of(runs, lambda: list(pool.map(work, range(threads))))
    return serial, parallel


def _compute_last(frame: pd.DataFrame) -> float:
    return float(wyx_trend.compute(frame, bar_type="intraday")["strength"].iloc[-1])


def processes_speed_up(frame: pd.DataFrame, workers: int, runs: int, serial: float) -> float:
    """Speed-up of workers series in as many processes: what the machine gives without any
    shared lock, the ceiling for threads on it as loaded now."""
    from concurrent.futures import ProcessPoolExecutor
    from functools import partial

    with ProcessPoolExecutor(workers) as pool:
        list(pool.map(partial(_compute_last), [frame] * workers))  # started, frame sent once
        parallel = best_of(runs, lambda: list(pool.map(_compute_last, [frame] * workers)))
    return serial / parallel


def _core_arguments(frame: pd.DataFrame):
    stamps, prices, volume, labels, raw = wyx_trend._bars_from_frame(frame)
    rows = wyx_trend.select_rows(stamps, prices, volume, labels, "raise", None, raw)
    parameters = wyx_trend.Parameters(bar_type="intraday").to_core()
    return (parameters, wyx_trend._COLUMN_KINDS, rows.wall, rows.positions, *rows.prices,
            rows.volume)


def universe_speed_up(args) -> int:
    from distributed import Client, LocalCluster
    from wyx_trend import universe

    last_row = lambda result: result.iloc[-1]  # noqa: E731 - only the latest row travels back
    print(f"universe of {args.symbols} CSV files of {args.bars} one-minute bars, read and "
          f"computed by each task, best of {args.runs} runs")
    with tempfile.TemporaryDirectory() as folder:
        sources = {}
        for i in range(args.symbols):
            sources[f"S{i:03d}"] = pathlib.Path(folder) / f"S{i:03d}.csv"
            random_walk(args.bars, args.seed + i).to_csv(sources[f"S{i:03d}"])
        loop = best_of(args.runs, lambda: universe.compute_universe(
            sources, summarise=last_row, bar_type="intraday"))
        print(f"one process: {loop:.2f} s")
        for workers in args.universe or [2, 4, 8]:
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster) as client:
                elapsed = best_of(args.runs, lambda: universe.compute_universe(
                    sources, client=client, summarise=last_row, bar_type="intraday"))
            print(f"{workers} workers: {elapsed:.2f} s, speed-up {loop / elapsed:.2f}")
    return 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bars", type=int, default=100_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seed", type=int, default=20261224)
    parser.add_argument("--tool", help="the wyx replay tool")
    parser.add_argument("--library", help="libqen_wyx.so, for the ctypes loop")
    parser.add_argument("--universe", type=int, nargs="*", metavar="WORKERS",
                        help="instead: a universe of --symbols symbols of --bars bars, in one "
                             "process and on local Dask clusters of these worker counts")
    parser.add_argument("--symbols", type=int, default=32)
    parser.add_argument("--threads", type=int, default=8)
    args = parser.parse_args()
    if args.universe is not None:
        return universe_speed_up(args)

    frame = random_walk(args.bars, args.seed)
    print(f"{args.bars} one-minute bars, seed {args.seed}, best of {args.runs} runs")
    compute_s = best_of(args.runs, lambda: wyx_trend.compute(frame, bar_type="intraday"))
    compute_ns = compute_s / args.bars * 1e9
    print(f"compute(): {compute_s * 1000:.1f} ms, {compute_ns:.0f} ns per bar")

    update_ns = update_ns_per_bar(frame, args.runs)
    print(f"Indicator.update: {update_ns:.0f} ns per bar; update / compute() = "
          f"{update_ns / compute_ns:.2f}")
    serial, parallel = threads_speed_up(frame, args.threads, args.runs)
    print(f"{args.threads} series: {serial:.2f} s one after another, {parallel:.2f} s on "
          f"{args.threads} threads, speed-up {serial / parallel:.2f} "
          f"({os.cpu_count()} processors)")
    print(f"{args.threads} series in {args.threads} processes: speed-up "
          f"{processes_speed_up(frame, args.threads, args.runs, serial):.2f}")

    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        csv = folder / "bars.csv"
        frame.to_csv(csv)
        if args.tool:
            tool_ns = min(tool_ns_per_call(args.tool, csv, folder / "out")
                          for _ in range(args.runs))
            print(f"wyx replay --record, inside QEN_WY: {tool_ns:.0f} ns per call; "
                  f"compute() / C++ = {compute_ns / tool_ns:.2f}")
        if args.library:
            os.environ["QEN_WYX_HOME"] = str(folder / "home")
            loop_s = best_of(1, ctypes_loop(args.library, frame, folder))
            loop_ns = loop_s / args.bars * 1e9
            print(f"ctypes loop over QEN_WY: {loop_ns:.0f} ns per bar; "
                  f"ctypes / compute() = {loop_ns / compute_ns:.1f}")

    # Memory: each compute() keeps its results and nothing else. Measured on the core's
    # arrays (the DataFrame and its colour texts are pandas' own).
    core_arguments = _core_arguments(frame)
    wyx_trend._core.compute_rows(*core_arguments)  # first use: settings, code pages
    kept = []
    growth = []
    for _ in range(5):
        gc.collect()
        before = resident_bytes()
        kept.append(wyx_trend._core.compute_rows(*core_arguments))
        growth.append(resident_bytes() - before -
                      sum(part.nbytes for part in kept[-1] if isinstance(part, np.ndarray)))
    print("resident memory left by one compute() beyond its results: " +
          ", ".join(f"{g:+d}" for g in growth) + " bytes (a page is 4096); live blocks "
          f"{wyx_trend._core.live_blocks()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
