#!/usr/bin/env bash
# Makes the Debian packages of a build configured with CMAKE_INSTALL_PREFIX=/usr, checks that apt
# would install them with their dependencies, installs them into a throwaway root with dpkg, and
# runs what they installed there: `wyx replay` on the bundled sample, and a C program built
# against the -dev package.
#
#   tests/install/check-packages.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fail() { printf 'package check: %s\n' "$*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/debs"
(cd "$build" && cpack -G DEB -B "$work/debs" >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack failed"; }
mapfile -t debs < <(find "$work/debs" -maxdepth 1 -name '*.deb' | sort)
[ ${#debs[@]} -eq 3 ] || fail "expected 3 packages, got ${#debs[@]}"
for deb in "${debs[@]}"; do
    echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version); Depends: $(dpkg-deb -f "$deb" Depends)"
done

# apt resolves every dependency from the machine's archive (a simulation: nothing is installed).
apt-get install --simulate -q "${debs[@]}" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt cannot install the packages"; }

# A throwaway root with an empty package database. The libraries the packages depend on are the
# host's, so their dependencies are not looked for in the root.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
force=(--force-depends --force-not-root --force-script-chrootless --no-triggers)
dpkg --root="$root" "${force[@]}" --log=/dev/null -i "${debs[@]}" >"$work/dpkg.log" 2>&1 \
    || { cat "$work/dpkg.log"; fail "dpkg could not install the packages"; }
echo "files of the packages:"
for name in libqen-wyx1 libqen-wyx-dev qen-wyx-tool; do
    echo "  $name:"
    dpkg --root="$root" -L "$name" | while read -r f; do [ -d "$root$f" ] || echo "    $f"; done
done

export HOME="$work/home"
unset QEN_WYX_HOME XDG_STATE_HOME
export QEN_REGISTRY_FILE="$work/registry.ini"
(cd "$work" && "$root/usr/bin/wyx" replay --out "$work/out" >"$work/replay.txt") || fail "wyx replay failed"
cat "$work/replay.txt"
[ -s "$work/out/sample_daily.csv" ] || fail "wyx replay wrote no results"
[ -f "$HOME/.local/state/qen-wyx/wyx.ini" ] || fail "no settings file in the user's state folder"

pcdir=$(dirname "$(find "$root/usr/lib" -name qen-wyx.pc)")
libdir=$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir qen-wyx)
read -r -a flags <<<"$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs qen-wyx)"
cc -std=c99 -Wall -Wextra -Werror "$here/consumer.c" "${flags[@]}" -Wl,-rpath,"$libdir" -o "$work/consumer"
"$work/consumer" || fail "the C program against the -dev package failed"
echo "package check passed"
