"""WYX Trend over pandas DataFrames and numpy arrays.

    import pandas as pd, wyx_trend
    bars = pd.read_csv("prices.csv", index_col="Date", parse_dates=True)
    out = wyx_trend.compute(bars, window=20)
    print(out[["strength", "level", "colour"]].tail())

`compute` replays a whole history in C++ and returns one row per bar; `Indicator` takes one bar
at a time, as a charting platform calls the library. Both run the library's own core, linked
into the extension: results are the same floats the library gives the platform.
"""

from __future__ import annotations

import inspect
import textwrap
from dataclasses import dataclass, replace

import numpy as np
import pandas as pd
from numpy.typing import ArrayLike

from . import _core
from ._columns import PRICE_ROLES, date_stamps, map_columns, price_array
from ._rows import select_rows, warn_of_non_positive_prices
from ._stamps import read_stamps
from ._symbols import split_symbols

__all__ = ["compute", "Indicator", "OUTPUTS", "BAR_TYPES", "live_series", "version",
           "result_meta", "__version__"]


def _package_version(indicator_version: str) -> str:
    """The indicator's version in the form packaging tools compare: "1.2a" as "1.2a0"."""
    return indicator_version + "0" if indicator_version[-1:].isalpha() else indicator_version


#: The package's version: the indicator's, as pip and importlib.metadata show it.
__version__ = _package_version(_core.VERSION)

#: Output columns, in the order of the record's result slots.
OUTPUTS = tuple(slot.column for slot in _core.RESULT_SLOTS)

#: Bar type names and their codes: every name the replay tool takes, the shown one first.
BAR_TYPES = dict(_core.BAR_TYPES)

# The outputs given as "#RRGGBB" texts.
_COLOUR_OUTPUTS = tuple(slot.column for slot in _core.RESULT_SLOTS if slot.kind == "colour")
# The outputs an Indicator hands back as ints (level_percent, an integer slot too, stays a float
# as it always has).
_INTEGER_OUTPUTS = ("same_bar", "level", "run_count", "direction")
# The columns compute() gives as nullable integers.
_INTEGER_COLUMNS = ("level", "run_count", "direction")


def _default(name: str) -> object:
    """The default of a parameter: what the replay tool sends when given no value."""
    return _core.PARAMETERS[name].default


def version() -> str:
    """The indicator's version, as the library's log shows it."""
    return _core.VERSION


def live_series() -> int:
    """Series the extension holds right now: those of live `Indicator` objects."""
    return _core.live_series()


def _colour_value(colour) -> int:
    """A colour as the record carries it (red in the low byte) from "#RRGGBB" or an int."""
    if isinstance(colour, (int, np.integer)):
        if not 0 <= int(colour) <= 0xFFFFFF:
            raise ValueError(f"colour {colour!r} is not a 24-bit value")
        return int(colour)
    text = str(colour).strip()
    text = text[1:] if text.startswith("#") else text
    if len(text) != 6:
        raise ValueError(f"colour {colour!r} is not #RRGGBB")
    try:
        rgb = int(text, 16)
    except ValueError:
        raise ValueError(f"colour {colour!r} is not #RRGGBB") from None
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16


def _bar_type_code(bar_type) -> int:
    if isinstance(bar_type, (int, np.integer)):
        return int(bar_type)
    try:
        return BAR_TYPES[str(bar_type).lower()]
    except KeyError:
        raise ValueError(f"unknown bar type {bar_type!r}; one of {', '.join(BAR_TYPES)}") \
            from None


# Integers travel to the library as floats, which hold every integer up to this one exactly;
# the replay tool takes no larger one either.
_LARGEST_EXACT_INTEGER = 16777216
core_bar_type = _bar_type_code


