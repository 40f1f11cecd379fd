#!/usr/bin/env bash
# The figures of a simulator fleet, from dorvel_fleet_bench (every host on
# loopback, one per printer, all at once, each reading the eight buzzer
# settings):
#
#  1. memory: 1024 printers, 30 rounds, no reply delay: the simulator's
#     resident memory after the first round and after the last;
#  2. latency of one exchange (a value request and its reply) at reply delay
#     20 ms with 1, 1024 and 10 000 hosts at once: p50, p99, worst;
#  3. 4096 printers at reply delay 20 ms: the median round's wall time (the
#     connections and the gets) and the simulator's CPU time.
#
#   bench/simulator/fleet.sh [BUILD_DIR] [SIMULATOR]
#
# SIMULATOR: another dorvel-printer-sim to measure (default the build's),
# so that two builds can be set side by side.
set -euo pipefail

build=${1:-build}
bench="$build/bench/dorvel_fleet_bench"
sim_args=()
if [ $# -ge 2 ]; then
    sim_args=(--sim "$2")
fi

# A run that fails (a fleet the simulator refuses) says why and the others go on.
run() { "$bench" "${sim_args[@]}" "$@" || echo "  (failed: exit status $?)"; }
summary() { grep -E '^(median|exchange latency|simulator VmRSS|  \(failed)' || true; }

echo "machine: $(nproc) cores, $(uname -sr); descriptor limit $(ulimit -Sn) (hard $(ulimit -Hn))"
echo
echo "1. memory, 1024 printers, 30 rounds, reply delay 0"
run --printers 1024 --rounds 30 | grep -E '^(simulator VmRSS|  \(failed)'
for hosts in 1 1024 10000; do
    echo
    echo "2. $hosts host(s) at once, reply delay 20 ms, 5 rounds"
    run --printers "$hosts" --rounds 5 --reply-delay 20 | summary
done
echo
echo "3. 4096 printers, reply delay 20 ms, 5 rounds"
run --printers 4096 --rounds 5 --reply-delay 20 | grep -E '^(median|  \(failed)'
