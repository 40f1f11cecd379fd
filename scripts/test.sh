#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite in a
# plain build, then again with AddressSanitizer and UndefinedBehaviorSanitizer.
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

stage "parser fuzzing (libFuzzer, clang)"
fuzz_dir="$build_root/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_dir" -DDORVEL_WERROR=ON -DDORVEL_FUZZ=ON \
    -DDORVEL_BUILD_TESTS=OFF -DDORVEL_BUILD_TOOLS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$fuzz_dir" --target dorvel_parsers_fuzz -j "$jobs"
# libFuzzer adds to the corpus it is given: run on a copy, not the tree's
# seeds. Any finding (a failed check, a sanitizer report, a hang) ends the
# run with a non-zero status and leaves the input in $fuzz_dir/findings.
rm -rf "$fuzz_dir/corpus" "$fuzz_dir/findings"
cp -r "$root/fuzz/corpus/parsers" "$fuzz_dir/corpus"
mkdir -p "$fuzz_dir/findings"
"$fuzz_dir/fuzz/dorvel_parsers_fuzz" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$fuzz_dir/findings/" "$fuzz_dir/corpus"

stage "all tests passed"
