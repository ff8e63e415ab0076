"""The package follows the tables of _core: the result slots, the bar types and the indicator's
parameters, their defaults and the library's limits."""

import dataclasses
import inspect

import numpy as np
import pandas as pd
import pytest

import wyx_trend
from wyx_trend import _core

KEYWORDS = inspect.signature(wyx_trend.compute).parameters
# The parameters the package takes as keywords; the log's quiet flag is the tool's alone.
PACKAGE_PARAMETERS = [name for name in _core.PARAMETERS if name in KEYWORDS]


def test_outputs_are_the_result_slots_in_order_with_their_kinds(sample):
    slots = _core.RESULT_SLOTS
    assert [slot.index for slot in slots] == list(range(slots[0].index,
                                                        slots[0].index + len(slots)))
    assert [slot.column for slot in _core.SLOTS if slot.role == "result"] == \
        [slot.column for slot in slots]
    assert wyx_trend.OUTPUTS == tuple(slot.column for slot in slots)

    result = wyx_trend.compute(sample.iloc[:80])
    assert tuple(result.columns) == wyx_trend.OUTPUTS
    with wyx_trend.Indicator() as live:
        for stamp, bar in sample.iloc[:80].iterrows():
            row = live.update({"date": stamp, **{k.lower(): v for k, v in bar.items()}})
    assert tuple(row) == wyx_trend.OUTPUTS
    for slot in slots:
        column = result[slot.column].iloc[20:]
        if slot.kind == "colour":
            assert isinstance(column.dtype, pd.CategoricalDtype)
            assert column.str.fullmatch(r"#[0-9A-F]{6}").all()
            assert row[slot.column] == column.iloc[-1]
            continue
        if slot.column in ("level", "run_count", "direction"):
            assert column.dtype == "Int32", slot.column
        else:
            assert column.dtype == np.float32, slot.column
        if slot.kind in ("integer", "flag"):
            assert (column == np.trunc(column)).all(), slot.column
        assert np.float32(row[slot.column]) == column.iloc[-1], slot.column
    for name in ("same_bar", "level", "run_count", "direction"):
        assert type(row[name]) is int


def test_every_bar_type_name_is_taken_for_its_code(sample):
    assert wyx_trend.BAR_TYPES == _core.BAR_TYPES
    assert wyx_trend.BAR_TYPES[_core.PARAMETERS["bar_type"].default] == \
        _core.PARAMETERS["bar_type"].sent
    bars = sample.iloc[:40]
    for name, code in _core.BAR_TYPES.items():
        assert wyx_trend.Parameters(bar_type=name.upper()).to_core().bar_type == code
        pd.testing.assert_frame_equal(wyx_trend.compute(bars, bar_type=name),
                                      wyx_trend.compute(bars, bar_type=code))
    with pytest.raises(ValueError, match="one of " + ", ".join(_core.BAR_TYPES)):
        wyx_trend.compute(bars, bar_type="hourly")


def test_the_defaults_are_the_tables_in_python_and_in_the_core():
    assert set(_core.PARAMETERS) - set(PACKAGE_PARAMETERS) == {"quiet"}
    fields = {field.name: field.default for field in dataclasses.fields(wyx_trend.Parameters)}
    documentation = " ".join(wyx_trend.compute.__doc__.split())
    for name in PACKAGE_PARAMETERS:
        parameter = _core.PARAMETERS[name]
        default = KEYWORDS[name].default
        assert default == parameter.default and type(default) is type(parameter.default), name
        assert fields[name] == default, name
        assert f"{name} (default {default!r}): {' '.join(parameter.help.split())}" in \
            documentation
    # What the package's defaults send is what the core's own parameters hold, and the table's.
    sent, own = wyx_trend.Parameters().to_core(), _core.Parameters()
    for name in PACKAGE_PARAMETERS + ["symbol", "log_folder"]:
        assert getattr(sent, name) == getattr(own, name), name
    for name in PACKAGE_PARAMETERS:
        assert getattr(own, name) == _core.PARAMETERS[name].sent, name


LIMITED = [name for name in PACKAGE_PARAMETERS
           if _core.PARAMETERS[name].minimum is not None or
           _core.PARAMETERS[name].unset_at_or_below is not None]


@pytest.mark.parametrize("name", LIMITED)
def test_the_library_replaces_small_and_unset_values_as_documented(sample, name):
    parameter = _core.PARAMETERS[name]
    bars = sample.iloc[:200]
    number = int if parameter.kind == "integer" else float

    def run(value):
        return wyx_trend.compute(bars, **{name: number(value)})

    if parameter.minimum is not None:
        below = parameter.minimum - 1
        assert parameter.unset_at_or_below is None or below > parameter.unset_at_or_below
        pd.testing.assert_frame_equal(run(below), run(parameter.minimum))
    if parameter.unset_at_or_below is not None:
        unset = run(parameter.unset_at_or_below)
        pd.testing.assert_frame_equal(unset, run(parameter.unset_value))
        # A value the library leaves alone gives other results.
        assert not unset.equals(run(parameter.default))
