"""Which rows of a frame go to the library, and in which order, as the replay tool decides it.

Rows are ordered by their instant. A frame whose rows run newest first is sent oldest first. A
row whose date cannot be read, whose prices are missing or not finite, or that does not come
after the rows before it is refused with its label named (on_bad="raise"), or left out and
counted (on_bad="skip"); more than half the rows left out is refused, as the tool refuses it.
"""

from __future__ import annotations

import warnings
from dataclasses import dataclass
from typing import Callable, Sequence

import numpy as np
import pandas as pd

from . import _core
from ._stamps import Stamps, wall_clock

ON_BAD = ("raise", "skip")
_PRICE_NAMES = ("open", "high", "low", "close")


@dataclass
class SentRows:
    """The rows to send: their positions in the frame in the order sent, and the fields of
    every row (the wall-clock time to send, ns since 1970; prices; volume, NaN for none)."""
    positions: np.ndarray
    wall: np.ndarray
    prices: list
    volume: np.ndarray

    def calendar(self) -> tuple[np.ndarray, np.ndarray]:
        """YYYYMMDD and HHMMSS of the rows sent, in the order sent, as the core sends them."""
        return _core.calendar_fields(self.wall[self.positions])


def _stamp_text(wall_ns: int) -> str:
    return str(pd.Timestamp(int(wall_ns)))


def row_name(label) -> str:
    """A row's label as the user wrote it: a date without a midnight time, texts quoted."""
    if isinstance(label, tuple):
        return "(" + ", ".join(row_name(part) for part in label) + ")"
    if isinstance(label, pd.Timestamp):
        return str(label.date()) if label == label.normalize() else str(label)
    if isinstance(label, (np.integer, int)):
        return str(int(label))
    return repr(label)


def _shown(raw, i: int) -> str:
    """What row i of a column holds, as found: quoted, or "missing"."""
    value = raw.iloc[i] if isinstance(raw, pd.Series) else raw[i]
    if value is None or value is pd.NA or (isinstance(value, (float, np.floating))
                                           and np.isnan(value)) or value is pd.NaT:
        return "missing"
    return repr(value.item() if isinstance(value, np.generic) else value)


def _row_problems(stamps: Stamps, sendable_bad: np.ndarray, prices: Sequence[np.ndarray],
                  volume: np.ndarray, tz, raw: dict) -> tuple[np.ndarray, Callable[[int], str]]:
    """Rows that cannot be sent, and a function telling for one of them why."""
    bad_prices = np.zeros(len(volume), bool)
    for values in prices:
        bad_prices |= ~np.isfinite(values)
    bad = sendable_bad | bad_prices | np.isinf(volume)

    def reason(i: int) -> str:
        if stamps.unreadable[i]:
            found = " ".join(_shown(raw[field], i) for field in ("date", "time") if field in raw)
            return f"its date cannot be read as a date (found {found})" if found \
                else "its date cannot be read as a date"
        if sendable_bad[i]:
            return (f"tz={tz!r} converts stamps with a zone, and its stamp "
                    f"{_stamp_text(stamps.wall[i])} has none")
        for name, values in zip(_PRICE_NAMES, prices):
            if not np.isfinite(values[i]):
                if name in raw:
                    found = _shown(raw[name], i)
                    return f"its {name} is missing" if found == "missing" else \
                        f"its {name} is {found}, not a finite number"
                return f"its {name} is {_found(values[i])}"
        return f"its volume is {volume[i]}"

    return bad, reason


def _found(value: float) -> str:
    return "missing or not a number" if np.isnan(value) else f"{value} (not finite)"


def _sending_order(instants: np.ndarray, good: np.ndarray) -> tuple[np.ndarray, bool]:
    """Positions of the good rows in the order to send, and whether they run newest first."""
    positions = np.flatnonzero(good)
    newest_first = len(positions) >= 2 and instants[positions[0]] > instants[positions[1]]
    return positions, newest_first


