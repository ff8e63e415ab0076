#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, address and undefined-behaviour
# sanitizers) and runs each for a bounded time. Any finding (crash, sanitizer report, leak,
# failed check, timeout, memory limit) fails the run; its input is kept under findings/.
# Installs clang and the libFuzzer runtime from Debian when they are missing.
#
#   scripts/fuzz.sh [seconds per target] [target...]    default: 60 seconds, every target
#
# Targets: qen_wy qen_wy64 settings text. Each run starts from the committed seed corpus
# fuzz/corpus/<target> and keeps what it learns in $QEN_BUILD_ROOT/fuzz/corpus/<target>.
# Replay a finding: $QEN_BUILD_ROOT/fuzz/fuzz/fuzz_<target> <file>
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

FUZZ_TARGETS=(qen_wy qen_wy64 settings text)

fuzz_main() {
    local seconds="${1:-60}"
    shift || true
    local targets=("$@")
    [ ${#targets[@]} -eq 0 ] && targets=("${FUZZ_TARGETS[@]}")
    [[ "$seconds" =~ ^[0-9]+$ ]] || die "seconds must be a number: $seconds"

    ensure_packages cmake ninja-build clang libclang-rt-14-dev
    local dir="$QEN_BUILD_ROOT/fuzz"
    configure "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DQEN_FUZZ=ON -DQEN_BUILD_TESTS=OFF -DQEN_BUILD_TOOLS=OFF
    build "$dir" qen_fuzz

    local findings="$dir/findings" target status=0
    mkdir -p "$findings"
    for target in "${targets[@]}"; do
        [ -x "$dir/fuzz/fuzz_$target" ] || die "no fuzz target $target (targets: ${FUZZ_TARGETS[*]})"
        local corpus="$dir/corpus/$target" log="$dir/fuzz-$target.log"
        mkdir -p "$corpus"
        say "fuzz_$target for ${seconds}s"
        # Leaks are checked by the targets themselves (every block of the seam given back) and by
        # LeakSanitizer at the end of each input.
        if ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
           UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
           "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
               -print_final_stats=1 -artifact_prefix="$findings/$target-" \
               "$corpus" "$QEN_ROOT/fuzz/corpus/$target" >"$log" 2>&1; then
            grep -E '^stat::number_of_executed_units|^Done ' "$log" || true
        else
            status=1
            tail -n 60 "$log"
            printf 'error: fuzz_%s found a fault; inputs in %s, log in %s\n' "$target" "$findings" "$log" >&2
        fi
    done
    return "$status"
}

fuzz_main "$@"
