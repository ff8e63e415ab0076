#!/usr/bin/env bash
# Builds the WebAssembly module of the JavaScript package wyx-trend with Debian's emscripten and
# puts it into js/lib/, where the package (and the replay tool's HTML chart) take it from.
#
#   scripts/build-wasm.sh
#
# The build folder is $QEN_BUILD_ROOT/wasm. Installs emscripten when it is missing.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# node-acorn: Debian's emscripten runs its JavaScript optimiser with the node on the PATH,
# which must find acorn among Debian's node modules.
WASM_PACKAGES=(emscripten node-acorn nodejs cmake ninja-build)

main() {
    ensure_packages "${WASM_PACKAGES[@]}"
    local dir="$QEN_BUILD_ROOT/wasm"
    # Results bit for bit as on x86-64: -ffp-contract=off comes from the top CMakeLists, never
    # fast-math; exceptions as WebAssembly exceptions in every module, so that a failed
    # allocation is caught by the core and reported as -104.
    local flags="-msimd128 -fwasm-exceptions"
    NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}" emcmake cmake -S "$QEN_ROOT" -B "$dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
        -DQEN_BUILD_TESTS=OFF -DQEN_BUILD_TOOLS=OFF
    NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}" cmake --build "$dir" -j "$QEN_JOBS" --target wyx_trend_core
    mkdir -p "$QEN_ROOT/js/lib"
    cp "$dir/js/wyx_core.mjs" "$QEN_ROOT/js/lib/wyx_core.mjs"
    say "Built js/lib/wyx_core.mjs ($(stat -c %s "$QEN_ROOT/js/lib/wyx_core.mjs") bytes)"
}

main "$@"
