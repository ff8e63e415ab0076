#!/usr/bin/env bash
# Runs a test program as the platform would meet the DLL (the loader test, the home folder test):
# program and QEN_WYX.dll side by side in a fresh folder Apps\Chart on a drive Q: of their own,
# in a wine prefix of their own.
#
#   run-loader.sh <wine-run.sh> <prefix> <drive folder> <loader.exe> <QEN_WYX.dll> [test options...]
set -euo pipefail
[ $# -ge 5 ] || { echo "usage: run-loader.sh <wine-run.sh> <prefix> <drive folder> <loader.exe> <dll> [options...]" >&2; exit 2; }
runner="$1" prefix="$2" drive="$3" loader="$4" dll="$5"
shift 5

rm -rf "$drive"
mkdir -p "$drive/Apps/Chart"
cp "$loader" "$drive/Apps/Chart/LoaderHost.exe"
cp "$dll" "$drive/Apps/Chart/QEN_WYX.dll"
exec "$runner" --prefix "$prefix" --bare --drive "q=$drive" 'Q:\Apps\Chart\LoaderHost.exe' "$@"
