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

stage "fuzzing whole operations (clang, libFuzzer, address and undefined-behaviour sanitizers)"
# Builds only the fuzz target (the sanitizer runtime is linked into programs,
# not into libDorvel.so). Runs on a copy of the seed corpus kept in the tree,
# for a bounded time; any finding fails the stage and leaves its input in
# the build tree.
fuzz_dir=$build_root/fuzz-operations
cmake -S "$root" -B "$fuzz_dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVEL_WERROR=ON -DDORVEL_FUZZ=ON \
    -DDORVEL_BUILD_TESTS=OFF -DDORVEL_BUILD_TOOLS=OFF
cmake --build "$fuzz_dir" -j "$jobs" --target operations_fuzz
rm -rf "$fuzz_dir/corpus" "$fuzz_dir/findings"
mkdir -p "$fuzz_dir/corpus" "$fuzz_dir/findings"
cp "$root/fuzz/corpus/operations/"* "$fuzz_dir/corpus/"
"$fuzz_dir/fuzz/operations/operations_fuzz" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$fuzz_dir/findings/" "$fuzz_dir/corpus"

stage "thread safety under ThreadSanitizer"
tsan_dir=$build_root/tsan
cmake -S "$root" -B "$tsan_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVEL_WERROR=ON -DDORVEL_TSAN=ON \
    -DDORVEL_BUILD_TOOLS=OFF
cmake --build "$tsan_dir" -j "$jobs" --target dorvel_thread_tests
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} "$tsan_dir/tests/dorvel_thread_tests"

stage "all tests passed"
