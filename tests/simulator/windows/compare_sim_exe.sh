#!/usr/bin/env bash
# dorvel-printer-sim.exe under Wine against the Linux dorvel-printer-sim: the
# Linux dorvel runs the same steps (get, set, ring, a garbled reply, a
# dropped connection) on a fleet of two printers from each, which is then
# stopped with SIGINT (Ctrl-C to the Windows program). dorvel's output and
# status, the simulator's stdout, log and exit status must be the same,
# the ports and the hosts' ports set aside; --pty is refused on Windows.
#
#   compare_sim_exe.sh SIM_EXE LINUX_DORVEL WORK_DIR
#
# Environment: SIM (the Linux dorvel-printer-sim), WINE, WINEPREFIX.
set -euo pipefail
sim_exe=$1
linux=$2
work=$3
lib_name=compare_sim_exe
# shellcheck source=tests/windows/wine_lib.sh
source "$(dirname "$0")/../../windows/wine_lib.sh"
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap lib_cleanup EXIT
cd "$work"
export DORVEL_CONFIG='' DORVEL_PORT=''

# session NAME PROGRAM...: the fleet served by PROGRAM, the steps run on it,
# then the stop; NAME.out holds dorvel's transcript, NAME.log the log.
session() {
    local name=$1
    shift
    "$@" --printers 2 --set 121=9 --fault garbled --fault-setting 124 --drop-after 40 \
        </dev/null >"$name.listening.raw" 2>"$name.log.raw" &
    local server=$!
    local _
    for _ in $(seq 600); do
        [ "$(grep -c '^listening on ' "$name.listening.raw" || true)" -eq 2 ] && break
        sleep 0.05
    done
    tr -d '\r' <"$name.listening.raw" >"$name.listening"
    local first second
    first="tcp://$(sed -n '1s/^listening on //p' "$name.listening")?timeout=500"
    second="tcp://$(sed -n '2s/^listening on //p' "$name.listening")?timeout=500"
    {
        for step in "get --port $first" "set 0=4 3=0x1234 --port $first" "get --port $first" \
            "ring 1 2 --port $second" "status --port $first --port $second"; do
            # shellcheck disable=SC2086
            run "$linux" $step
            printf '== %s: exit %s\n' "$step" "$status"
            cat "$work/out" "$work/err"
        done
    } | sed -e "s#$first#FIRST#g" -e "s#$second#SECOND#g" -E -e 's/[0-9]+\.[0-9]+ ms/T ms/g' -e 's/  +/ /g' \
        >"$name.out"
    # Ctrl-C: the Windows program gets it from Wine as the console's event.
    local pid=$server
    if [[ $1 == "$wine" ]]; then
        pid=$(pgrep -f "dorvel-printer-sim.exe --printers 2" | head -n 1)
    fi
    kill -INT "$pid"
    local stopped=0
    wait "$server" || stopped=$?
    echo "exit $stopped" >>"$name.out"
    # Each printer's lines in their order (the two printers of the status
    # step are served at once), then the last line.
    local endpoint
    : >"$name.log"
    for endpoint in "${first%\?*}" "${second%\?*}"; do
        endpoint=${endpoint#tcp://}
        tr -d '\r' <"$name.log.raw" | grep -F "dorvel-printer-sim: $endpoint: " |
            sed -E -e "s#$endpoint#PRINTER#" -e 's/from 127\.0\.0\.1:[0-9]+/from HOST/g' >>"$name.log"
    done
    tr -d '\r' <"$name.log.raw" | tail -n 1 >>"$name.log"
}

session linux "$SIM"
session windows "$wine" "$sim_exe"
for part in out log; do
    if ! diff -u "linux.$part" "windows.$part" >"$part.diff"; then
        cat "$part.diff" >&2
        fail "dorvel-printer-sim.exe's $part differs from the Linux simulator's"
    fi
done
grep -q '^== set 0=4 3=0x1234 --port FIRST: exit 0$' linux.out || fail "the set failed: $(cat linux.out)"
grep -q 'RESULT_BAD_REPLY' linux.out || fail "the garbled reply was not seen: $(cat linux.out)"
[ "$(tail -n 1 linux.log)" = "dorvel-printer-sim: stopped (SIGINT); 0 unrecognised byte(s)" ] ||
    fail "the Linux simulator's last line: $(tail -n 1 linux.log)"
step "the Linux dorvel gets the same from dorvel-printer-sim.exe as from the Linux simulator, and the same log"

expect "--pty is refused on Windows: exit 1" 1 "" \
    "dorvel-printer-sim: --pty: Windows has no pseudo-terminals; serve the printer over TCP (--listen)" \
    "$sim_exe" --pty