def _check_whole(name: str, value) -> None:
    """ValueError unless value is a whole number the record carries exactly."""
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise ValueError(f"{name} must be a whole number, not {value!r}")
    if not float(value).is_integer():
        raise ValueError(f"{name} must be a whole number, not {value!r}")
    if not -_LARGEST_EXACT_INTEGER <= value <= _LARGEST_EXACT_INTEGER:
        raise ValueError(f"{name}: value {value} not in range "
                         f"[-{_LARGEST_EXACT_INTEGER} - {_LARGEST_EXACT_INTEGER}]")


@dataclass(frozen=True)
class Parameters:
    """The indicator's inputs besides the bars, with the defaults that `compute` documents."""
    window: int = _default("window")
    smoothing: int = _default("smoothing")
    weight_curve: float = _default("weight_curve")
    sensitivity: float = _default("sensitivity")
    close_weight: float = _default("close_weight")
    bar_type: object = _default("bar_type")
    interval: int = _default("interval")
    symbol: str = "SERIES"
    up_colour: object = _default("up_colour")
    neutral_colour: object = _default("neutral_colour")
    down_colour: object = _default("down_colour")
    log_folder: str | None = None

    def to_core(self) -> "_core.Parameters":
        for name in ("window", "smoothing", "interval"):
            _check_whole(name, getattr(self, name))
        for name in ("weight_curve", "sensitivity", "close_weight"):
            if not np.isfinite(float(getattr(self, name))):
                raise ValueError(f"{name} must be a finite number, not {getattr(self, name)!r}")
        core = _core.Parameters()
        if not -_LARGEST_EXACT_INTEGER <= core_bar_type(self.bar_type) <= _LARGEST_EXACT_INTEGER:
            raise ValueError("the bar type code is out of range")
        core.window = int(self.window)
        core.smoothing = int(self.smoothing)
        core.weight_curve = float(self.weight_curve)
        core.sensitivity = float(self.sensitivity)
        core.close_weight = float(self.close_weight)
        core.bar_type = _bar_type_code(self.bar_type)
        core.interval = int(self.interval)
        core.symbol = str(self.symbol)
        core.up_colour = _colour_value(self.up_colour)
        core.neutral_colour = _colour_value(self.neutral_colour)
        core.down_colour = _colour_value(self.down_colour)
        core.log_folder = "" if self.log_folder is None else str(self.log_folder)
        return core


def _bars_from_frame(data: pd.DataFrame) -> tuple:
    """(stamps, [open, high, low, close], volume, row labels) of a frame's rows."""
    columns = map_columns(data)
    stamps = date_stamps(data, columns)
    n = len(data)
    prices = [price_array(data[columns[role]], role, n) for role in PRICE_ROLES]
    volume = price_array(data[columns["volume"]], "volume", n) if "volume" in columns \
        else np.zeros(n)
    raw = {role: data[columns[role]] for role in ("date", "time") + PRICE_ROLES
           if role in columns}
    raw.setdefault("date", data.index)
    return stamps, prices, volume, data.index, raw


def _bars_from_arrays(dates, open, high, low, close, volume) -> tuple:
    if dates is None:
        raise ValueError("give the dates with the price arrays (dates=...)")
    if any(values is None for values in (open, high, low, close)):
        raise ValueError("give open, high, low and close (or a DataFrame holding them)")
    stamps = read_stamps(dates if isinstance(dates, (pd.Series, pd.Index)) else np.asarray(dates))
    n = len(stamps.wall)
    prices = [price_array(values, name, n) for values, name in
              ((open, "open"), (high, "high"), (low, "low"), (close, "close"))]
    volume = np.zeros(n) if volume is None else price_array(volume, "volume", n)
    raw = {"date": dates, **dict(zip(PRICE_ROLES, (open, high, low, close)))}
    return stamps, prices, volume, np.arange(n), raw


def result_meta(index: pd.Index | None = None) -> pd.DataFrame:
    """An empty frame of compute()'s columns and types, the `meta` Dask asks for:

        ddf.map_partitions(wyx_trend.compute, meta=wyx_trend.result_meta(ddf.index))
    """
    index = getattr(index, "_meta", index)  # a Dask index: its pandas form
    empty = pd.DatetimeIndex([]) if index is None else index[:0]
    return _results_frame(_empty_parts(0), empty)


