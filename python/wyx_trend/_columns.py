"""Finding the bar columns of a DataFrame and turning dates into the record's encoding.

Column names are matched as the replay tool matches a CSV header: case-blind, with R's
"<CLOSE>" and quantmod's "AAPL.Close" forms, "Last"/"Price" standing in for a missing close.
"""

from __future__ import annotations

import numpy as np
import pandas as pd

_ROLE_OF_NAME = {
    "date": "date", "day": "date", "datetime": "date", "timestamp": "date", "index": "date",
    "time": "time",
    "open": "open", "high": "high", "low": "low", "close": "close",
    "last": "price", "price": "price",
    "volume": "volume", "vol": "volume",
}

PRICE_ROLES = ("open", "high", "low", "close")


def role_of_header(header) -> str | None:
    """The role of one column name, or None for a column the indicator does not read."""
    if not isinstance(header, str):
        return None
    name = header.strip().lower()
    if len(name) >= 2 and name[0] == "<" and name[-1] == ">":
        name = name[1:-1]
    role = _ROLE_OF_NAME.get(name)
    dot = name.rfind(".")
    if role is None and dot >= 0 and " " not in name:
        role = _ROLE_OF_NAME.get(name[dot + 1:])
    return role


def map_columns(frame: pd.DataFrame) -> dict[str, object]:
    """Role -> column label. Raises ValueError naming a role given twice or one missing."""
    found: dict[str, object] = {}
    for label in frame.columns:
        role = role_of_header(label)
        if role is None:
            continue
        if role in found:
            raise ValueError(
                f"columns {found[role]!r} and {label!r} both name the {role}; keep one")
        found[role] = label
    if "close" not in found and "price" in found:
        found["close"] = found.pop("price")
    found.pop("price", None)
    missing = [role for role in PRICE_ROLES if role not in found]
    if missing:
        raise ValueError(
            "the data has no column for the " + ", ".join(missing) +
            f" (columns: {', '.join(map(str, frame.columns))})")
    return found


def price_array(values, name: str, length: int | None = None) -> np.ndarray:
    """A float64 array of prices; ValueError for text, wrong length, NaN or infinite values.

    The core rounds each value to a float itself, in the floating-point state the results are
    defined in.
    """
    try:
        array = np.asarray(values, dtype=np.float64)
    except (TypeError, ValueError) as error:
        raise ValueError(f"the {name} column holds values that are not numbers") from error
    if array.ndim != 1:
        raise ValueError(f"the {name} values must be one-dimensional, not of shape {array.shape}")
    if length is not None and len(array) != length:
        raise ValueError(f"the {name} values number {len(array)}, the dates {length}")
    bad = ~np.isfinite(array)
    if bad.any():
        raise ValueError(f"the {name} value at position {int(np.argmax(bad))} is not a finite "
                         "number (NaN or infinite)")
    return array


def volume_array(values, length: int) -> np.ndarray:
    if values is None:
        return np.zeros(length, dtype=np.float64)
    array = price_array(values, "volume", length)
    return array


def encode_dates(stamps) -> tuple[np.ndarray, np.ndarray]:
    """Dates as YYYYMMDD and times of day as HHMMSS (int32), from anything pandas reads as times.

    Raises ValueError when a date cannot be read or the dates do not rise.
    """
    try:
        index = pd.DatetimeIndex(pd.to_datetime(stamps))
    except (TypeError, ValueError) as error:
        raise ValueError(f"the dates cannot be read as dates: {error}") from error
    if index.tz is not None:
        # The record carries the exchange's wall-clock time, as written.
        index = index.tz_localize(None)
    if index.hasnans:
        raise ValueError(f"the date at position {int(np.argmax(index.isna()))} is missing")
    if len(index) > 1:
        steps = np.diff(index.asi8)
        if (steps <= 0).any():
            at = int(np.argmax(steps <= 0)) + 1
            raise ValueError(f"the dates must rise: position {at} ({index[at]}) does not come "
                             f"after the one above it ({index[at - 1]}); sort the data and "
                             "drop repeated bars first")
    return _calendar_fields(index.to_numpy(dtype="datetime64[ns]"))


def _calendar_fields(stamps: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """YYYYMMDD and HHMMSS of datetime64 stamps, in whole-array operations."""
    days = stamps.astype("datetime64[D]")
    months = days.astype("datetime64[M]")
    years = days.astype("datetime64[Y]")
    year = years.astype(np.int64) + 1970
    month = (months - years.astype("datetime64[M]")).astype(np.int64) + 1
    day = (days - months.astype("datetime64[D]")).astype(np.int64) + 1
    seconds = (stamps - days.astype("datetime64[ns]")).astype("timedelta64[s]").astype(np.int64)
    dates = (year * 10000 + month * 100 + day).astype(np.int32)
    times = (seconds // 3600 * 10000 + seconds // 60 % 60 * 100 + seconds % 60).astype(np.int32)
    return dates, times


def combine_date_time(frame: pd.DataFrame, columns: dict[str, object]):
    """The bars' time stamps: the index when it holds times, else the date (and time) columns."""
    if "date" in columns:
        stamps = frame[columns["date"]].astype(str)
        if "time" in columns:
            stamps = stamps + " " + frame[columns["time"]].astype(str)
        return stamps.to_numpy()
    if isinstance(frame.index, pd.DatetimeIndex):
        return frame.index
    raise ValueError("the data has no dates: give it a DatetimeIndex or a date column")
