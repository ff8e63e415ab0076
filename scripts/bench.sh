#!/usr/bin/env bash
# Builds the benchmarks (RelWithDebInfo, without tests and tools) and runs them:
#
#   scripts/bench.sh                  every Google Benchmark case, then the peer benchmark
#   scripts/bench.sh --benchmark_filter=SteadyState --benchmark_repetitions=5
#                                     the benchmark program only, with these arguments
#   scripts/bench.sh peers [--runs N] the peer benchmark only (bench/peer_bench.py): QEN_WY
#                                     beside the ADX of technicalindicators, trading-signals
#                                     (node) and TTR (R), and the Python package's compute()
#   scripts/bench.sh adapter          instructions per QEN_WY64 call under callgrind, the
#                                     adapter's own apart (bench/adapter_instructions.py)
#
# Installs the Debian packages (R and TTR among them) and the npm packages of package-lock.json
# it needs when they are missing. Build folder: build/bench (or $QEN_BUILD_ROOT/bench).
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

PACKAGES=(build-essential cmake ninja-build libbenchmark-dev
          python3 python3-dev pybind11-dev python3-numpy python3-pandas valgrind)
# The peers' runtimes: a machine that cannot have them runs the peer benchmark without their rows.
PEER_PACKAGES=(r-base-core r-cran-ttr)

run_peers() {
    local dir="$1"
    shift
    say "Running the peer benchmark"
    PYTHONPATH="$dir/python" /usr/bin/python3 "$QEN_ROOT/bench/peer_bench.py" \
        --program "$dir/bench/qen_peer_bench" "$@"
}

main() {
    ensure_packages "${PACKAGES[@]}"
    (ensure_packages "${PEER_PACKAGES[@]}") || say "No R: the peer benchmark skips TTR"
    (ensure_node_modules) || say "No node packages: the peer benchmark skips them"
    local dir="$QEN_BUILD_ROOT/bench"
    say "Building the benchmarks in $dir"
    configure "$dir" -DQEN_BUILD_BENCH=ON -DQEN_BUILD_PYTHON=ON -DQEN_BUILD_TESTS=OFF \
        -DQEN_BUILD_TOOLS=OFF
    build "$dir" qen_bench qen_peer_bench qen_adapter_calls qen_python_core
    case "${1:-}" in
    peers)
        shift
        run_peers "$dir" "$@"
        return
        ;;
    adapter)
        shift
        say "Counting the instructions of QEN_WY64 calls"
        /usr/bin/python3 "$QEN_ROOT/bench/adapter_instructions.py" \
            --program "$dir/bench/qen_adapter_calls" "$@"
        return
        ;;
    esac
    say "Running the benchmarks"
    "$dir/bench/qen_bench" "$@"
    [ $# -eq 0 ] && run_peers "$dir"
    return 0
}

main "$@"
