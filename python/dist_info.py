"""Writes the distribution metadata of an installed wyx_trend (wyx_trend-<version>.dist-info
beside the package), so that pip shows it and can uninstall it, as a wheel's install would.

    python3 python/dist_info.py SITE_FOLDER
"""

import base64
import hashlib
import pathlib
import shutil
import sys

METADATA = """Metadata-Version: 2.1
Name: wyx_trend
Version: {version}
Summary: WYX Trend over pandas DataFrames and numpy arrays, in the library's own C++ core
Requires-Python: >=3.9
Requires-Dist: numpy
Requires-Dist: pandas
"""


def record_line(path: pathlib.Path, site: pathlib.Path) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(path.read_bytes()).digest()).rstrip(b"=")
    return f"{path.relative_to(site).as_posix()},sha256={digest.decode()},{path.stat().st_size}"


def main(site: pathlib.Path) -> None:
    sys.path.insert(0, str(site))
    import wyx_trend  # the installed copy: its version is the indicator's

    for old in site.glob("wyx_trend-*.dist-info"):
        shutil.rmtree(old)
    info = site / f"wyx_trend-{wyx_trend.__version__}.dist-info"
    info.mkdir()
    (info / "METADATA").write_text(METADATA.format(version=wyx_trend.__version__))
    (info / "INSTALLER").write_text("scripts/install-python.sh\n")
    (info / "top_level.txt").write_text("wyx_trend\n")
    files = sorted(p for p in (site / "wyx_trend").rglob("*")
                   if p.is_file() and "__pycache__" not in p.parts)
    files += sorted(p for p in info.iterdir())
    lines = [record_line(p, site) for p in files]
    lines.append(f"{(info / 'RECORD').relative_to(site).as_posix()},,")
    (info / "RECORD").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]))
