#!/usr/bin/env bash
# Builds and runs every test, the install checks and the R package's check, then the whole
# suite again under the address and undefined-behaviour sanitizers, the JavaScript package's
# tests, a short fuzz run, then the Windows DLL, its tests and its installer under wine.
# Installs the Debian packages it needs when they are missing.
#
#   scripts/test.sh            all stages, in order
#   scripts/test.sh <stage>... only the named stages (see STAGES below)
#
# Build folders live below build/ (or $QEN_BUILD_ROOT); $QEN_JOBS sets the parallel jobs.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=scripts/install-r.sh
source "$(dirname "${BASH_SOURCE[0]}")/install-r.sh"

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libcairo2-dev libcli11-dev libhowardhinnant-date-dev tzdata
    clang libclang-rt-14-dev
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 locales nsis unzip
    dpkg-dev file
    nodejs chromium
    python3 python3-dev pybind11-dev python3-numpy python3-pandas python3-pytest
    python3-distributed
    emscripten node-acorn
    "${R_PACKAGES[@]}"
)

# Every unit test and the Python package's tests, with the benchmarks built (not run) so that
# they keep compiling, and the HTML chart in headless Chromium (its screenshot in
# tests/tools/artefacts/ of the build folder).
stage_tests() {
    local dir="$QEN_BUILD_ROOT/tests"
    configure "$dir" -DQEN_BUILD_BENCH=ON -DQEN_BUILD_PYTHON=ON -DQEN_BROWSER_TESTS=ON
    build "$dir"
    ctest --test-dir "$dir" --output-on-failure -j "$QEN_JOBS"
}

