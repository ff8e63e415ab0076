#!/usr/bin/env bash
# Replays the same session through the Linux library and through the Windows DLL under wine and
# compares every output bit, call by call (see bit_replay.cpp). Then the same session again on
# both builds with the caller's floating-point unit in each hostile state that bit_replay
# lists: every answer must be the Linux library's in the start state.
#
#   same-bits.sh <work folder> <bit_replay> <libqen_wyx.so> <wine-run.sh> <prefix> <bit_replay.exe> [seed]
#
# The Windows program finds QEN_WYX.dll beside itself. A seed of "random" picks one and prints it.
set -euo pipefail
[ $# -ge 6 ] || { echo "usage: same-bits.sh <work folder> <bit_replay> <lib> <wine-run.sh> <prefix> <bit_replay.exe> [seed]" >&2; exit 2; }
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
work="$(absolute "$1")" native="$(absolute "$2")" library="$(absolute "$3")"
runner="$(absolute "$4")" prefix="$(absolute "$5")" windows="$(absolute "$6")" seed="${7:-20190111}"
[ "$seed" = random ] && seed=$(( (RANDOM << 15 | RANDOM) + 1 ))

mkdir -p "$work"
cd "$work"
rm -f ./*.bits

# compare <expected> <answers> <what>: fails with the first differences.
compare() {
    if cmp -s "$1" "$2"; then return 0; fi
    echo "same-bits: $3 answers otherwise than the Linux library in the start state (seed $seed); first differences:" >&2
    diff "$1" "$2" | head -20 >&2 || true
    exit 1
}

"$native" "$library" linux.bits "$seed"
"$runner" --prefix "$prefix" "$windows" QEN_WYX.dll windows.bits "$seed"
lines=$(wc -l < linux.bits)
[ "$lines" -gt 0 ] || { echo "same-bits: the Linux replay wrote nothing" >&2; exit 1; }
compare linux.bits windows.bits "the DLL"
echo "same-bits: $lines calls, every output bit alike (seed $seed)"

"$native" --caller-states > caller-states.txt
while read -r number name; do
    "$native" "$library" "linux-$number.bits" "$seed" "$number" > /dev/null ||
        { echo "same-bits: the Linux library failed in the caller state $name" >&2; exit 1; }
    "$runner" --prefix "$prefix" "$windows" QEN_WYX.dll "windows-$number.bits" "$seed" "$number" > /dev/null ||
        { echo "same-bits: the DLL failed in the caller state $name" >&2; exit 1; }
    compare linux.bits "linux-$number.bits" "the Linux library in the caller state $name"
    compare linux.bits "windows-$number.bits" "the DLL in the caller state $name"
    echo "same-bits: caller state $name: every output bit alike on both builds, the state kept"
done < caller-states.txt
