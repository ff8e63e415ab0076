#!/usr/bin/env bash
# Replays the same session through the Linux library and through the Windows DLL under wine and
# compares every output bit, call by call (see bit_replay.cpp).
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
rm -f linux.bits windows.bits
"$native" "$library" linux.bits "$seed"
"$runner" --prefix "$prefix" "$windows" QEN_WYX.dll windows.bits "$seed"

lines=$(wc -l < linux.bits)
[ "$lines" -gt 0 ] || { echo "same-bits: the Linux replay wrote nothing" >&2; exit 1; }
if cmp -s linux.bits windows.bits; then
    echo "same-bits: $lines calls, every output bit alike (seed $seed)"
    exit 0
fi
echo "same-bits: the builds answer differently (seed $seed); first differences, Linux then Windows:" >&2
diff linux.bits windows.bits | head -20 >&2 || true
exit 1
