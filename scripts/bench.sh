#!/usr/bin/env bash
# Builds the benchmarks (RelWithDebInfo, without tests and tools) and runs them. Arguments go
# to the benchmark program, for example:
#
#   scripts/bench.sh
#   scripts/bench.sh --benchmark_filter=SteadyState --benchmark_repetitions=5
#
# Installs the Debian packages it needs when they are missing. Build folder:
# build/bench (or $QEN_BUILD_ROOT/bench).
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

PACKAGES=(build-essential cmake ninja-build libbenchmark-dev)

main() {
    ensure_packages "${PACKAGES[@]}"
    local dir="$QEN_BUILD_ROOT/bench"
    say "Building the benchmarks in $dir"
    configure "$dir" -DQEN_BUILD_BENCH=ON -DQEN_BUILD_TESTS=OFF -DQEN_BUILD_TOOLS=OFF
    build "$dir" qen_bench
    say "Running the benchmarks"
    "$dir/bench/qen_bench" "$@"
}

main "$@"