# The same suite built with -fsanitize=address,undefined,float-cast-overflow. Any report fails
# the stage, also one from a child process whose test passed: reports go to files that must
# stay empty.
stage_sanitized_tests() {
    local dir="$QEN_BUILD_ROOT/sanitize"
    local reports="$dir/sanitizer-reports"
    configure "$dir" -DQEN_SANITIZE=ON -DQEN_BROWSER_TESTS=ON
    build "$dir"
    rm -rf "$reports"
    mkdir -p "$reports"
    local status=0
    ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:log_path=$reports/asan" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan" \
        ctest --test-dir "$dir" --output-on-failure -j "$QEN_JOBS" || status=$?
    if [ -n "$(ls -A "$reports")" ]; then
        say "Sanitizer reports"
        cat "$reports"/*
        die "the sanitizers found faults"
    fi
    return "$status"
}

# The Windows DLL cross-built with mingw-w64; its unit tests, the table and loader tests under
# wine (headless, throwaway prefixes inside the build folder); then the same session through the
# DLL and through the Linux library, compared bit for bit.
stage_windows_tests() {
    local dir="$QEN_BUILD_ROOT/windows"
    local native="$QEN_BUILD_ROOT/windows-native"
    configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$QEN_ROOT/cmake/toolchain-mingw64.cmake"
    build "$dir"
    # Now and then wine fails to start one of many programs started side by side (the test
    # ends at once with no output); such a test runs once more, and a test that fails twice
    # fails the stage.
    ctest --test-dir "$dir" --output-on-failure -j "$QEN_JOBS" --repeat until-pass:2
    configure "$native" -DQEN_BUILD_TOOLS=OFF -DQEN_WINDOWS_BUILD="$dir"
    build "$native" qen_wyx qen_bit_replay
    ctest --test-dir "$native" --output-on-failure -L windows
}

# The Windows packages: the installer (CPack's NSIS generator) and the zip, made in the cross
# build folder; then tests/windows/installer-check.sh installs, upgrades and uninstalls under wine
# (a folder name with spaces and non-ASCII characters, a host that loads the installed DLL and
# answers as the Linux library, an upgrade refused while a host holds the DLL).
stage_windows_package() {
    local dir="$QEN_BUILD_ROOT/windows"
    local native="$QEN_BUILD_ROOT/windows-native"
    configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$QEN_ROOT/cmake/toolchain-mingw64.cmake"
    build "$dir" qen_wyx_dll qen_bit_replay qen_package_probe
    (cd "$dir" && cpack -B "$dir")
    configure "$native" -DQEN_BUILD_TOOLS=OFF -DQEN_WINDOWS_BUILD="$dir"
    build "$native" qen_wyx qen_bit_replay
    "$QEN_ROOT/tests/windows/installer-check.sh" "$dir/installer-check" "$dir" \
        "$native/tests/windows/qen_bit_replay" "$native/libqen_wyx.so"
}

# The fuzz targets of fuzz/, built with clang, each run for a short bounded time
# ($QEN_FUZZ_SECONDS, 15 by default); any finding fails the stage. scripts/fuzz.sh runs them
# longer.
stage_fuzz() {
    "$QEN_ROOT/scripts/fuzz.sh" "${QEN_FUZZ_SECONDS:-15}"
}

# What a user installs: `cmake --install` into a temporary prefix, used by a C program (through
# pkg-config), a CMake project (find_package) and the replay tool; then the Debian packages made
# by CPack, checked with apt and installed with dpkg into a throwaway root, where `wyx replay`
# runs on the sample and a C program builds against the -dev package.
stage_install() {
    local dir="$QEN_BUILD_ROOT/install"
    configure "$dir" -DQEN_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr
    build "$dir"
    "$QEN_ROOT/tests/install/check.sh" "$dir" "$dir/install-check"
}

# The JavaScript package: its WebAssembly module built with Debian's emscripten, its tests in
# Node (bit for bit with the stored results and with the replay tool, built natively here with
# the module inlined into its HTML charts), the charts' parameter panel in headless Chromium,
# then the package packed with npm and installed offline into a scratch project that imports it.
stage_javascript() {
    "$QEN_ROOT/scripts/build-wasm.sh"
    local native="$QEN_BUILD_ROOT/javascript-native"
    configure "$native" -DQEN_BUILD_TESTS=OFF -DWYX_WASM_MODULE="$QEN_ROOT/js/lib/wyx_core.mjs"
    build "$native" wyx
    local wyx="$native/tools/wyx/wyx"
    (cd "$QEN_ROOT/js" && WYX="$wyx" node --test test/*.test.mjs)
    WYX_EXECUTABLE="$wyx" WYX_CHROMIUM="$(command -v chromium)" WYX_ARTEFACTS="$native/artefacts" \
        node --test "$QEN_ROOT/tests/tools/html_panel.test.mjs"
    "$QEN_ROOT/js/check-pack.sh" "$QEN_BUILD_ROOT/javascript-pack"
}

# The R package wyxtrend (r/): staged and packed (scripts/install-r.sh), then R CMD check
# --no-manual, offline, whose testthat tests compare its results with `wyx replay --record` of
# the tool built here bit for bit. An ERROR or WARNING of the check, a failed or skipped test
# fails the stage; the check's NOTEs are printed.
stage_r() {
    local tool_dir="$QEN_BUILD_ROOT/r-tool" check="$QEN_BUILD_ROOT/r/check" tarball
    configure "$tool_dir" -DQEN_BUILD_TESTS=OFF
    build "$tool_dir" wyx
    tarball="$(build_r_package)"
    rm -rf "$check"
    mkdir -p "$check"
    (cd "$check" && QEN_WYX_TOOL="$tool_dir/tools/wyx/wyx" MAKEFLAGS="-j$QEN_JOBS" \
        R CMD check --no-manual --no-build-vignettes "$tarball") ||
        die "R CMD check failed (see $check/wyxtrend.Rcheck/00check.log)"
    local log="$check/wyxtrend.Rcheck/00check.log"
    local summary="$check/wyxtrend.Rcheck/tests/testthat.Rout"
    local status tests
    status="$(grep '^Status:' "$log")"
    tests="$(grep -o '\[ FAIL [0-9]* | WARN [0-9]* | SKIP [0-9]* | PASS [0-9]* \]' "$summary" |
        tail -n 1)"
    say "R CMD check: $status; tests: $tests"
    [[ "$status" != *ERROR* && "$status" != *WARNING* ]] || die "R CMD check: $status"
    [[ "$tests" == *"FAIL 0 "* && "$tests" == *"SKIP 0 "* ]] || die "R package tests: $tests"
    local passed="${tests##*PASS }"
    printf 'R package: %s passed, 0 failed\n' "${passed%% ]}"
}

# The stages, in the order they run. A further stage: define stage_<name> above, add its
# packages to PACKAGES and its name here.
STAGES=(
    stage_tests
    stage_install
    stage_r
    stage_sanitized_tests
    stage_javascript
    stage_fuzz
    stage_windows_tests
    stage_windows_package
)

main() {
    local selected=("$@") stage
    [ ${#selected[@]} -eq 0 ] && selected=("${STAGES[@]}")
    for stage in "${selected[@]}"; do
        [[ " ${STAGES[*]} " == *" $stage "* ]] || die "no stage $stage (stages: ${STAGES[*]})"
    done
    ensure_packages "${PACKAGES[@]}"
    ensure_node_modules
    for stage in "${selected[@]}"; do
        say "$stage"
        "$stage"
    done
    say "All stages passed: ${selected[*]}"
}

main "$@"
