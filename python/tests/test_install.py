import os
import pathlib
import subprocess
import sys

import pytest


def test_the_installed_package_imports_and_computes(tmp_path):
    build = os.environ.get("QEN_BUILD_DIR")
    if not build:
        pytest.skip("QEN_BUILD_DIR names no build folder")
    subprocess.run(["cmake", "--install", build, "--component", "python"], check=True,
                   capture_output=True, env=dict(os.environ, DESTDIR=str(tmp_path)))
    (init,) = tmp_path.rglob("wyx_trend/__init__.py")
    site = init.parent.parent
    assert sorted(p.name.split(".")[0] for p in init.parent.iterdir()) == [
        "__init__", "_columns", "_core", "_rows", "_stamps", "_symbols", "py", "universe"]
    script = ("import wyx_trend, pandas as pd\n"
              "bars = pd.read_csv(r'%s', index_col='Date', parse_dates=True)\n"
              "print(int(wyx_trend.compute(bars)['level'].iloc[-1]))\n"
              % (pathlib.Path(os.environ["QEN_SOURCE_DIR"]) / "data" / "sample_daily.csv"))
    run = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True,
                         text=True, cwd=tmp_path, env=dict(os.environ, PYTHONPATH=str(site)))
    assert run.stdout.strip() == "-6"
    # pip finds the package from its dist-info, and uninstalls every file it installed
    env = dict(os.environ, PYTHONPATH=str(site))
    show = subprocess.run([sys.executable, "-m", "pip", "show", "-f", "wyx_trend"], check=True,
                          capture_output=True, text=True, env=env, cwd=tmp_path)
    import wyx_trend
    assert f"Version: {wyx_trend.__version__}" in show.stdout
    assert "wyx_trend/py.typed" in show.stdout
    # Debian marks its interpreter as managed by apt: pip acts on files only when told to
    subprocess.run([sys.executable, "-m", "pip", "uninstall", "-y",
                    "--break-system-packages", "wyx_trend"], check=True,
                   capture_output=True, env=env, cwd=tmp_path)
    assert [p for p in site.rglob("*") if p.is_file()] == []
