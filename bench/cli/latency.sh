#!/usr/bin/env bash
# Measures what dorvel adds to the printer's own reply delays: reads all
# eight settings from dorvel-printer-sim over loopback TCP and a
# pseudo-terminal, with the simulator answering each request after D ms, and
# prints the median time of the read operation (from dorvel --json) and of
# the whole run, against the 8 x D ms the simulator itself waits.
#
#   bench/cli/latency.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=${1:-build}
runs=${2:-15}
dorvel="$build/dorvel"
sim="$build/simulator/dorvel-printer-sim"
work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# Starts the simulator and reads the line that names its port, from a file
# of its own: the previous simulator's line is never taken for it. Waits for
# the whole line, at most 60 s (a deadline against a hang).
start_sim() {
    local out line=""
    out=$(mktemp "$work/sim-out.XXXXXX")
    "$sim" --quiet "$@" >"$out" 2>/dev/null &
    sim_pid=$!
    local deadline=$((SECONDS + 60))
    while [ "$(wc -l <"$out")" -lt 1 ] && [ "$SECONDS" -lt "$deadline" ] && kill -0 "$sim_pid" 2>/dev/null; do
        sleep 0.05
    done
    read -r line <"$out" || true
    case $line in
        "listening on "*) port="tcp://${line#listening on }" ;;
        "pty "*) port="${line#pty }" ;;
        *) echo "simulator did not start" >&2; exit 1 ;;
    esac
}

stop_sim() {
    kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=""
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

measure() {
    local label=$1 delay=$2
    : >"$work/op"; : >"$work/wall"
    for _ in $(seq "$runs"); do
        local t0 t1
        t0=$(date +%s%N)
        "$dorvel" --port "$port" --json get >"$work/json"
        t1=$(date +%s%N)
        sed -n 's/.*"elapsed_ms":\([0-9.]*\).*/\1/p' "$work/json" >>"$work/op"
        awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", (b - a) / 1e6 }' >>"$work/wall"
    done
    local op wall
    op=$(median <"$work/op")
    wall=$(median <"$work/wall")
    printf '%-6s delay %3d ms  simulator waits %4d ms  get (8 reads) %9.3f ms  added %7.3f ms  whole run %8.3f ms\n' \
        "$label" "$delay" $((8 * delay)) "$op" "$(awk -v o="$op" -v d="$delay" 'BEGIN { print o - 8 * d }')" "$wall"
}

for delay in 0 5 20; do
    start_sim --reply-delay "$delay"
    measure tcp "$delay"
    stop_sim
done
for delay in 0 20; do
    start_sim --pty --reply-delay "$delay"
    measure pty "$delay"
    stop_sim
done
