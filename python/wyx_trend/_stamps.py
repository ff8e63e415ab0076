"""Bar time stamps read as the replay tool reads a file's dates: the wall-clock time each row
gives, the offset of its zone where it has one, and from both the instant that orders the rows.

A stamp is read from a datetime64 column (naive or aware), an object column of datetimes or of
texts (each with its own zone, "2023-11-05 01:00:00-05:00", or none), YYYYMMDD numbers, epoch
seconds or milliseconds (UTC), and an optional time-of-day column (HHMM or HHMMSS numbers,
"09:30" texts, datetime.time or timedelta values). Unreadable stamps are flagged row by row, so
that the caller can name the row and what it holds, or skip it.
"""

from __future__ import annotations

import datetime as _dt
from dataclasses import dataclass

import numpy as np
import pandas as pd

_NS_PER_SECOND = 1_000_000_000
_NS_PER_DAY = 86_400 * _NS_PER_SECOND
# A zone written after a time of day: Z, +05, -0500 or -05:00.
_ZONE_SUFFIX = r"^(?P<rest>.*\d:\d\d(?::\d\d(?:\.\d+)?)?)\s*(?P<zone>[Zz]|[+-]\d\d(?::?\d\d)?)$"
_TIME_TEXT = (r"^(?:(?P<compact>\d{1,4})|(?P<h6>\d\d)(?P<m6>\d\d)(?P<s6>\d\d)(?:\.\d+)?|"
              r"(?P<h>\d{1,2}):(?P<m>\d\d)(?::(?P<s>\d{1,2})(?:\.\d+)?)?)$")


@dataclass
class Stamps:
    """One entry per row: wall-clock time (ns since 1970 as written), the zone's offset (ns
    east of UTC), whether the row gave a zone, and whether it could not be read at all."""
    wall: np.ndarray
    offset: np.ndarray
    zoned: np.ndarray
    unreadable: np.ndarray

    @property
    def instants(self) -> np.ndarray:
        """The rows' instants (ns since 1970 UTC); a row without a zone counts as UTC."""
        return self.wall - self.offset


def _stamps(wall, offset=None, zoned=False, unreadable=None) -> Stamps:
    wall = np.asarray(wall, dtype=np.int64)
    n = len(wall)
    offset = np.zeros(n, np.int64) if offset is None else np.asarray(offset, dtype=np.int64)
    zoned = np.broadcast_to(np.asarray(zoned, dtype=bool), (n,)).copy()
    unreadable = np.zeros(n, bool) if unreadable is None else np.asarray(unreadable, bool)
    wall = np.where(unreadable, 0, wall)
    return Stamps(wall, np.where(unreadable, 0, offset), zoned & ~unreadable, unreadable)


def _from_datetime64(values) -> Stamps:
    index = pd.DatetimeIndex(values)
    missing = np.asarray(index.isna())
    if index.tz is None:
        return _stamps(index.asi8, unreadable=missing)
    wall = index.tz_localize(None).asi8
    return _stamps(wall, wall - index.asi8, True, missing)


def _from_numbers(values: np.ndarray) -> Stamps:
    """YYYYMMDD dates, or epoch seconds (9 or 10 digits) or milliseconds (12 or 13), as the
    tool finds them: every number of one of those forms."""
    numbers = values.astype(np.float64)
    whole = np.isfinite(numbers) & (numbers == np.floor(numbers)) & (numbers > 0)
    digits = np.where(whole, np.floor(np.log10(np.where(whole, numbers, 1))) + 1, 0)
    for low, high, unit in ((9, 10, "s"), (12, 13, "ms")):
        if whole.all() and ((digits >= low) & (digits <= high)).all():
            wall = pd.to_datetime(numbers.astype(np.int64), unit=unit).asi8
            return _stamps(wall, zoned=True)
    texts = np.where(whole & (digits == 8), numbers, 0).astype(np.int64).astype(str)
    parsed = pd.to_datetime(pd.Series(texts), format="%Y%m%d", errors="coerce")
    return _stamps(parsed.to_numpy().astype("datetime64[ns]").astype(np.int64),
                   unreadable=~(whole & (digits == 8)) | parsed.isna().to_numpy())


def _from_objects(values: np.ndarray) -> Stamps:
    """Datetimes, dates and texts, each with its own zone or none."""
    n = len(values)
    wall = np.zeros(n, np.int64)
    offset = np.zeros(n, np.int64)
    zoned = np.zeros(n, bool)
    unreadable = np.zeros(n, bool)
    is_datetime = np.fromiter((isinstance(v, (_dt.datetime, _dt.date, np.datetime64))
                               for v in values), bool, n)
    if is_datetime.any():
        _read_datetimes(values[is_datetime], is_datetime, wall, offset, zoned, unreadable)
    texts = ~is_datetime
    if texts.any():
        _read_texts(values[texts], texts, wall, offset, zoned, unreadable)
    return _stamps(wall, offset, zoned, unreadable)


def _read_datetimes(values, where, wall, offset, zoned, unreadable) -> None:
    offsets = [v.utcoffset() if isinstance(v, _dt.datetime) else None for v in values]
    naive = [v.replace(tzinfo=None) if isinstance(v, _dt.datetime) else v for v in values]
    parsed = pd.to_datetime(pd.Series(naive, dtype=object), errors="coerce")
    wall[where] = parsed.to_numpy().astype("datetime64[ns]").astype(np.int64)
    offset[where] = [0 if o is None else o // _dt.timedelta(microseconds=1) * 1000
                     for o in offsets]
    zoned[where] = [o is not None for o in offsets]
    unreadable[where] = parsed.isna().to_numpy()


