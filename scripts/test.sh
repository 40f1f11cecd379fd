#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite in a
# plain build, then again with AddressSanitizer and UndefinedBehaviorSanitizer,
# then cross-built for 32-bit Windows and run under Wine.
# Warnings are errors. Build trees go to build/ (override with BUILD_ROOT).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_root=${BUILD_ROOT:-$root/build}
jobs=${JOBS:-$(nproc)}

"$root/scripts/install-deps.sh"

stage() { printf '\n=== %s\n' "$*"; }

run_suite() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -DDORVEL_WERROR=ON "$@"
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

stage "plain build and tests"
run_suite "$build_root/plain" -DCMAKE_BUILD_TYPE=RelWithDebInfo

stage "address and undefined-behaviour sanitizers"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_suite "$build_root/sanitize" -DCMAKE_BUILD_TYPE=Debug -DDORVEL_SANITIZE=ON

stage "32-bit Windows module: cross build, tests under Wine"
windows_start=$SECONDS
"$root/scripts/install-windows-deps.sh"
run_suite "$build_root/windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "Windows stage: $((SECONDS - windows_start)) s"

stage "all tests passed"
