#!/usr/bin/env bash
# The library's cost per call against another build of it, side by side:
# runs the two dorvel_bench programs alternately, ROUNDS times, each time
# with 5 repetitions, and prints per benchmark the median over all rounds of
# each program's medians of CPU time per call and the ratio (this build /
# the other).
#
#   bench/lib/compare.sh OTHER_DORVEL_BENCH THIS_DORVEL_BENCH [ROUNDS] [FILTER]
#
# e.g., with a worktree of an earlier commit built by its own bench script
# (bench/lib/bench.sh; scripts/bench.sh in older trees):
#   bench/lib/compare.sh ../earlier/build/bench/bench/dorvel_bench build/bench/bench/dorvel_bench
set -euo pipefail

other=$1
this=$2
rounds=${3:-5}
filter=${4:-'BM_(TestBuzzerRing|GetBuzzerSetting/255|SetBuzzerSetting/(1|255))$'}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
    "$1" --benchmark_filter="$filter" --benchmark_min_time=0.2 --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
        awk -F, '$1 ~ /_median"$/ { gsub(/"/, "", $1); sub(/_median$/, "", $1); print $1, $4 }'
}

for _ in $(seq "$rounds"); do
    run "$other" >>"$work/other"
    run "$this" >>"$work/this"
done

median_of() { awk -v name="$1" '$1 == name { print $2 }' "$2" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-28s %12s %12s %8s\n' benchmark other_ns this_ns ratio
awk '{ print $1 }' "$work/this" | awk '!seen[$0]++' | while read -r name; do
    o=$(median_of "$name" "$work/other")
    t=$(median_of "$name" "$work/this")
    printf '%-28s %12.1f %12.1f %8.3f\n' "$name" "$o" "$t" "$(awk -v o="$o" -v t="$t" 'BEGIN { print t / o }')"
done
