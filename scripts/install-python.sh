#!/usr/bin/env bash
# Builds the Python package wyx_trend and installs it for Debian's python3: into the user's
# site-packages, or for every user when run as root, with a dist-info that pip shows and
# uninstalls. Installs the Debian packages it needs.
#
#   scripts/install-python.sh            build and install
#   scripts/install-python.sh --target D install into folder D instead
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ensure_packages build-essential cmake ninja-build python3 python3-dev pybind11-dev \
    python3-numpy python3-pandas

site=""
if [ "${1:-}" = "--target" ]; then
    [ $# -eq 2 ] || die "usage: $0 [--target FOLDER]"
    site="$2"
elif [ "$(id -u)" -ne 0 ]; then
    site="$(/usr/bin/python3 -m site --user-site)"
fi

dir="$QEN_BUILD_ROOT/python"
# Without a folder the cached one of an earlier run is dropped, so that the default applies.
site_option=(-UQEN_PYTHON_SITE)
[ -n "$site" ] && site_option=(-DQEN_PYTHON_SITE="$site")
configure "$dir" -DQEN_BUILD_PYTHON=ON -DQEN_BUILD_TESTS=OFF -DQEN_BUILD_TOOLS=OFF \
    "${site_option[@]}"
build "$dir" qen_python_core
cmake --install "$dir" --component python
say "wyx_trend installed for $(/usr/bin/python3 --version)"