def _read_texts(values, where, wall, offset, zoned, unreadable) -> None:
    texts = pd.Series(values, dtype=object).map(
        lambda v: None if v is None or v is pd.NA or (isinstance(v, float) and v != v)
        else str(v).strip())
    parts = texts.str.extract(_ZONE_SUFFIX)
    has_zone = parts["zone"].notna()
    rest = texts.where(~has_zone, parts["rest"])
    parsed = pd.to_datetime(rest, errors="coerce")
    zone = parts["zone"].fillna("Z").str.upper()
    sign = np.where(zone.str[0] == "-", -1, 1)
    hours = pd.to_numeric(zone.str[1:3].replace("", "0")).to_numpy()
    minutes = pd.to_numeric(zone.str[-2:].where(zone.str.len() > 3, "0")).to_numpy()
    wall[where] = parsed.to_numpy().astype("datetime64[ns]").astype(np.int64)
    offset[where] = sign * (hours * 3600 + minutes * 60) * _NS_PER_SECOND
    zoned[where] = has_zone.to_numpy()
    unreadable[where] = parsed.isna().to_numpy()


def read_stamps(values) -> Stamps:
    """The stamps of one column or index of dates (with or without times and zones)."""
    if isinstance(values, (pd.Series, pd.Index)):
        dtype = values.dtype
        if isinstance(dtype, pd.DatetimeTZDtype) or (isinstance(dtype, np.dtype)
                                                     and dtype.kind == "M"):
            return _from_datetime64(values)
        if pd.api.types.is_numeric_dtype(dtype) and not pd.api.types.is_bool_dtype(dtype):
            return _from_numbers(pd.Series(values).to_numpy(dtype=np.float64, na_value=np.nan))
        return _from_objects(np.asarray(values, dtype=object))
    array = np.asarray(values)
    if np.issubdtype(array.dtype, np.datetime64):
        return _from_datetime64(array)
    if array.dtype.kind in "iuf":
        return _from_numbers(array)
    return _from_objects(array.astype(object))


def read_times(values) -> tuple[np.ndarray, np.ndarray]:
    """Seconds into the day of a time column, and the rows that hold no readable time.

    Numbers are HHMM below 10000 ("0930" read as 930) and HHMMSS above, as the digits were
    written; texts are HHMM, HHMMSS, HH:MM or HH:MM:SS (fractions of a second dropped)."""
    series = pd.Series(values)
    if pd.api.types.is_timedelta64_dtype(series.dtype):
        seconds = series.dt.total_seconds().to_numpy()
    elif pd.api.types.is_numeric_dtype(series.dtype) and not pd.api.types.is_bool_dtype(
            series.dtype):
        number = series.to_numpy(dtype=np.float64, na_value=np.nan)
        whole = np.isfinite(number) & (number == np.floor(number)) & (number >= 0)
        number = np.where(whole, number, 0).astype(np.int64)
        compact = number < 10000
        hours = np.where(compact, number // 100, number // 10000)
        minutes = np.where(compact, number % 100, number // 100 % 100)
        secs = np.where(compact, 0, number % 100)
        seconds = np.where(whole & (secs < 60), hours * 3600 + minutes * 60 + secs, np.nan)
        seconds = np.where(minutes < 60, seconds, np.nan)
    else:
        seconds = _text_times(series)
    bad = ~np.isfinite(seconds) | (seconds < 0) | (seconds >= 86400)
    return np.where(bad, 0, np.floor(np.where(bad, 0, seconds))).astype(np.int64), bad


def _text_times(series: pd.Series) -> np.ndarray:
    texts = series.map(lambda v: v.strftime("%H:%M:%S") if isinstance(v, _dt.time)
                       else (None if v is None or v is pd.NA else str(v).strip()))
    parts = texts.str.extract(_TIME_TEXT).apply(pd.to_numeric)
    compact = parts["compact"]
    hours = compact // 100
    hours = hours.fillna(parts["h6"]).fillna(parts["h"])
    minutes = (compact % 100).fillna(parts["m6"]).fillna(parts["m"])
    secs = parts["s6"].fillna(parts["s"]).fillna(0)
    seconds = hours * 3600 + minutes * 60 + secs
    seconds[(minutes >= 60) | (secs >= 60)] = np.nan
    return seconds.to_numpy(dtype=np.float64, na_value=np.nan)


def with_times(stamps: Stamps, seconds: np.ndarray, bad_times: np.ndarray) -> Stamps:
    """The stamps' days at the times of a time column."""
    day = stamps.wall - stamps.wall % _NS_PER_DAY
    return _stamps(day + seconds * _NS_PER_SECOND, stamps.offset, stamps.zoned,
                   stamps.unreadable | bad_times)


def wall_clock(stamps: Stamps, tz) -> tuple[np.ndarray, np.ndarray]:
    """Wall-clock times to send (ns since 1970), and the rows that cannot be sent: without
    tz the time each row gives; with it, the time in zone tz of each row's instant, which a
    row without a zone does not have."""
    if tz is None:
        return stamps.wall, stamps.unreadable
    instants = pd.DatetimeIndex(stamps.instants).tz_localize("UTC")
    try:
        local = instants.tz_convert(tz).tz_localize(None).asi8
    except Exception as error:  # the zone libraries raise their own errors for unknown zones
        raise ValueError(f"tz={tz!r} is not a time zone pandas knows: {error}") from None
    return local, stamps.unreadable | ~stamps.zoned
