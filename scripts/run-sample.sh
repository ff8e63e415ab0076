#!/usr/bin/env bash
# The main job: builds the replay tool wyx and runs `wyx replay` on the bundled daily sample, as
# the platform would call the indicator. Installs the Debian packages it needs when they are
# missing. Arguments are passed on to `wyx replay` (see `wyx replay --help`).
#
# The results CSV and the chart (PNG and SVG; HTML too with --html) go into ./out below the
# current folder; wyx prints their full paths and a summary line.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

PACKAGES=(build-essential cmake ninja-build pkg-config libcairo2-dev libcli11-dev
          libhowardhinnant-date-dev tzdata nodejs)
BUILD_DIR="$QEN_BUILD_ROOT/sample"
SAMPLE_TARGET=wyx

run_sample() {
    "$BUILD_DIR/tools/wyx/wyx" replay "$@"
}

main() {
    ensure_packages "${PACKAGES[@]}"
    ensure_node_modules
    configure "$BUILD_DIR" -DQEN_BUILD_TESTS=OFF
    build "$BUILD_DIR" "$SAMPLE_TARGET"
    say "Running wyx replay${*:+ $*}"
    run_sample "$@"
}

main "$@"
