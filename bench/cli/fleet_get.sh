#!/usr/bin/env bash
# What dorvel costs on a fleet: one dorvel-printer-sim serving the largest
# count of printers over loopback TCP, each answering every request after
# the reply delay, and a `dorvel get` of all eight slots on the first 1, 1024
# and 10 000 of them (one --port tcp://127.0.0.1:PORT each). For each count:
# the median wall time of the whole run and its ratio to one printer's, the
# median CPU time (user and system, every thread), the peak resident memory
# and what each printer adds to it beyond one printer's run (ratio and
# addition are against the first count, 1 by default).
#
#   bench/cli/fleet_get.sh [BUILD_DIR] [ROUNDS] [COUNTS] [DORVEL...]
#
# Defaults: build, 5 rounds, COUNTS "1 1024 10000", the build's dorvel.
# Beside them runs the build's dorvel-fleet-floor-client (when built: it is
# a benchmark program, bench/cli/fleet_floor_client.c), the least a host can
# do for the same gets: no library, one thread a core around an epoll set,
# the eight requests of each printer one after another. It is what this
# machine's loopback TCP and this simulator allow, and the last table gives
# each program's time over the floor's.
# Several DORVEL programs (another build's, to set a before beside an after)
# are measured in turn within each round, so that a slower spell of a shared
# machine falls on all of them. DORVEL_ARGS adds options to every run (as
# "--jobs 256"); REPLY_DELAY sets the delay in ms (default 20).
set -euo pipefail

build=${1:-build}
rounds=${2:-5}
counts=${3:-1 1024 10000}
shift $(($# < 3 ? $# : 3))
programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
    programs=("$build/dorvel")
fi
floor="$build/bench/dorvel-fleet-floor-client"
if [ -x "$floor" ]; then
    programs+=("$floor")
else
    floor=""
fi
delay=${REPLY_DELAY:-20}
read -r -a extra <<<"${DORVEL_ARGS:-}"
sim="$build/simulator/dorvel-printer-sim"
work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

largest=0
for count in $counts; do
    if [ "$count" -gt "$largest" ]; then largest=$count; fi
done

# One fleet for every count: its "listening on" lines, one per printer, in
# printer order. Waits for all of them, at most 120 s (a deadline against a
# hang).
# Made before the simulator starts: the redirection happens in the
# background job, maybe after the wait below has begun.
: >"$work/listening"
"$sim" --quiet --printers "$largest" --reply-delay "$delay" --idle-timeout 0 >"$work/listening" 2>"$work/sim-err" &
sim_pid=$!
deadline=$((SECONDS + 120))
while [ "$(wc -l <"$work/listening")" -lt "$largest" ]; do
    if ! kill -0 "$sim_pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
        echo "fleet_get.sh: the simulator did not serve $largest printers:" >&2
        cat "$work/sim-err" >&2
        exit 1
    fi
    sleep 0.1
done
awk '$1 == "listening" { print "--port"; print "tcp://" $3 }' "$work/listening" >"$work/ports"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One run: "WALL_MS CPU_MS PEAK_KB" on a line of its own, into $3. The wall
# and CPU times are bash's (to the ms), the peak memory GNU time's.
measure() {
    local program=$1 count=$2 out=$3 status
    local -a args options=("${extra[@]}")
    mapfile -t args < <(head -n $((2 * count)) "$work/ports")
    if [ "$program" = "$floor" ]; then options=(); fi  # dorvel's own options are not the floor's
    local TIMEFORMAT='%3R %3U %3S'
    { time /usr/bin/time -f '%M' -o "$work/peak" "$program" --progress never --timeout 20000 "${options[@]}" \
        "${args[@]}" get >"$work/stdout" 2>"$work/stderr"; } 2>"$work/times" || status=$?
    if [ "${status:-0}" -ne 0 ] || [ "$(wc -l <"$work/stdout")" -ne $((count * 8)) ]; then
        echo "fleet_get.sh: $program on $count printers: exit status ${status:-0}, $(wc -l <"$work/stdout") lines" >&2
        head -n 5 "$work/stderr" >&2
        exit 1
    fi
    awk -v peak="$(tail -n 1 "$work/peak")" '{ printf "%.1f %.1f %d\n", $1 * 1000, ($2 + $3) * 1000, peak }' \
        "$work/times" >>"$out"
    # Every program prints what the first one printed: the same work done.
    if [ ! -e "$work/printed-$count" ]; then
        mv "$work/stdout" "$work/printed-$count"
    elif ! cmp -s "$work/stdout" "$work/printed-$count"; then
        echo "fleet_get.sh: $program on $count printers printed other values than ${programs[0]}:" >&2
        diff "$work/printed-$count" "$work/stdout" | head -n 5 >&2
        exit 1
    fi
}

echo "machine: $(nproc) cores, $(uname -sr); load average $(cut -d' ' -f1-3 /proc/loadavg);" \
     "descriptor limit $(ulimit -Sn) (hard $(ulimit -Hn))"
echo "reply delay $delay ms, one fleet of $largest printers; medians of $rounds rounds${DORVEL_ARGS:+; $DORVEL_ARGS}"
for ((round = 0; round < rounds; round++)); do
    for index in "${!programs[@]}"; do
        for count in $counts; do
            measure "${programs[$index]}" "$count" "$work/runs-$index-$count"
        done
    done
done

for index in "${!programs[@]}"; do
    echo
    echo "${programs[$index]}"
    printf '  %8s  %10s  %8s  %10s  %10s  %12s\n' printers wall "x one" CPU "peak RSS" "per printer"
    one_wall="" one_peak=""
    for count in $counts; do
        file="$work/runs-$index-$count"
        wall=$(cut -d' ' -f1 "$file" | median)
        cpu=$(cut -d' ' -f2 "$file" | median)
        peak=$(cut -d' ' -f3 "$file" | median)
        if [ -z "$one_wall" ]; then one_wall=$wall one_peak=$peak; fi
        awk -v n="$count" -v w="$wall" -v c="$cpu" -v p="$peak" -v w1="$one_wall" -v p1="$one_peak" 'BEGIN {
            each = n > 1 ? sprintf("%.1f kB", (p - p1) / (n - 1)) : "-"
            printf "  %8d  %7.1f ms  %8.2f  %7.1f ms  %7.1f MB  %12s\n", n, w, w / w1, c, p / 1024, each }'
    done
done

if [ -n "$floor" ]; then
    echo
    echo "over the floor (wall time / $(basename "$floor")'s)"
    printf '  %8s' printers
    for index in "${!programs[@]}"; do
        [ "${programs[$index]}" = "$floor" ] || printf '  %s' "${programs[$index]}"
    done
    echo
    floor_index=$((${#programs[@]} - 1))
    for count in $counts; do
        printf '  %8d' "$count"
        base=$(cut -d' ' -f1 "$work/runs-$floor_index-$count" | median)
        for index in "${!programs[@]}"; do
            [ "$index" -eq "$floor_index" ] && continue
            wall=$(cut -d' ' -f1 "$work/runs-$index-$count" | median)
            awk -v w="$wall" -v b="$base" -v width=${#programs[$index]} 'BEGIN { printf "  %*.2f", width, w / b }'
        done
        echo
    done
fi