def _index_of(data, dates):
    if isinstance(data, pd.DataFrame):
        return data.index
    if isinstance(dates, pd.Index):
        return dates
    try:
        return pd.Index(pd.to_datetime(dates, utc=None))
    except (TypeError, ValueError):
        return pd.Index(dates)


# How compute() gives each output, as the core fills its columns: 0 a float32 column, 1 Int32,
# 2 a categorical of "#RRGGBB" texts.
_COLUMN_KINDS = [2 if name in _COLOUR_OUTPUTS else 1 if name in _INTEGER_COLUMNS else 0
                 for name in OUTPUTS]


def _results_frame(parts: tuple, index) -> pd.DataFrame:
    """The core's result columns as a frame (the columns of `OUTPUTS`), missing where a bar
    gave no result: floats as the library's float32, the integer slots as nullable Int32,
    colours as "#RRGGBB" texts in a categorical (a chart has only a few colours).

    parts: (float outputs x rows, integer outputs x rows, their missing mask, colour codes x
    rows, the sorted texts of each colour output), as _core.compute_rows gives them."""
    floats, integers, missing, colour_codes, colour_texts = parts
    float_names = [name for name, kind in zip(OUTPUTS, _COLUMN_KINDS) if kind == 0]
    # One float32 block taken as it is; set column by column, pandas would copy each into it.
    frame = pd.DataFrame(floats.T, index=index, columns=float_names, copy=False)
    counts = [0, 0, 0]
    for position, (name, kind) in enumerate(zip(OUTPUTS, _COLUMN_KINDS)):
        k = counts[kind]
        counts[kind] += 1
        if kind == 1:
            frame.insert(position, name, pd.arrays.IntegerArray(integers[k], missing[k]))
        elif kind == 2:
            # np.unique gives the categories the type they always had, also with none.
            categories = np.unique(colour_texts[k])
            frame.insert(position, name,
                         pd.Categorical.from_codes(colour_codes[k], categories=categories))
    return frame


def _empty_parts(rows: int) -> tuple:
    counts = [_COLUMN_KINDS.count(kind) for kind in range(3)]
    return (np.full((counts[0], rows), np.nan, np.float32), np.zeros((counts[1], rows), np.int32),
            np.ones((counts[1], rows), bool), np.full((counts[2], rows), -1, np.int32),
            [[] for _ in range(counts[2])])


