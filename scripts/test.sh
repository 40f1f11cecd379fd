#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite in a
# plain build (and the Doxygen reference, with warnings as errors), then
# again with AddressSanitizer and UndefinedBehaviorSanitizer; the Debian
# packages built, installed, used and purged, and put through piuparts;
# fuzzing; ThreadSanitizer; then cross-built for 32-bit Windows and run
# under Wine, and the Windows SDK archive built and used.
# Warnings are errors. Build trees go to build/ (override with BUILD_ROOT).
# Each stage's time is printed as it ends, and all of them with the total at
# the end (also after a failure, up to the failed stage).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_root=${BUILD_ROOT:-$root/build}
jobs=${JOBS:-$(nproc)}

started=$SECONDS
stage_name=""
stage_started=$SECONDS
stage_times=()
end_stage() {
    if [ -n "$stage_name" ]; then
        local took=$((SECONDS - stage_started))
        printf '=== %s: %d s\n' "$stage_name" "$took"
        stage_times+=("$(printf '%6d s  %s' "$took" "$stage_name")")
        stage_name=""
    fi
}
stage() {
    end_stage
    stage_name=$*
    stage_started=$SECONDS
    printf '\n=== %s\n' "$*"
}
print_times() {
    local status=$?
    [ "$status" -eq 0 ] || stage_name="${stage_name:+$stage_name (failed)}"
    end_stage
    printf '\n=== times on %d cores (jobs %d)\n' "$(nproc)" "$jobs"
    printf '%s\n' "${stage_times[@]}"
    printf '%6d s  in all\n' "$((SECONDS - started))"
    exit "$status"
}
trap print_times EXIT

stage "the packages the build needs"
"$root/scripts/install-deps.sh"

run_suite() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -DDORVEL_WERROR=ON "$@"
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

stage "plain build and tests (each benchmark runs once, briefly)"
run_suite "$build_root/plain" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVEL_BENCH=ON

stage "the reference of dorvel.h (Doxygen, any warning fails)"
cmake --build "$build_root/plain" --target docs

stage "address and undefined-behaviour sanitizers"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_suite "$build_root/sanitize" -DCMAKE_BUILD_TYPE=Debug -DDORVEL_SANITIZE=ON

stage "Debian packages: built, checked by lintian, installed with apt-get, used, purged; piuparts in a clean chroot"
"$root/scripts/package.sh" "$build_root/package" >/dev/null
"$root/scripts/check-packages.sh" "$build_root/package/packages"
"$root/scripts/check-piuparts.sh" "$build_root/package/packages"

stage "fuzzing the reply parsers and whole operations (clang, libFuzzer, address and undefined-behaviour sanitizers)"
# Builds only the fuzz targets (the sanitizer runtime is linked into
# programs, not into libDorvel.so). libFuzzer adds to the corpus it is given:
# each target runs on a copy of its seed corpus kept in the tree, for a
# bounded time. Any finding (a failed check, a sanitizer report, a hang)
# ends the run with a non-zero status and leaves its input in findings/.
fuzz_dir=$build_root/fuzz
cmake -S "$root" -B "$fuzz_dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVEL_WERROR=ON -DDORVEL_FUZZ=ON \
    -DDORVEL_BUILD_TESTS=OFF -DDORVEL_BUILD_TOOLS=OFF
cmake --build "$fuzz_dir" -j "$jobs" --target dorvel_parsers_fuzz operations_fuzz
run_fuzzer() {
    local name=$1 program=$2
    rm -rf "$fuzz_dir/corpus-$name" "$fuzz_dir/findings-$name"
    mkdir -p "$fuzz_dir/corpus-$name" "$fuzz_dir/findings-$name"
    cp "$root/fuzz/corpus/$name/"* "$fuzz_dir/corpus-$name/"
    "$program" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$fuzz_dir/findings-$name/" "$fuzz_dir/corpus-$name"
}
run_fuzzer parsers "$fuzz_dir/fuzz/dorvel_parsers_fuzz" &
parsers_pid=$!
run_fuzzer operations "$fuzz_dir/fuzz/operations/operations_fuzz" &
operations_pid=$!
fuzz_failed=0
wait "$parsers_pid" || fuzz_failed=1
wait "$operations_pid" || fuzz_failed=1
if [ "$fuzz_failed" -ne 0 ]; then
    echo "fuzzing found a fault: see $fuzz_dir/findings-*" >&2
    exit 1
fi

stage "thread safety under ThreadSanitizer"
tsan_dir=$build_root/tsan
# The library's own thread test, the printer simulator's suite (its model,
# in-process ports used from several threads, and its TCP and
# pseudo-terminal servers with their serving threads), the port
# library's (ports opened, used and closed on many threads at once), and
# dorvel's pool of workers with the runs of several printers at once (its
# own test, and dorvel built with ThreadSanitizer on many printers).
cmake -S "$root" -B "$tsan_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVEL_WERROR=ON -DDORVEL_TSAN=ON
cmake --build "$tsan_dir" -j "$jobs" --target dorvel_thread_tests dorvel_sim_tests dorvel-printer-sim Dorvel \
    dorvel_port_tests dorvel_cli_tests
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
"$tsan_dir/tests/lib/dorvel_thread_tests"
"$tsan_dir/tests/simulator/dorvel_sim_tests"
"$tsan_dir/tests/ports/dorvel_port_tests"
"$tsan_dir/tests/cli/dorvel_cli_tests" \
    --gtest_filter='*Pool*:TwoPrinters.*:*Jobs*:ManyPrinters.*:Interrupt.EveryPrinter*:Interrupt.PrintersWaiting*'

stage "32-bit Windows: the module, the port library and the programs cross-built (Release, the one shipped), tests under Wine; the SDK archive built, unpacked and used"
"$root/scripts/install-windows-deps.sh"
# The Linux simulator of the plain build serves the example hosts of the SDK
# and the Windows programs; its dorvel is what dorvel.exe is compared with,
# and what dorvel-printer-sim.exe serves.
linux_sim=$build_root/plain/simulator/dorvel-printer-sim
run_suite "$build_root/windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DDORVEL_LINUX_PRINTER_SIM="$linux_sim" -DDORVEL_LINUX_DORVEL="$build_root/plain/dorvel"
archive=$(BUILD_DIR="$build_root/windows" OUT_DIR="$build_root/packages" "$root/scripts/package-windows.sh")
SIM=$linux_sim WINEPREFIX=$build_root/windows/tests/lib/windows/sdk-wineprefix \
    WORK_DIR=$build_root/windows-package-check "$root/scripts/check-windows-package.sh" "$archive"
end_stage

printf '\n=== all tests passed\n'
