#!/usr/bin/env bash
# Builds the R package wyxtrend (r/) and installs it for Debian's R: into R's site library when
# run as root, else into the user's library. Installs the Debian packages it needs.
#
#   scripts/install-r.sh                 build and install
#   scripts/install-r.sh --library D     install into the R library folder D instead
#   scripts/install-r.sh --build-only    stage and pack the source package, install nothing
#
# R CMD build packs only the package's folder, so the package is staged first in
# $QEN_BUILD_ROOT/r/wyxtrend: r/ with the library's core copied into src/core/ (the modules of
# src/ with the embedded side of the platform, the embedding of entry/, the record encoder of
# harness/ and the result columns the Python package fills too), the bundled sample in
# inst/extdata/, the version from CMakeLists.txt and Rcpp's glue. The package's configure writes
# src/Makevars (its OBJECTS list, -ffp-contract=off once the compiler takes it). The packed
# source package is $QEN_BUILD_ROOT/r/wyxtrend_<version>.tar.gz.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

R_PACKAGES=(r-base-dev r-cran-rcpp r-cran-xts r-cran-ttr r-cran-testthat r-cran-quantmod)

# The core's modules, in the order they build on each other. Of the platform the package takes
# the embedded side, as the WebAssembly build does (src/platform/CMakeLists.txt): C library heap
# and clock, no files, registry or message box, nothing written to stderr. The Windows and POSIX
# sides stay behind.
CORE_MODULES=(platform text config log calendar numeric series trend)
LEFT_OUT='/([a-z_]*_windows\.cpp|windows_internal\.h|platform_posix\.cpp|posix_[a-z_]*\.(cpp|h))$'

r_stage_dir() { printf '%s\n' "$QEN_BUILD_ROOT/r/wyxtrend"; }

r_version() {
    sed -n 's/^project(qen_wyx VERSION \([0-9.]*\).*/\1/p' "$QEN_ROOT/CMakeLists.txt"
}

# copy_core <package folder>: the core's sources into <package>/src/core/, mirroring the tree.
copy_core() {
    local core="$1/src/core" module file
    for module in "${CORE_MODULES[@]}"; do
        mkdir -p "$core/src/$module"
        for file in "$QEN_ROOT/src/$module"/*.h "$QEN_ROOT/src/$module"/*.cpp; do
            [[ "$file" =~ $LEFT_OUT ]] && continue
            cp "$file" "$core/src/$module/"
        done
    done
    mkdir -p "$core/src/entry" "$core/harness" "$core/python"
    cp "$QEN_ROOT"/src/entry/embedding.{h,cpp} "$core/src/entry/"
    cp "$QEN_ROOT"/harness/{trend_record,bar_spacing}.{h,cpp} "$QEN_ROOT"/harness/civil_days.h "$core/harness/"
    cp "$QEN_ROOT"/python/result_columns.{h,cpp} "$core/python/"
}

# stage_r_package: the package folder ready for R CMD build; prints its path.
stage_r_package() {
    local stage
    stage="$(r_stage_dir)"
    rm -rf "$stage"
    mkdir -p "$stage"
    cp -r "$QEN_ROOT/r/." "$stage/"
    sed -i "s|@VERSION@|$(r_version)|" "$stage/DESCRIPTION"
    copy_core "$stage"
    mkdir -p "$stage/inst/extdata"
    cp "$QEN_ROOT/data/sample_daily.csv" "$stage/inst/extdata/"
    (cd "$stage" && Rscript -e 'Rcpp::compileAttributes(".")' >/dev/null)
}

# build_r_package: stages and packs the source package; prints the tarball's path.
build_r_package() {
    stage_r_package
    local out="$QEN_BUILD_ROOT/r"
    (cd "$out" && R CMD build --no-build-vignettes --no-manual wyxtrend >&2)
    printf '%s\n' "$out/wyxtrend_$(r_version).tar.gz"
}

main() {
    local library="" build_only=0
    case "${1:-}" in
        "") ;;
        --library) [ $# -eq 2 ] || die "usage: $0 [--library FOLDER | --build-only]"; library="$2" ;;
        --build-only) build_only=1 ;;
        *) die "usage: $0 [--library FOLDER | --build-only]" ;;
    esac
    ensure_packages "${R_PACKAGES[@]}"
    local tarball
    tarball="$(build_r_package)"
    if [ "$build_only" -eq 1 ]; then
        say "source package: $tarball"
        return
    fi
    if [ -z "$library" ] && [ "$(id -u)" -ne 0 ]; then
        library="$(Rscript -e 'cat(Sys.getenv("R_LIBS_USER"))')"
        library="${library/#\~/$HOME}"
    fi
    local where=()
    if [ -n "$library" ]; then
        mkdir -p "$library"
        where=(--library="$library")
    fi
    MAKEFLAGS="-j$QEN_JOBS" R CMD INSTALL "${where[@]}" "$tarball"
    say "wyxtrend installed for $(R --version | head -n 1)"
}

# Sourced by scripts/test.sh for its stage; run, it builds and installs.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    main "$@"
fi
