#!/usr/bin/env bash
# Measures dorvel with many printers at once, on built-in simulated printers
# (--port sim:FILE, one state file each, each printer on its own engine and
# thread):
#
#  1. a get of all eight slots on 1, 64, 256 and 1024 printers, each
#     simulator answering every request after 0 or 20 ms (--sim-reply-delay):
#     median time of the whole run, and the peak memory when GNU time is
#     installed;
#  2. what the progress bar costs on 256 printers: the same get with stderr
#     on a pseudo-terminal (util-linux script), with the bar and without it
#     (--progress never), and the bytes the bar wrote to the terminal (the
#     last run's; each redraw begins with a carriage return).
#
#   bench/cli/many_printers.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=${1:-build}
runs=${2:-7}
dorvel="$build/dorvel"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
now_ns() { date +%s%N; }
ms_since() { awk -v a="$1" -v b="$(now_ns)" 'BEGIN { printf "%.1f\n", (b - a) / 1e6 }'; }

ports() {
    local count=$1 i
    for ((i = 0; i < count; i++)); do
        printf -- '--port\nsim:%s/state-%d\n' "$work" "$i"
    done
}

echo "machine: $(nproc) cores, $(uname -sr), $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //')"
echo
echo "get of all eight slots, built-in simulators (median of $runs runs)"
for delay in 0 20; do
    for count in 1 64 256 1024; do
        mapfile -t args < <(ports "$count")
        : >"$work/times"
        for _ in $(seq "$runs"); do
            t0=$(now_ns)
            "$dorvel" --progress never --timeout 20000 --sim-reply-delay "$delay" "${args[@]}" get >/dev/null
            ms_since "$t0" >>"$work/times"
        done
        rss=""
        if [ -x /usr/bin/time ]; then
            kb=$(/usr/bin/time -f %M "$dorvel" --progress never --timeout 20000 --sim-reply-delay "$delay" \
                 "${args[@]}" get 2>&1 >/dev/null | tail -n 1)
            rss=$(printf '  peak memory %6.1f MB' "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')")
        fi
        printf '  reply delay %2d ms  %4d printers  %8.1f ms%s\n' "$delay" "$count" "$(median <"$work/times")" "$rss"
    done
done

echo
echo "progress bar, 256 printers, stderr on a pseudo-terminal (median of $runs runs)"
mapfile -t args < <(ports 256)
printf '%q ' "$dorvel" --timeout 20000 "${args[@]}" >"$work/command"
# The runs with and without the bar alternate, so that a slower spell of a
# shared machine falls on both.
for delay in 0 20; do
    : >"$work/times-never"; : >"$work/times-auto"
    for _ in $(seq "$runs"); do
        for mode in never auto; do
            t0=$(now_ns)
            TERM=xterm script -q -e -c "$(cat "$work/command") --sim-reply-delay $delay --progress $mode get >/dev/null" \
                /dev/null >"$work/terminal-$mode"
            ms_since "$t0" >>"$work/times-$mode"
        done
    done
    for mode in never auto; do
        bytes=$(wc -c <"$work/terminal-$mode")
        redraws=$(tr -cd '\r' <"$work/terminal-$mode" | wc -c)
        printf '  reply delay %2d ms  --progress %-5s  %8.1f ms  %7d bytes on the terminal, %4d redraws\n' \
            "$delay" "$mode" "$(median <"$work/times-$mode")" "$bytes" "$redraws"
    done
done
