#!/usr/bin/env bash
# What dorvel serve costs: a get of all eight slots through its API (curl
# POST /api/printers/NAME/get, one process per request, to a server already
# running) timed alternately with the same get by dorvel-port-host, a C host
# of dorvel_port.h (one process per get: open, GetBuzzerSetting, close),
# against one dorvel-printer-sim at reply delay 20 ms (DELAY to change);
# then the server's memory (VmHWM, VmRSS) serving 100 printers with ten
# pages following the events, once every printer was read at once.
#
#   bench/cli/serve.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds dorvel, libDorvel.so, the simulator and the C host;
# without it the script builds them in Release into build/bench. RUNS: runs
# of each per case (default 21). Only loopback is used.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-}
runs=${2:-21}
delay=${DELAY:-20}
if [ -z "$build" ]; then
    build=${BUILD_ROOT:-$root/build}/bench
    "$root/scripts/install-deps.sh"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDORVEL_BENCH=ON -DDORVEL_BUILD_TESTS=OFF \
        -DDORVEL_BUILD_TOOLS=ON >/dev/null
    cmake --build "$build" -j "${JOBS:-4}" --target dorvel dorvel-printer-sim dorvel-port-host >/dev/null
fi
dorvel=$build/dorvel
sim=$build/simulator/dorvel-printer-sim
host=$build/bench/dorvel-port-host
for program in "$dorvel" "$sim" "$host"; do
    [ -x "$program" ] || { echo "serve.sh: $program is missing; build it first" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Waits (at most 60 s, a deadline against a hang) until file has n lines.
wait_lines() {
    local deadline=$((SECONDS + 60))
    while [ "$(wc -l <"$1")" -lt "$2" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
    [ "$(wc -l <"$1")" -ge "$2" ] || { echo "serve.sh: $1 did not come" >&2; exit 1; }
}

# Starts a simulator of n printers and a server of them all; sets ports
# (tcp://...) and url, base, token.
start() {
    local n=$1 i=0 line
    # Each output file is made before its program starts: the redirection
    # happens in the background job, maybe after the wait has begun.
    : >"$work/sim.out"
    "$sim" --quiet --printers "$n" --reply-delay "$delay" >"$work/sim.out" 2>/dev/null &
    pids+=($!)
    wait_lines "$work/sim.out" "$n"
    : >"$work/config.toml"
    while read -r line; do
        printf '[printer.p%d]\nport = "tcp://%s"\n' "$i" "${line##* }" >>"$work/config.toml"
        i=$((i + 1))
    done <"$work/sim.out"
    : >"$work/serve.out"
    "$dorvel" --config "$work/config.toml" serve --listen 127.0.0.1:0 >"$work/serve.out" 2>/dev/null &
    serve_pid=$!
    pids+=("$serve_pid")
    wait_lines "$work/serve.out" 1
    url=$(head -n 1 "$work/serve.out")
    base=${url%%/\?token=*}
    token=${url##*token=}
    first_port=tcp://$(head -n 1 "$work/sim.out" | awk '{ print $NF }')
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
time_once() {
    local t0 t1
    t0=$EPOCHREALTIME
    "$@" >/dev/null
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }'
}
api_get() {
    curl -sf -X POST -H "Authorization: Bearer $token" --data '' "$base/api/printers/$1/get"
}

start 1
api_get p0 >/dev/null
"$host" "$first_port" >/dev/null
: >"$work/api"; : >"$work/host"
for _ in $(seq "$runs"); do
    time_once api_get p0 >>"$work/api"
    time_once "$host" "$first_port" >>"$work/host"
done
a=$(median <"$work/api")
h=$(median <"$work/host")
printf 'get of 8 slots at reply delay %s ms, median of %s: API %.3f ms, C host %.3f ms, ratio %.3f\n' \
    "$delay" "$runs" "$a" "$h" "$(awk -v a="$a" -v h="$h" 'BEGIN { printf "%.3f", a / h }')"
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
wait 2>/dev/null || true
pids=()

# Memory: 100 printers, ten pages following the events, every printer read
# at once.
start 100
printf 'server at start: %s\n' "$(grep -E '^VmRSS' "/proc/$serve_pid/status" | tr -s ' \t' ' ')"
for page in $(seq 10); do
    curl -sN -H "Authorization: Bearer $token" "$base/api/events" >"$work/events.$page" &
    pids+=($!)
done
gets=()
for i in $(seq 0 99); do
    api_get "p$i" >/dev/null &
    gets+=($!)
done
wait "${gets[@]}"
sleep 0.5  # the last events reach the pages
printf 'server, 100 printers read at once, 10 pages following: %s, %s\n' \
    "$(grep -E '^VmHWM' "/proc/$serve_pid/status" | tr -s ' \t' ' ')" \
    "$(grep -E '^VmRSS' "/proc/$serve_pid/status" | tr -s ' \t' ' ')"
printf 'events each page received: %s bytes\n' "$(wc -c <"$work/events.1")"
