#!/usr/bin/env bash
# The floor client sends what dorvel sends: a get, a set of eight values and
# a ring from each, against a fresh dorvel-printer-sim apiece, must leave the
# same command log (every command the simulator understood, with its
# setting numbers, values and ring bytes, in order), no unrecognised byte,
# and the same output on stdout.
#
#   floor_client_test.sh DORVEL SIMULATOR CLIENT
set -euo pipefail

dorvel=$1
sim=$2
client=$3
work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs "$@ PORT-ARGUMENT..." for each operation against its own simulator;
# leaves the simulator's log in $work/$name.log and stdout in $work/$name.out.
run_against_sim() {
    local name=$1 kind=$2
    "$sim" >"$work/$name.sim-out" 2>"$work/$name.log" &
    sim_pid=$!
    for _ in $(seq 200); do
        [ -s "$work/$name.sim-out" ] && break
        sleep 0.05
    done
    local line port
    read -r line <"$work/$name.sim-out" || fail "the simulator did not start"
    port=${line##*:}
    : >"$work/$name.out"
    for args in "get" "set 0=7 1=300 2=2 3=0 4=65535 5=1 6=4 7=10" "set 3=32" "ring 1 3" "ring 0 255"; do
        read -r -a words <<<"$args"
        if [ "$kind" = dorvel ]; then
            "$dorvel" --port "tcp://127.0.0.1:$port" --progress never "${words[@]}" >>"$work/$name.out" ||
                fail "dorvel $args failed"
        else
            "$client" "$port" "${words[@]}" >>"$work/$name.out" || fail "the floor client's $args failed"
        fi
    done
    kill "$sim_pid"
    wait "$sim_pid" || true
    sim_pid=""
    grep -q "; 0 unrecognised byte(s)$" "$work/$name.log" || fail "$name sent bytes the simulator did not understand: $(tail -1 "$work/$name.log")"
}

run_against_sim dorvel dorvel
run_against_sim floor floor

[ "$(grep -c 'value request' "$work/dorvel.log")" -eq 8 ] || fail "dorvel's get made no eight value requests"
diff -u "$work/dorvel.log" "$work/floor.log" || fail "the command logs differ"
diff -u "$work/dorvel.out" "$work/floor.out" || fail "the outputs differ"
echo "same commands ($(grep -c 'dorvel-printer-sim: ' "$work/dorvel.log") log lines) and the same output"
