#!/usr/bin/env bash
# What dorvel costs beyond the wire: runs a whole `dorvel get` (eight slots),
# `dorvel set` (eight values) and `dorvel ring` against dorvel-printer-sim over
# loopback TCP, alternately with dorvel-floor-client, which sends the same
# bytes in the same order and does nothing else, at reply delays 0 and 20 ms.
# Prints per operation the median wall time of each and their ratio, then the
# peak memory (max RSS) of one get of each.
#
#   bench/cli/floor.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds dorvel, libDorvel.so, the simulator and the client; without
# it the script builds them in Release into build/bench (BUILD_ROOT to move
# it), as bench/lib/bench.sh does. RUNS: runs of each program per case
# (default 21). Wall time is taken around each process with bash's
# EPOCHREALTIME, so both sides carry the same fork and exec of the shell.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-}
runs=${2:-21}
if [ -z "$build" ]; then
    build=${BUILD_ROOT:-$root/build}/bench
    "$root/scripts/install-deps.sh"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDORVEL_BENCH=ON -DDORVEL_BUILD_TESTS=OFF \
        -DDORVEL_BUILD_TOOLS=ON >/dev/null
    cmake --build "$build" -j "${JOBS:-4}" --target dorvel dorvel-printer-sim dorvel-floor-client >/dev/null
fi
dorvel=$build/dorvel
sim=$build/simulator/dorvel-printer-sim
client=$build/bench/dorvel-floor-client
for program in "$dorvel" "$sim" "$client"; do
    [ -x "$program" ] || { echo "floor.sh: $program is missing; build it first" >&2; exit 1; }
done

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
    local out line
    out=$(mktemp "$work/sim-out.XXXXXX")
    "$sim" --quiet --reply-delay "$1" >"$out" 2>"$work/sim.err" &
    sim_pid=$!
    local deadline=$((SECONDS + 60))
    while [ "$(wc -l <"$out")" -lt 1 ] && [ "$SECONDS" -lt "$deadline" ] && kill -0 "$sim_pid" 2>/dev/null; do
        sleep 0.05
    done
    line=$(head -n 1 "$out")
    if [[ $line != "listening on "* ]]; then
        echo "floor.sh: the simulator did not start: $(cat "$work/sim.err")" >&2
        exit 1
    fi
    port=${line##*:}
}

stop_sim() {
    kill "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Milliseconds one run of the command takes, wall clock.
time_once() {
    local t0 t1
    t0=$EPOCHREALTIME
    "$@" >/dev/null
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }'
}

values=("0=1" "1=3" "2=2" "3=5" "4=1" "5=0" "6=4" "7=10")
case_args() {
    case $1 in
        get) echo get ;;
        set) echo set "${values[@]}" ;;
        ring) echo ring 1 3 ;;
    esac
}

printf '%-5s %8s %12s %12s %7s\n' op delay dorvel_ms floor_ms ratio
for delay in 0 20; do
    start_sim "$delay"
    for op in get set ring; do
        read -r -a args <<<"$(case_args "$op")"
        : >"$work/dorvel"; : >"$work/floor"
        # One untimed run of each first (page cache, connection set-up).
        "$dorvel" --port "tcp://127.0.0.1:$port" --progress never "${args[@]}" >/dev/null
        "$client" "$port" "${args[@]}" >/dev/null
        for _ in $(seq "$runs"); do
            time_once "$dorvel" --port "tcp://127.0.0.1:$port" --progress never "${args[@]}" >>"$work/dorvel"
            time_once "$client" "$port" "${args[@]}" >>"$work/floor"
        done
        d=$(median <"$work/dorvel")
        f=$(median <"$work/floor")
        printf '%-5s %6s ms %12.3f %12.3f %7.3f\n' "$op" "$delay" "$d" "$f" \
            "$(awk -v d="$d" -v f="$f" 'BEGIN { printf "%.3f", d / f }')"
    done
    if [ "$delay" = 0 ]; then
        # Peak memory of one get each (GNU time's maximum resident set size).
        dorvel_kb=$(/usr/bin/time -f %M "$dorvel" --port "tcp://127.0.0.1:$port" --progress never get 2>&1 >/dev/null | tail -1)
        floor_kb=$(/usr/bin/time -f %M "$client" "$port" get 2>&1 >/dev/null | tail -1)
    fi
    stop_sim
done
printf 'peak memory of a get (max RSS): dorvel %s KiB, floor client %s KiB\n' "$dorvel_kb" "$floor_kb"