def _in_order(keys: np.ndarray) -> np.ndarray:
    """Which entries come strictly after every earlier entry kept (the tool keeps a row that
    comes after the last row kept; skipped rows never raise the bar)."""
    ok = np.ones(len(keys), bool)
    if len(keys) > 1:
        before = np.maximum.accumulate(keys)[:-1]
        ok[1:] = keys[1:] > before
    return ok


def select_rows(stamps: Stamps, prices: Sequence[np.ndarray], volume: np.ndarray,
                labels: Sequence, on_bad: str, tz, raw: dict | None = None) -> SentRows:
    """The rows to send, in order; warns of a newest-first frame and of skipped rows."""
    if on_bad not in ON_BAD:
        raise ValueError(f"on_bad must be one of {', '.join(map(repr, ON_BAD))}, not {on_bad!r}")
    n = len(volume)
    wall, unsendable = wall_clock(stamps, tz)
    bad, reason = _row_problems(stamps, unsendable, prices, volume, tz, raw or {})
    if on_bad == "raise" and bad.any():
        i = int(np.argmax(bad))
        raise ValueError(f"row {row_name(labels[i])}: {reason(i)}; on_bad='skip' leaves such "
                         "rows out")
    instants = stamps.instants
    positions, newest_first = _sending_order(instants, ~bad)
    keys = -instants[positions] if newest_first else instants[positions]
    ordered = _in_order(keys)
    if on_bad == "raise" and not ordered.all():
        at = int(np.argmax(~ordered))
        here, above = positions[at], positions[at - 1]
        relation = "earlier" if newest_first else "later"
        raise ValueError(
            f"the dates must rise: row {row_name(labels[here])} ({_stamp_text(wall[here])}) is "
            f"not {relation} than row {row_name(labels[above])} ({_stamp_text(wall[above])}) "
            "above it; "
            "sort the data and drop repeated bars first, or on_bad='skip' leaves such rows out")
    skipped = int(bad.sum()) + int((~ordered).sum())
    positions = positions[ordered]
    if newest_first:
        positions = positions[::-1]
        warnings.warn("the rows run newest first; they are computed oldest first (the results "
                      "stay on their rows)", stacklevel=4)
    if skipped:
        _report_skipped(bad, ordered, reason, labels, skipped, n, np.flatnonzero(~bad))
    # The rows' dates and times and the floats sent are taken from here by the core.
    return SentRows(positions, wall, list(prices), volume)


def _report_skipped(bad, ordered, reason, labels, skipped, n, good_positions) -> None:
    if skipped * 2 > n:
        raise ValueError(f"more than half the rows would be skipped ({skipped} of {n}); is it "
                         "the data you meant?")
    if bad.any():
        i = int(np.argmax(bad))
        first = f"row {row_name(labels[i])}: {reason(i)}"
    else:
        i = int(good_positions[int(np.argmax(~ordered))])
        first = f"row {row_name(labels[i])}: not later than the rows above it"
    warnings.warn(f"{skipped} of {n} rows skipped, their results left empty (first: {first})",
                  stacklevel=4)


def warn_of_non_positive_prices(prices: Sequence[np.ndarray], produced: np.ndarray,
                                labels: Sequence, positions: np.ndarray, window: int) -> None:
    """Warns when more than a few bars past the warm-up have no result and some price is not
    positive: the library gives no result while such a price is in the window. prices: of
    every row; produced: of the rows sent, at positions."""
    missing = int((~produced[int(max(window, 0)):]).sum())
    if missing <= _FEW:
        return
    non_positive = np.zeros(len(prices[0]), bool)
    for values in prices:
        non_positive |= values <= 0
    non_positive = non_positive[positions]
    if not non_positive.any():
        return
    first = positions[int(np.argmax(non_positive))]
    warnings.warn(f"{missing} bars after the first {window} have no result: the library gives "
                  "none where prices of 0 or below are in the window (first such row: "
                  f"{row_name(labels[first])})", stacklevel=3)


# Bars without a result that pass without a warning: a few zero prices in a long history.
_FEW = 5
