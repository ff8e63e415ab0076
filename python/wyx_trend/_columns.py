"""Finding the bar columns of a DataFrame and turning dates into the record's encoding.

Column names are matched as the replay tool matches a CSV header: case-blind, with R's
"<CLOSE>" and quantmod's "AAPL.Close" forms, "Last"/"Price" standing in for a missing close.
"""

from __future__ import annotations

import numpy as np
import pandas as pd

from ._stamps import Stamps, read_stamps, read_times, with_times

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
    """A float64 array of prices, NaN where a value is missing (None, NaN, pd.NA) or is no
    number; ValueError for a column that is not one-dimensional or of the wrong length.

    The core rounds each value to a float itself, in the floating-point state the results are
    defined in.
    """
    if isinstance(values, pd.Series) and isinstance(values.dtype, np.dtype) and \
            values.dtype.kind in "fiu":
        # Plain numbers: NaN marks a missing one already, nothing to look for.
        array = np.asarray(values.to_numpy(), dtype=np.float64)
    elif isinstance(values, (pd.Series, pd.Index)) or (
            hasattr(values, "dtype") and isinstance(values.dtype, pd.api.extensions.ExtensionDtype)):
        series = pd.Series(values)
        if series.dtype == object or not pd.api.types.is_numeric_dtype(series.dtype):
            series = pd.to_numeric(series, errors="coerce")
        array = series.to_numpy(dtype=np.float64, na_value=np.nan)
    else:
        try:
            array = np.asarray(values, dtype=np.float64)
        except (TypeError, ValueError):
            array = pd.to_numeric(pd.Series(list(values), dtype=object), errors="coerce") \
                .to_numpy(dtype=np.float64, na_value=np.nan)
    if array.ndim != 1:
        raise ValueError(f"the {name} values must be one-dimensional, not of shape {array.shape}")
    if length is not None and len(array) != length:
        raise ValueError(f"the {name} values number {len(array)}, the dates {length}")
    return array


def date_stamps(frame: pd.DataFrame, columns: dict[str, object]) -> Stamps:
    """The bars' time stamps: the date (and time) columns, else the index when it holds dates.

    Raises ValueError when there are none, and names what the index holds when it does not
    read as dates."""
    if "date" in columns:
        stamps = read_stamps(frame[columns["date"]])
        if "time" in columns:
            stamps = with_times(stamps, *read_times(frame[columns["time"]]))
        return stamps
    index = frame.index
    if isinstance(index, pd.MultiIndex):
        raise ValueError("the data has no date column and a MultiIndex: give the date level "
                         "a name such as Date (or pass the frame per symbol)")
    if isinstance(index, pd.DatetimeIndex):
        return read_stamps(index)
    if isinstance(index, pd.RangeIndex) or len(index) == 0:
        raise ValueError("the data has no dates: give it a DatetimeIndex or a date column")
    stamps = read_stamps(index)
    if stamps.unreadable.all():
        raise ValueError(f"the data has no date column and its index does not hold dates: "
                         f"its first label is {index[0]!r}")
    return stamps
