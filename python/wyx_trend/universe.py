"""WYX Trend over a universe of symbols or a grid of parameters, on a Dask cluster.

Each task computes one series in a worker process: the library's state is per process, and a
computation keeps nothing once it returns, so tasks need no coordination. Without a client the
same work runs in a loop in this process, which gives the same values.

    from dask.distributed import Client, LocalCluster
    with LocalCluster(n_workers=4, threads_per_worker=1) as cluster, Client(cluster) as client:
        results = wyx_trend.universe.compute_universe({"AAA": frame_a, "BBB": frame_b},
                                                       client=client, window=20)

On a real cluster, `Client("tcp://scheduler:8786")` in place of the local one; every worker
needs the wyx_trend package installed.
"""

from __future__ import annotations

import itertools
import uuid
from typing import Callable, Iterable, Mapping

import pandas as pd

from . import OUTPUTS, compute
from ._symbols import split_symbols


def _load(source) -> pd.DataFrame:
    """A DataFrame as given, or read from a CSV path (dates in its first column)."""
    if isinstance(source, pd.DataFrame):
        return source
    return pd.read_csv(source, index_col=0, parse_dates=True, float_precision="round_trip")


def _compute_one(source, parameters: dict) -> pd.DataFrame:
    frame = _load(source)
    return compute(frame, **parameters)


def _run(tasks: Mapping[object, tuple[object, dict]], client, summarise: Callable | None):
    """Runs {name: (source, parameters)}; returns {name: result} in the order of tasks."""
    work = _compute_one if summarise is None else (
        lambda source, parameters: summarise(_compute_one(source, parameters)))
    if client is None:
        return {name: work(source, parameters) for name, (source, parameters) in tasks.items()}
    names = list(tasks)
    run = uuid.uuid4().hex  # every run computes afresh, under keys of its own
    futures = [client.submit(work, *tasks[name], key=f"wyx-{run}-{index}", pure=False)
               for index, name in enumerate(names)]
    return dict(zip(names, client.gather(futures)))


def compute_universe(sources: Mapping[str, object] | Iterable | pd.DataFrame, client=None,
                     summarise: Callable | None = None, **parameters) -> dict:
    """`compute` for every symbol: {symbol: DataFrame of results}.

    `sources` maps symbols to DataFrames or CSV paths (or is a list of CSV paths, each named
    by its file), or is one frame of many symbols as `compute` takes it (columns of two
    levels, or a Symbol/Ticker index level or column). `summarise`, when given, runs on each
    result in the worker (for example `lambda r: r.iloc[-1]` for the latest reading) so that
    only its value travels back.
    """
    if isinstance(sources, pd.DataFrame):
        symbols = split_symbols(sources, OUTPUTS)
        if symbols is None:
            raise ValueError("the frame holds one series: name its symbol column or level "
                             "Symbol or Ticker, or give {symbol: frame}")
        sources = dict(symbols.parts)
    elif not isinstance(sources, Mapping):
        paths = list(sources)
        sources = {str(path).rsplit("/", 1)[-1].rsplit(".", 1)[0]: path for path in paths}
        if len(sources) != len(paths):
            # Two files of one name would give one result, the other lost.
            raise ValueError("two of the files have the same name; pass {symbol: path} instead")
    tasks = {symbol: (source, dict(parameters, symbol=symbol))
             for symbol, source in sources.items()}
    return _run(tasks, client, summarise)


def sweep(source, grid: Mapping[str, Iterable], client=None, summarise: Callable | None = None,
          **parameters) -> dict:
    """`compute` for every combination of the values in grid: {(value, ...): result}.

    grid maps parameter names to the values to try, e.g. {"window": [10, 20, 40],
    "smoothing": [1, 3]}; the keys of the result follow the grid's order.
    """
    names = list(grid)
    combinations = list(itertools.product(*(list(grid[name]) for name in names)))
    tasks = {values: (source, dict(parameters, **dict(zip(names, values))))
             for values in combinations}
    return _run(tasks, client, summarise)
