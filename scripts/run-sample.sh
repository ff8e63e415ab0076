#!/usr/bin/env bash
# The main job: builds the library and runs its sample program. Installs the Debian packages
# it needs when they are missing. Arguments are passed on to the sample.
#
# The sample is the smoke program of tools/smoke/: it writes a log line and a settings file
# beside itself and prints where they are.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

PACKAGES=(build-essential cmake ninja-build pkg-config libcairo2-dev libcli11-dev libfmt-dev)
BUILD_DIR="$QEN_BUILD_ROOT/sample"
SAMPLE_TARGET=qen_smoke

run_sample() {
    "$BUILD_DIR/tools/smoke/qen_smoke" "$@"
}

main() {
    ensure_packages "${PACKAGES[@]}"
    configure "$BUILD_DIR" -DQEN_BUILD_TESTS=OFF
    build "$BUILD_DIR" "$SAMPLE_TARGET"
    say "Running $SAMPLE_TARGET"
    run_sample "$@"
}

main "$@"
