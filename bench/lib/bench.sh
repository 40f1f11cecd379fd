#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them. Extra arguments go to the
# benchmark program, e.g. bench/lib/bench.sh --benchmark_filter=GetBuzzer
# Build tree: build/bench (override with BUILD_ROOT).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-$root/build}
dir=$build_root/bench

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DDORVEL_BENCH=ON -DDORVEL_BUILD_TESTS=OFF \
    -DDORVEL_BUILD_TOOLS=ON >/dev/null
cmake --build "$dir" -j "${JOBS:-4}" --target dorvel_bench
"$dir/bench/dorvel_bench" --benchmark_min_time=0.5 "$@"
