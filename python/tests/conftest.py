import itertools
import os
import pathlib
import subprocess

import numpy as np
import pandas as pd
import pytest

SOURCE = pathlib.Path(os.environ.get("QEN_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
SAMPLE = SOURCE / "data" / "sample_daily.csv"
TICKS = SOURCE / "data" / "sample_ticks.csv"


@pytest.fixture(scope="session")
def sample():
    """The bundled daily sample, its prices read exactly as the replay tool reads them."""
    return pd.read_csv(SAMPLE, index_col="Date", parse_dates=True, float_precision="round_trip")


@pytest.fixture
def replay(tmp_path):
    """Runs `wyx replay --record` and returns its results CSV as a DataFrame."""
    tool = os.environ.get("QEN_WYX_TOOL")
    if not tool:
        pytest.skip("QEN_WYX_TOOL names no replay tool")

    runs = itertools.count()

    def run(*arguments):
        out = tmp_path / f"replay{next(runs)}"
        env = dict(os.environ, QEN_WYX_HOME=str(tmp_path / "home"))
        subprocess.run([tool, "replay", *map(str, arguments), "--record", "--no-chart",
                        "-o", str(out)], check=True, capture_output=True, env=env)
        (csv,) = out.glob("*.csv")
        return pd.read_csv(csv, float_precision="round_trip", keep_default_na=False,
                           dtype={"colour": str, "error": str})

    return run


def as_float32(column) -> np.ndarray:
    """The CSV's shortest round-trip texts back as the floats they were written from."""
    return pd.to_numeric(column.replace("", np.nan)).to_numpy(dtype=np.float64).astype(np.float32)
