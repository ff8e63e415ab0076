#!/usr/bin/env bash
# What a user installs, used as another program would use it, with settings, logs and the
# machine-wide registry kept in folders of the check's own:
#   1. `cmake --install` into a temporary prefix: a C program built with pkg-config, a CMake
#      project with find_package(QenWyx), and the replay tool on its bundled sample;
#   2. the Debian packages of CPack: apt must be able to install them with their dependencies
#      (a simulation), dpkg installs them into a throwaway root, and there `wyx replay` runs on
#      the sample and a C program builds against the -dev package;
#   3. scripts/install-python.sh with and without --target.
# The build folder must be configured with CMAKE_INSTALL_PREFIX=/usr for the packages.
#
#   tests/install/check.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fail() { printf 'install check: %s\n' "$*" >&2; exit 1; }

# build_consumer PKGCONFIG_DIR OUTPUT: consumer.c built with the flags of qen-wyx.pc found there.
build_consumer() {
    local libdir flags
    libdir=$(PKG_CONFIG_PATH="$1" pkg-config --variable=libdir qen-wyx)
    read -r -a flags <<<"$(PKG_CONFIG_PATH="$1" pkg-config --cflags --libs qen-wyx)"
    cc -std=c99 -Wall -Wextra -Werror "$here/consumer.c" "${flags[@]}" -Wl,-rpath,"$libdir" -o "$2"
}

# replay_sample WYX OUT: `wyx replay` on its bundled sample into OUT; the tool's lines in OUT.txt.
replay_sample() {
    (cd "$work" && "$1" replay --out "$2" >"$2.txt") || fail "$1 replay failed"
    cat "$2.txt"
    [ -s "$2/sample_daily.csv" ] || fail "$1 replay wrote no results"
}

rm -rf "$work"
mkdir -p "$work"
export QEN_REGISTRY_FILE="$work/registry.ini"

check_prefix() {
    local prefix="$work/prefix"
    cmake --install "$build" --prefix "$prefix" >"$work/install.log"
    echo "installed files:"
    (cd "$prefix" && find . -type f -o -type l | sed 's|^\./|  |' | sort)
    local pc
    pc=$(find "$prefix" -name qen-wyx.pc)
    [ -n "$pc" ] || fail "no qen-wyx.pc below $prefix"

    export QEN_WYX_HOME="$work/home"
    build_consumer "$(dirname "$pc")" "$work/consumer-c"
    "$work/consumer-c" || fail "the C program failed"
    [ -d "$QEN_WYX_HOME/logs" ] || fail "the library wrote no log below QEN_WYX_HOME"

    cmake -S "$here/cmake-consumer" -B "$work/cmake-consumer" -G Ninja \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >"$work/cmake.log" \
        || { cat "$work/cmake.log"; fail "find_package(QenWyx) failed"; }
    cmake --build "$work/cmake-consumer" >>"$work/cmake.log" \
        || { cat "$work/cmake.log"; fail "the CMake project did not build"; }
    "$work/cmake-consumer/consumer" || fail "the CMake project's program failed"

    replay_sample "$prefix/bin/wyx" "$work/prefix-replay"
    grep -q "^log: $QEN_WYX_HOME/logs/" "$work/prefix-replay.txt" || fail "wyx did not say where the log went"
    unset QEN_WYX_HOME
    echo "prefix install passed"
}

check_packages() {
    mkdir -p "$work/debs"
    (cd "$build" && cpack -G DEB -B "$work/debs" >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack failed"; }
    local debs deb name
    mapfile -t debs < <(find "$work/debs" -maxdepth 1 -name '*.deb' | sort)
    [ ${#debs[@]} -eq 3 ] || fail "expected 3 packages, got ${#debs[@]}"
    for deb in "${debs[@]}"; do
        echo "$(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"
    done

    # apt resolves every dependency from the machine's archive (a simulation: nothing is installed).
    apt-get install --simulate -q "${debs[@]}" >"$work/apt.log" 2>&1 \
        || { cat "$work/apt.log"; fail "apt cannot install the packages"; }

    # A throwaway root with an empty package database. The libraries the packages depend on are
    # the host's, so their dependencies are not looked for in the root.
    local root="$work/root"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    : >"$root/var/lib/dpkg/status"
    : >"$root/var/lib/dpkg/available"
    dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless --no-triggers \
        --log=/dev/null -i "${debs[@]}" >"$work/dpkg.log" 2>&1 \
        || { cat "$work/dpkg.log"; fail "dpkg could not install the packages"; }
    echo "files of the packages:"
    for name in libqen-wyx1 libqen-wyx-dev qen-wyx-tool; do
        echo "  $name:"
        dpkg --root="$root" -L "$name" | while read -r f; do [ -d "$root$f" ] || echo "    $f"; done
        # Every package carries the licence and the third-party notices.
        cmp -s "$root/usr/share/doc/$name/LICENSE" "$here/../../LICENSE" &&
            cmp -s "$root/usr/share/doc/$name/THIRD-PARTY-NOTICES.txt" "$here/../../THIRD-PARTY-NOTICES.txt" ||
            fail "$name lacks LICENSE or THIRD-PARTY-NOTICES.txt in /usr/share/doc/$name"
    done

    # The default home: the user's state folder.
    (
        export HOME="$work/user"
        unset QEN_WYX_HOME XDG_STATE_HOME
        replay_sample "$root/usr/bin/wyx" "$work/package-replay"
        [ -f "$HOME/.local/state/qen-wyx/wyx.ini" ] || fail "no settings file in the user's state folder"
        build_consumer "$(dirname "$(find "$root/usr/lib" -name qen-wyx.pc)")" "$work/consumer-dev"
        "$work/consumer-dev" || fail "the C program against the -dev package failed"
    )
    echo "packages passed"
}

# scripts/install-python.sh into a folder named with --target, then without one (into the
# interpreter's folder, below DESTDIR here): the second install must not go to the first's folder.
check_python_script() {
    local target="$work/python-target" root="$work/python-root" script="$here/../../scripts/install-python.sh"
    QEN_BUILD_ROOT="$work/python-build" "$script" --target "$target" >"$work/python.log" 2>&1 \
        || { cat "$work/python.log"; fail "install-python.sh --target failed"; }
    [ -f "$target/wyx_trend/__init__.py" ] || fail "install-python.sh --target put nothing into $target"
    DESTDIR="$root" QEN_BUILD_ROOT="$work/python-build" "$script" >>"$work/python.log" 2>&1 \
        || { cat "$work/python.log"; fail "install-python.sh failed"; }
    [ -n "$(find "$root" -path '*-packages/wyx_trend/__init__.py')" ] \
        || fail "install-python.sh without --target installed elsewhere than site-packages: $(find "$root" -name __init__.py)"
    echo "install-python.sh passed"
}

check_prefix
check_packages
check_python_script
