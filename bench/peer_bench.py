#!/usr/bin/env python3
"""The library beside other trend indicators, on the same 100,000-bar random walk in one run.

    PYTHONPATH=build/bench/python bench/peer_bench.py --program build/bench/bench/qen_peer_bench

qen_peer_bench (bench/peer_bench.cpp) writes the bars into a CSV file and times QEN_WY over
them: the whole load of bars 1-100,000 into an empty series, calls 4,001-5,000 (the magnitude
ring not yet wrapped) and calls 10,001-100,000 (wrapped). The peers read that file: the
streaming ADX(14) of technicalindicators (nextValue) and trading-signals (update) under node
(bench/peer_adx.mjs, the packages of the root package-lock.json), TTR's ADX(14) under R
(bench/peer_adx.R) and wyx_trend.compute() in this interpreter. Each program makes --runs
passes in a row, and the whole set runs --rounds times one program after the other, so that a
busy moment of the machine falls on all of them alike; each figure is the best pass of all.
Prints nanoseconds per bar and each row's ratio to the QEN_WY load; a row whose program or
package is missing is skipped, and the table says why.
"""

import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

BENCH = pathlib.Path(__file__).resolve().parent
ROOT = BENCH.parent


def run_lines(command: list[str]) -> list[str]:
    done = subprocess.run(command, check=True, capture_output=True, text=True, cwd=ROOT)
    return done.stdout.splitlines()


def project_rows(program: str, csv: pathlib.Path, runs: int) -> list[tuple[str, float]]:
    figures = dict(line.split(" ", 1) for line in run_lines([program, str(csv), str(runs)]))
    bars = int(figures["bars"])
    return [
        (f"QEN_WY, whole load of bars 1-{bars:,}", float(figures["load_ns"])),
        ("QEN_WY, calls 4,001-5,000 (ring not wrapped)", float(figures["ring_not_wrapped_ns"])),
        (f"QEN_WY, calls 10,001-{bars:,} (ring wrapped)", float(figures["ring_wrapped_ns"])),
    ]


def node_rows(csv: pathlib.Path, runs: int) -> tuple[list[tuple[str, float]], str | None]:
    if shutil.which("node") is None:
        return [], "node not found: no technicalindicators, no trading-signals"
    if not (ROOT / "node_modules" / "technicalindicators").is_dir():
        return [], "node_modules without the peers (npm ci): no technicalindicators, " \
                   "no trading-signals"
    rows = []
    kinds = {"technicalindicators": "streaming nextValue", "trading-signals": "streaming update"}
    for line in run_lines(["node", str(BENCH / "peer_adx.mjs"), str(csv), str(runs)]):
        name, version, ns, _checksum = line.split()
        rows.append((f"{name} {version} ADX(14), {kinds[name]}", float(ns)))
    return rows, None


def r_rows(csv: pathlib.Path, runs: int) -> tuple[list[tuple[str, float]], str | None]:
    if shutil.which("Rscript") is None:
        return [], "Rscript not found: no TTR"
    try:
        lines = run_lines(["Rscript", str(BENCH / "peer_adx.R"), str(csv), str(runs)])
    except subprocess.CalledProcessError as failure:
        return [], "TTR failed: " + (failure.stderr.strip().splitlines() or ["no message"])[-1]
    name, version, ns, _checksum = lines[-1].split()
    return [(f"{name} {version} ADX(14) in R (whole series)", float(ns))], None


def python_rows(csv: pathlib.Path, runs: int) -> tuple[list[tuple[str, float]], str | None]:
    try:
        import pandas as pd
        import wyx_trend
    except ImportError as missing:
        return [], f"no Python compute(): {missing}"
    frame = pd.read_csv(csv, index_col="Date", parse_dates=True)
    # The parameters of qen_peer_bench's calls (bench::MakeParameters).
    parameters = dict(window=20, smoothing=5, weight_curve=0, sensitivity=50, close_weight=50,
                      bar_type=1, interval=5, up_colour=0x00C000, neutral_colour=0x808080,
                      down_colour=0x0000C0)
    fastest = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        wyx_trend.compute(frame, **parameters)
        fastest = min(fastest, time.perf_counter() - start)
    return [(f"Python compute(), {len(frame):,} bars", fastest / len(frame) * 1e9)], None


def print_table(rows: list[tuple[str, float]], reference: float) -> None:
    print("| case | ns per bar | ratio to the QEN_WY load |")
    print("|---|---:|---:|")
    for name, ns in sorted(rows, key=lambda row: row[1]):
        print(f"| {name} | {ns:,.0f} | {ns / reference:.2f} |")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="qen_peer_bench")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    best: dict[str, float] = {}
    with tempfile.TemporaryDirectory() as folder:
        csv = pathlib.Path(folder) / "bars.csv"
        for _ in range(args.rounds):
            rows = project_rows(args.program, csv, args.runs)
            project = len(rows)
            skipped = []
            for peers in (r_rows, node_rows, python_rows):
                found, reason = peers(csv, args.runs)
                rows += found
                if reason:
                    skipped.append(reason)
            for name, ns in rows:
                best[name] = min(best.get(name, ns), ns)
    rows = [(name, best[name]) for name, _ in rows]
    load = rows[0][1]

    print(f"{len(rows)} cases on the same random walk, best of {args.rounds} rounds of "
          f"{args.runs} runs\n")
    print_table(rows, load)
    if skipped:
        print()
    for reason in skipped:
        print(f"skipped: {reason}")
    adx = [ns for name, ns in rows[project:] if "ADX" in name]
    if adx:
        print(f"\nQEN_WY load / fastest peer ADX = {load / min(adx):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
