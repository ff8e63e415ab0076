#!/usr/bin/env bash
# Installs the built project into a temporary prefix and uses the installed copy as another
# program would: a C program built with pkg-config, a CMake project with find_package(QenWyx),
# and the replay tool on its bundled sample. The settings and logs go to a home folder of the
# test's own.
#
#   tests/install/check-install.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fail() { printf 'install check: %s\n' "$*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
export QEN_WYX_HOME="$work/home"
export QEN_REGISTRY_FILE="$work/registry.ini"

echo "installed files:"
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./|  |' | sort)

pc=$(find "$prefix" -name qen-wyx.pc)
[ -n "$pc" ] || fail "no qen-wyx.pc below $prefix"
libdir=$(PKG_CONFIG_PATH="$(dirname "$pc")" pkg-config --variable=libdir qen-wyx)
read -r -a flags <<<"$(PKG_CONFIG_PATH="$(dirname "$pc")" pkg-config --cflags --libs qen-wyx)"
cc -std=c99 -Wall -Wextra -Werror "$here/consumer.c" "${flags[@]}" -Wl,-rpath,"$libdir" \
    -o "$work/consumer-c"
"$work/consumer-c" || fail "the C program failed"
[ -d "$QEN_WYX_HOME/logs" ] || fail "the library wrote no log below QEN_WYX_HOME"

cmake -S "$here/cmake-consumer" -B "$work/cmake-consumer" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >"$work/cmake.log" \
    || { cat "$work/cmake.log"; fail "find_package(QenWyx) failed"; }
cmake --build "$work/cmake-consumer" >>"$work/cmake.log" || { cat "$work/cmake.log"; fail "the CMake project did not build"; }
"$work/cmake-consumer/consumer" || fail "the CMake project's program failed"

(cd "$work" && "$prefix/bin/wyx" replay --out "$work/out" >"$work/replay.txt") || fail "wyx replay failed"
cat "$work/replay.txt"
[ -s "$work/out/sample_daily.csv" ] || fail "wyx replay wrote no results"
grep -q "^log: $QEN_WYX_HOME/logs/" "$work/replay.txt" || fail "wyx did not say where the log went"
echo "install check passed"
