"""Frames holding many symbols, split into one frame per symbol and the results put back into
the same layout.

Wide frames have two column levels, (ticker, field) or (field, ticker), as yfinance and
pandas-datareader give them; a symbol's rows whose prices are all missing are dates it has no
bar for (it was listed later, or not traded that day), left out and empty in its results. Long
frames have the symbol in an index level or a column named Symbol or Ticker (case-blind).
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Callable

import numpy as np
import pandas as pd

from ._columns import PRICE_ROLES, role_of_header

SYMBOL_NAMES = ("symbol", "ticker")


@dataclass
class SymbolFrames:
    """Each symbol with its own frame, and how to put their results together again."""
    parts: list
    assemble: Callable[[list], pd.DataFrame]


def _is_symbol_name(name) -> bool:
    return isinstance(name, str) and name.strip().lower() in SYMBOL_NAMES


def _field_level(columns: pd.MultiIndex) -> int | None:
    for level in range(columns.nlevels):
        roles = {role_of_header(v) for v in columns.get_level_values(level)}
        if {"open", "high", "low"} <= roles and ({"close", "price"} & roles):
            return level
    return None


def _same_categories(results: list) -> list:
    """The results with one set of categories per categorical column (the colours), so that
    they stay categorical once put together."""
    results = [r.copy(deep=False) for r in results]
    if not results:
        return results
    for name in results[0].columns:
        if isinstance(results[0][name].dtype, pd.CategoricalDtype):
            categories = sorted(set().union(*(r[name].cat.categories for r in results)))
            for r in results:
                r[name] = r[name].cat.set_categories(categories)
    return results


def _wide(frame: pd.DataFrame, outputs) -> SymbolFrames:
    columns = frame.columns
    field_level = _field_level(columns)
    if columns.nlevels != 2 or field_level is None:
        raise ValueError("columns of two levels need one level naming open, high, low and "
                         f"close and one naming the symbols (columns: {list(columns)[:8]})")
    symbol_level = 1 - field_level
    symbols = list(columns.get_level_values(symbol_level).unique())
    parts = []
    for symbol in symbols:
        part = frame.xs(symbol, axis=1, level=symbol_level)
        prices = [c for c in part.columns if role_of_header(c) in PRICE_ROLES + ("price",)]
        parts.append((symbol, part[part[prices].notna().any(axis=1)]))

    def assemble(results: list) -> pd.DataFrame:
        results = _same_categories([r.reindex(frame.index) for r in results])
        whole = pd.concat(results, axis=1, keys=symbols)
        if field_level == 0:
            whole = whole.swaplevel(axis=1)[pd.MultiIndex.from_product([outputs, symbols])]
        whole.columns = whole.columns.set_names(columns.names)
        return whole

    return SymbolFrames(parts, assemble)


def _long(frame: pd.DataFrame, by, in_index: bool) -> SymbolFrames:
    groups = frame.groupby(level=by, sort=False) if in_index else frame.groupby(by, sort=False)
    parts, positions = [], []
    for symbol, rows in groups.indices.items():
        part = frame.iloc[rows]
        if in_index:
            part = part.droplevel(by) if frame.index.nlevels > 1 else part.reset_index(drop=True)
        else:
            part = part.drop(columns=by)
        parts.append((symbol, part))
        positions.append(rows)

    def assemble(results: list) -> pd.DataFrame:
        whole = pd.concat(_same_categories(results), ignore_index=True)
        order = np.argsort(np.concatenate(positions), kind="stable")
        return whole.iloc[order].set_axis(frame.index)

    return SymbolFrames(parts, assemble)


def split_symbols(frame: pd.DataFrame, outputs) -> SymbolFrames | None:
    """The frame per symbol, or None for a frame of one series."""
    if isinstance(frame.columns, pd.MultiIndex):
        return _wide(frame, outputs)
    for name in frame.index.names:
        if _is_symbol_name(name):
            return _long(frame, name, True)
    for name in frame.columns:
        if _is_symbol_name(name):
            return _long(frame, name, False)
    return None
