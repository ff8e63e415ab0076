#!/usr/bin/env bash
# Writes the stored expected results anew, beside their tests in tests/expected/:
#   trend_cases.txt   the trend cases of expected_results_test.cpp, through QEN_WY
#   sample_daily.csv  the results of `wyx replay` on the bundled daily sample
# Run it only when a change is meant to move results, and read the diff it prints before
# committing: every line that changes is a result that changed.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

main() {
    local dir="$QEN_BUILD_ROOT/tests"
    local expected="$QEN_ROOT/tests/expected"
    # The folder of stage_tests in scripts/test.sh, so that the build is shared; of its options
    # only the benchmarks' is passed. CMake keeps the others in a folder that stage_tests
    # configured (the Python package, the browser test); a fresh folder goes without them, which
    # the two targets built here do not need.
    configure "$dir" -DQEN_BUILD_BENCH=ON
    build "$dir" test_expected wyx
    say "Trend cases"
    QEN_WRITE_EXPECTED="$expected/trend_cases.txt" "$dir/tests/expected/test_expected" \
        --gtest_filter='ExpectedResultsTest.*'
    say "Sample results"
    REPLAY_OUT="$(mktemp -d)"
    trap 'rm -rf "$REPLAY_OUT"' EXIT
    local out="$REPLAY_OUT"
    mkdir -p "$out/home"
    QEN_WYX_HOME="$out/home" QEN_REGISTRY_FILE="$out/home/registry.ini" \
        "$dir/tools/wyx/wyx" replay "$QEN_ROOT/data/sample_daily.csv" --no-chart --out "$out" >/dev/null
    cp "$out/sample_daily.csv" "$expected/sample_daily.csv"
    say "Changes"
    git -C "$QEN_ROOT" diff --stat -- tests/expected
}

main "$@"
