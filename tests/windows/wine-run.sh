#!/usr/bin/env bash
# Runs a Windows program under wine64, headless, in a throwaway prefix.
#
#   wine-run.sh [--prefix DIR] [--fresh] [--bare] [--drive L=DIR]... program.exe [arguments...]
#
# The prefix (default: $QEN_WINEPREFIX, else wine-prefix beside this script) is made on first
# use, under a lock, so that test programs started side by side share one. --fresh makes it
# anew; --bare leaves a new prefix as wine makes it (no "DRIVE" value, see below); --drive maps
# the drive letter L to the folder DIR in the prefix (made when missing). The mono and
# gecko installers are skipped, wine's own messages are off, and no display is used. The
# program's standard output is passed on without CR, as on Linux, so that CTest and GoogleTest
# read it alike.
#
# Unless --bare, the registry value "DRIVE" under HKLM\Software\QEN\HOLKMgr (32-bit view) is
# set to C: in a new prefix: a test that resolves the data folder for a program below Z:
# (wine's view of the whole Linux root) then creates it inside the prefix, never at the top of
# the real machine.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
prefix="${QEN_WINEPREFIX:-$here/wine-prefix}"
fresh=0
bare=0
drives=()
while [ $# -gt 0 ]; do
    case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --fresh) fresh=1; shift ;;
    --bare) bare=1; shift ;;
    --drive) drives+=("$2"); shift 2 ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: wine-run.sh [--prefix DIR] [--fresh] [--bare] [--drive L=DIR]... program.exe [arguments...]" >&2; exit 2; }

wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "wine-run.sh: wine64 is not installed (Debian: wine64)" >&2; exit 2; }
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"

mkdir -p "$(dirname "$prefix")"
prefix="$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")"
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY

ready="$prefix/.qen-ready"
make_prefix() {
    if [ "$fresh" -eq 1 ]; then
        "$wineserver" -k 2>/dev/null || true
        rm -rf "$prefix"
    fi
    [ -f "$ready" ] && return 0
    rm -rf "$prefix"
    mkdir -p "$prefix"
    "$wine" wineboot --init >/dev/null 2>&1
    if [ "$bare" -eq 0 ]; then
        "$wine" reg add 'HKLM\Software\QEN\HOLKMgr' /v DRIVE /t REG_SZ /d 'C:' /reg:32 /f >/dev/null
    fi
    "$wineserver" -w
    touch "$ready"
}
(
    flock 9
    make_prefix
) 9>"$prefix.lock"

for mapping in ${drives[@]+"${drives[@]}"}; do
    letter="${mapping%%=*}"
    folder="${mapping#*=}"
    [[ "$letter" =~ ^[a-yA-Y]$ && -n "$folder" ]] || { echo "wine-run.sh: --drive wants L=DIR, got $mapping" >&2; exit 2; }
    mkdir -p "$folder"
    ln -sfn "$(cd "$folder" && pwd)" "$prefix/dosdevices/${letter,,}:"
done

set +e
"$wine" "$@" | tr -d '\r'
status=${PIPESTATUS[0]}
exit "$status"