def compute(data: pd.DataFrame | None = None, *, dates: ArrayLike | None = None,
            open: ArrayLike | None = None, high: ArrayLike | None = None,
            low: ArrayLike | None = None,
            close: ArrayLike | None = None, volume: ArrayLike | None = None,
            window: int = _default("window"),
            smoothing: int = _default("smoothing"),
            weight_curve: float = _default("weight_curve"),
            sensitivity: float = _default("sensitivity"),
            close_weight: float = _default("close_weight"),
            bar_type: str | int = _default("bar_type"), interval: int = _default("interval"),
            symbol: str = "SERIES", up_colour: str | int = _default("up_colour"),
            neutral_colour: str | int = _default("neutral_colour"),
            down_colour: str | int = _default("down_colour"),
            log_folder: str | None = None, on_bad: str = "raise",
            tz: str | None = None) -> pd.DataFrame:
    """WYX Trend of every bar, one call per bar with running bar numbers.

    `data` is a DataFrame with open, high, low and close columns (names found case-blind, as
    the replay tool finds them; an optional volume) and its dates in a DatetimeIndex or a
    date (and time) column. Without a DataFrame, pass `dates`, `open`, `high`, `low`,
    `close` (and `volume`) as arrays of one length.

    Returns a DataFrame on the same index with the columns of `OUTPUTS`: float32 values
    (the library's own floats), NaN where the library gave no result (the warm-up of the
    first `window` bars, a bar without a positive high in the window), `colour` as "#RRGGBB"
    texts (a categorical column; missing where there is no result).
    `level`, `run_count` and `direction` are nullable integer columns (Int32, <NA> where
    there is no result).

    Dates: datetime64 values (naive or aware), object columns of datetimes or texts with
    mixed zone offsets (as `read_csv` gives for a file written in a zone with daylight saving
    time), YYYYMMDD or epoch numbers (seconds or milliseconds, UTC), and a separate time column
    (HHMM numbers such as 930, HHMMSS, "09:30"). Rows are ordered by their instant, as the
    replay tool orders them (the repeated hour when daylight saving time ends is fine), and
    sent as the wall-clock time each gives; with `tz` (an IANA name such as
    "America/New_York", the tool's --tz) as the wall-clock time of that zone instead, which a
    stamp without a zone does not have. Rows running newest first are computed oldest first,
    with a warning; the results stay on their rows.

    Bad rows: with `on_bad="raise"` a row whose date cannot be read or whose open, high, low
    or close is missing or not finite, or a row that does not come after the one above it,
    raises ValueError naming the row's label. With `on_bad="skip"` such rows are left out
    (their result rows empty) and counted in a warning; more than half of the rows left out
    raises ValueError. A missing volume counts as 0. Raises ValueError for missing columns
    and arrays of different lengths too, and RuntimeError when the library reports an error
    for a bar. A warning says when more than a few bars have no result because prices of 0
    or below are in their window.

    The series lives only for this call: nothing stays in the process afterwards. `symbol`
    names the series in the library's messages. With `log_folder` the library keeps its
    settings file and daily logs in that folder; by default it writes no file at all.

    The defaults of the indicator's parameters are the values the replay tool sends when
    given none, so that `compute(bars)` gives what `wyx replay` gives for the same bars. They
    are not always what the library makes of a slot left at 0: where the library replaces
    unset or small values, the description below says so. Colours are "#RRGGBB" texts or the
    platform's 24-bit values (red in bits 0 to 7); a bar type is a name of `BAR_TYPES` or a
    code.
    """
    parameters = Parameters(window, smoothing, weight_curve, sensitivity, close_weight,
                            bar_type, interval, symbol, up_colour, neutral_colour,
                            down_colour, log_folder)
    if data is None:
        bars = _bars_from_arrays(dates, open, high, low, close, volume)
        return _compute_bars(parameters, bars, on_bad, tz, _index_of(None, dates))
    if not isinstance(data, pd.DataFrame):
        raise TypeError(f"data must be a pandas DataFrame, not {type(data).__name__}")
    symbols = split_symbols(data, OUTPUTS)
    if symbols is None:
        return _compute_bars(parameters, _bars_from_frame(data), on_bad, tz, data.index)
    parameters.to_core()  # bad parameters refused before any symbol runs
    return symbols.assemble([
        _compute_bars(replace(parameters, symbol=str(name)), _bars_from_frame(part), on_bad, tz,
                      part.index) for name, part in symbols.parts])


def _compute_bars(parameters: Parameters, bars, on_bad: str, tz, index) -> pd.DataFrame:
    """compute() of one series' bars: (stamps, prices, volume, labels, raw fields)."""
    stamps, prices, volumes, labels, raw = bars
    core_parameters = parameters.to_core()
    rows = select_rows(stamps, prices, volumes, labels, on_bad, tz, raw)
    *parts, produced, error = _core.compute_rows(core_parameters, _COLUMN_KINDS, rows.wall,
                                                 rows.positions, *rows.prices, rows.volume)
    if error:
        raise RuntimeError(error)
    warn_of_non_positive_prices(rows.prices, produced, labels, rows.positions,
                                int(parameters.window))
    return _results_frame(tuple(parts), index)


