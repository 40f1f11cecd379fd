#!/usr/bin/env bash
# The floor client sends what dorvel sends: a get, a set of eight values, a
# set of one, and two rings from each, against a fresh dorvel-printer-sim
# apiece, must leave the same command log (every connection, and every
# command the simulator understood with its setting numbers, values and ring
# bytes, in order: the writes, the read-backs, the check before a ring), no
# unrecognised byte, and the same output on stdout. Only what differs from
# run to run is normalised: the simulator's port (in the log's endpoint
# prefix and in the port name that leads each output line) and the host's
# ephemeral address in the connection lines.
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

# True once the simulator's log holds at least N connections opened and each
# of them is logged closed, a close matched with its open by the host's
# address.
settled() {
    awk -v want="$2" '
        / connection from [^ ]+ opened$/ { opened++; open[$(NF - 1)]++ }
        / connection from [^ ]+ closed / { for (i = 1; i < NF; i++) if ($i == "from") { open[$(i + 1)]--; break } }
        END { for (host in open) if (open[host] > 0) exit 1; exit !(opened >= want) }' "$1"
}

# Runs "$@ PORT-ARGUMENT..." for each operation against its own simulator;
# leaves the simulator's log in $work/$name.log and stdout in $work/$name.out.
run_against_sim() {
    local name=$1 kind=$2
    : >"$work/$name.sim-out"
    "$sim" >"$work/$name.sim-out" 2>"$work/$name.log" &
    sim_pid=$!
    # The whole line that names the port, within 60 s (a deadline against a hang).
    local deadline=$((SECONDS + 60))
    while [ "$(wc -l <"$work/$name.sim-out")" -lt 1 ] && [ "$SECONDS" -lt "$deadline" ] && kill -0 "$sim_pid" 2>/dev/null; do
        sleep 0.05
    done
    local line port
    read -r line <"$work/$name.sim-out" || fail "the simulator did not start: $(cat "$work/$name.log")"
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
    # The simulator logs a connection's close when it sees it, which may be
    # after the program has exited: wait until the five connections are
    # logged opened and closed, so that both logs are whole (at most 60 s, a
    # deadline against a hang).
    deadline=$((SECONDS + 60))
    until settled "$work/$name.log" 5; do
        [ "$SECONDS" -lt "$deadline" ] ||
            fail "$name: five connections not logged opened and closed within 60 s: $(cat "$work/$name.log")"
        sleep 0.05
    done
    kill "$sim_pid"
    wait "$sim_pid" || true
    sim_pid=""
    grep -q "; 0 unrecognised byte(s)$" "$work/$name.log" || fail "$name sent bytes the simulator did not understand: $(tail -1 "$work/$name.log")"
    # The port the simulator chose, exactly; the host's side of each connection.
    sed -E -e "s|^dorvel-printer-sim: 127\.0\.0\.1:$port: |dorvel-printer-sim: PRINTER: |" \
        -e 's/^(dorvel-printer-sim: PRINTER: connection from )127\.0\.0\.1:[0-9]+ /\1HOST /' \
        "$work/$name.log" >"$work/$name.log.normal"
    sed -e "s|^tcp://127\.0\.0\.1:$port: |PRINTER: |" "$work/$name.out" >"$work/$name.out.normal"
}

run_against_sim dorvel dorvel
run_against_sim floor floor

# What dorvel did, so that two empty logs cannot pass: five connections; 8
# value requests for the get, 8 + 1 read-backs, 1 check before each ring.
count() { grep -c -- "$1" "$work/dorvel.log.normal" || true; }
[ "$(count '^dorvel-printer-sim: PRINTER: connection from HOST opened$')" -eq 5 ] || fail "dorvel made no five connections"
[ "$(count ': value request ')" -eq 19 ] || fail "dorvel made $(count ': value request ') value requests, not 19"
[ "$(count ': set-values ')" -eq 2 ] || fail "dorvel made no two writes"
[ "$(count ': ring ')" -eq 2 ] || fail "dorvel sent no two rings"
[ "$(grep -c -v '^PRINTER: ' "$work/dorvel.out.normal" || true)" -eq 0 ] || fail "a line of dorvel's output is not led by its port"
[ "$(wc -l <"$work/dorvel.out.normal")" -eq 19 ] || fail "dorvel printed $(wc -l <"$work/dorvel.out.normal") lines, not 19"
diff -u "$work/dorvel.log.normal" "$work/floor.log.normal" || fail "the command logs differ"
diff -u "$work/dorvel.out.normal" "$work/floor.out.normal" || fail "the outputs differ"
echo "same commands ($(grep -c 'dorvel-printer-sim: ' "$work/dorvel.log") log lines) and the same output"
