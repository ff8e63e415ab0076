# shellcheck shell=bash
# Helpers shared by the scripts in this folder; sourced, not run.

QEN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QEN_BUILD_ROOT="${QEN_BUILD_ROOT:-$QEN_ROOT/build}"
QEN_JOBS="${QEN_JOBS:-$(nproc)}"

say() { printf '\n==> %s\n' "$*"; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# True when the Debian package is installed.
package_installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

# Installs those of the given Debian packages that are missing; apt runs only when one is.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        package_installed "$pkg" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local root=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || die "run as root to install: ${missing[*]}"
        root=(sudo)
    fi
    say "Installing ${missing[*]}"
    "${root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# configure <build folder> [cmake options...]
configure() {
    local dir="$1"
    shift
    cmake -S "$QEN_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

# build <build folder> [targets...]
build() {
    local dir="$1"
    shift
    if [ $# -gt 0 ]; then
        cmake --build "$dir" -j "$QEN_JOBS" --target "$@"
    else
        cmake --build "$dir" -j "$QEN_JOBS"
    fi
}

# Installs the npm packages of package-lock.json into node_modules: the chart library that the
# replay tool's HTML charts inline, and the browser driver of their test. npm runs only when
# node_modules is missing or older than the lock file.
ensure_node_modules() {
    command -v npm >/dev/null || ensure_packages npm
    local installed="$QEN_ROOT/node_modules/.package-lock.json"
    if [ ! -f "$installed" ] || [ "$QEN_ROOT/package-lock.json" -nt "$installed" ]; then
        say "Installing the npm packages"
        (cd "$QEN_ROOT" && npm ci --no-audit --no-fund)
    fi
}