class Indicator:
    """The indicator on a live chart: one bar at a time, as the platform calls the library.

    Takes the keywords of `compute` (window, smoothing, ..., symbol, log_folder). `update(bar)`
    sends a new bar; `update(bar, same_bar=True)` sends the newest bar again while it forms.
    `close()` (or leaving a `with` block) releases the series; so does garbage collection.
    An Indicator pickles with its state: the unpickled one continues bit for bit.
    """

    def __init__(self, *, window: int = _default("window"), smoothing: int = _default("smoothing"),
                 weight_curve: float = _default("weight_curve"),
                 sensitivity: float = _default("sensitivity"),
                 close_weight: float = _default("close_weight"),
                 bar_type: str | int = _default("bar_type"),
                 interval: int = _default("interval"), symbol: str = "SERIES",
                 up_colour: str | int = _default("up_colour"),
                 neutral_colour: str | int = _default("neutral_colour"),
                 down_colour: str | int = _default("down_colour"),
                 log_folder: str | None = None) -> None:
        self._parameters = Parameters(window, smoothing, weight_curve, sensitivity,
                                      close_weight, bar_type, interval, symbol, up_colour,
                                      neutral_colour, down_colour, log_folder)
        self._series = _core.Series(self._parameters.to_core())

    def __enter__(self) -> "Indicator":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def close(self) -> None:
        """Releases the series; later updates raise RuntimeError."""
        self._series.close()

    @property
    def bar_number(self) -> int:
        """The bar number of the newest bar sent (0 before the first)."""
        return self._series.bar_number

    def update(self, bar, same_bar: bool = False) -> dict | None:
        """Sends one bar; returns a dict of the outputs, or None while there is no result.

        `bar` is a mapping or an object (a namedtuple of itertuples(), a pandas row) with
        date (or datetime, timestamp, index), open, high, low, close and optionally volume,
        found in any letter case. The date is a datetime or pandas Timestamp (an aware one
        counts as the wall-clock time of its own zone), a date, a numpy datetime64, seconds
        since 1970 UTC (int or float) or an ISO 8601 text; anything else pandas reads, more
        slowly. A missing or NaN volume counts as 0.

        `same_bar=True` sends the newest bar again while it forms (the same bar number): its
        stamp must be the newest bar's. A new bar must be newer than the newest: an older
        one, or one with the newest's stamp, raises ValueError naming both stamps. Any
        refused call (ValueError, or RuntimeError when the library reports an error for
        the bar) leaves the indicator as it was.

        The dict holds the columns of `OUTPUTS`: floats, ints for same_bar, level,
        run_count and direction, and colour as "#RRGGBB".
        """
        return self._series.update(bar, same_bar)

    def __getstate__(self) -> dict:
        if self._series.closed:
            raise ValueError("a closed Indicator has no state to pickle")
        # The calls made so far: replayed into a new series, they give its state bit for bit.
        return {"parameters": self._parameters, "history": self._series.history()}

    def __setstate__(self, state: dict) -> None:
        self._parameters = state["parameters"]
        self._series = _core.Series(self._parameters.to_core())
        self._series.replay(*state["history"])


def _parameters_documentation(function) -> str:
    """One paragraph for each of function's keywords that is an indicator parameter: its
    default and what it does, the library's treatment of small and unset values included."""
    lines = ["", "", "    Parameters of the indicator:", ""]
    for name, keyword in inspect.signature(function).parameters.items():
        if name not in _core.PARAMETERS:
            continue
        help_text = _core.PARAMETERS[name].help
        text = f"{name} (default {keyword.default!r}): {help_text}"
        text += "" if help_text.endswith(".") else "."
        lines.append(textwrap.fill(text, width=96, initial_indent="    ",
                                   subsequent_indent="        "))
    return "\n".join(lines) + "\n"


if compute.__doc__:  # None under python -OO
    compute.__doc__ = compute.__doc__.rstrip() + _parameters_documentation(compute)
