#!/usr/bin/env bash
# What dorvel.exe does as a Windows program, under Wine in the stage's
# prefix: dorvel ports lists the stage's COM5 (and says a missing port is
# missing); the built-in simulator keeps its values in
# %LOCALAPPDATA%\dorvel\sim-state; the configuration file is
# %APPDATA%\dorvel\config.toml; the library is found beside the program, by
# --library or DORVEL_LIBRARY; usblp: is refused; Ctrl-C (Wine's console
# event for SIGINT) during a set is held until the write has finished.
#
#   check_dorvel_exe.sh DORVEL_EXE WORK_DIR STAGE_DIR
#
# Environment: SIM (the Linux dorvel-printer-sim), WINE, WINEPREFIX.
set -euo pipefail
dorvel=$1
work=$2
stage=$3
lib_name=check_dorvel_exe
# shellcheck source=tests/windows/wine_lib.sh
source "$(dirname "$0")/../../windows/wine_lib.sh"
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap lib_cleanup EXIT
cd "$work"
export DORVEL_CONFIG='' DORVEL_PORT=''
unset DORVEL_LIBRARY

values() {  # values PORT V0 ... V7: the lines of dorvel get
    local port=$1 slot=0 value
    shift
    for value in "$@"; do
        printf '%s: slot %d  setting %d  value %s\n' "$port" "$slot" $((119 + slot)) "$value"
        slot=$((slot + 1))
    done
}
header="PORT  KIND    STATE    USB  MANUFACTURER  PRODUCT  SERIAL  DESCRIPTION"

# --- dorvel ports --------------------------------------------------------------
if [ -s "$stage/com5" ]; then
    expect "ports lists COM5, the stage's pseudo-terminal" 0 \
        "$(printf '%s\n%s' "$header" "COM5  serial  present  -    -             -        -       -")" "" \
        "$dorvel" ports --port COM5
    run "$dorvel" ports
    if [ "$status" -ne 0 ] || ! grep -q '^COM5  *serial  *present ' "$work/out"; then
        fail "ports without --port: $(cat "$work/out" "$work/err")"
    fi
    step "ports lists COM5 among the ports present"
fi
expect "ports says a missing COM port is missing: exit 3" 3 \
    "$(printf '%s\n%s' "${header/PORT /PORT  }" "COM87  serial  missing  -    -             -        -       -")" \
    "dorvel: COM87 is missing: no such COM port" "$dorvel" ports --port COM87

# --- the built-in simulator's state file ----------------------------------------
local_app_data=$(timeout 60 "$wine" cmd /c 'echo %LOCALAPPDATA%' </dev/null | tr -d '\r')
state_windows="$local_app_data\\dorvel\\sim-state"
state=$(timeout 60 winepath -u "$state_windows" 2>/dev/null)
rm -f "$state" "$state.lock"
expect "set on the default built-in simulator" 0 "sim: slot 0  setting 119  value 5  verified" \
    "dorvel: no printer chosen (no --port, --printer, --all, DORVEL_PORT or default printer): using the built-in simulated printer (values in $state_windows)" \
    "$dorvel" set 0=5
[ "$(sed -n 's/^119 //p' "$state")" = 5 ] || fail "the state file $state does not hold the value: $(cat "$state")"
for left in "$state".tmp.*; do
    [ ! -e "$left" ] || fail "a temporary file was left beside the state file: $left"
done
expect "get --quiet reads it back from %LOCALAPPDATA%\\dorvel\\sim-state" 0 "$(values sim 5 3 2 5 1 0 4 10)" "" \
    "$dorvel" get --quiet
rm -f "$state" "$state.lock"

# --- text: UTF-8 at the edges, UTF-16 to the system ----------------------------------
# Wine hands the program its arguments, and the system its file names, in the
# locale's encoding: UTF-8 here.
export LC_ALL=C.UTF-8
expect "a state file named in UTF-8 (a folder made for it too)" 0 \
    "sim:état/日本: slot 2  setting 121  value 88  verified" "" "$dorvel" set 2=88 --port "sim:état/日本"
[ "$(sed -n 's/^121 //p' "état/日本")" = 88 ] || fail "the state file état/日本 does not hold 88: $(ls -R .)"

# --- the configuration file ------------------------------------------------------
app_data=$(timeout 60 "$wine" cmd /c 'echo %APPDATA%' </dev/null | tr -d '\r')
config=$(timeout 60 winepath -u "$app_data\\dorvel\\config.toml" 2>/dev/null)
mkdir -p "$(dirname "$config")"
printf 'default = "counter"\n[printer.counter]\nport = "sim:counter-state"\n' >"$config"
printf '121 4660\n' >counter-state
unset DORVEL_CONFIG
expect "the default printer of %APPDATA%\\dorvel\\config.toml" 0 "$(values counter 1 3 4660 5 1 0 4 10)" "" \
    "$dorvel" get
printf 'default = "counter"\n[printer.counter]\nport = "sim:counter-state"\nbaud = 12\n' >"$config"
run "$dorvel" get
if [ "$status" -ne 2 ] || ! grep -qF "config.toml:4: printer.counter: baud: 12 is not in 50 to 4000000" "$work/err"; then
    fail "a bad configuration file: exit $status: $(cat "$work/err")"
fi
step "a bad value in the configuration file: exit 2, its line named"
rm -f "$config"
export DORVEL_CONFIG=''

# --- the library -------------------------------------------------------------------
run "$dorvel" --version
grep -qx 'library: .*\\Dorvel\.dll (beside the program)' "$work/out" || fail "--version: $(cat "$work/out")"
step "--version names Dorvel.dll beside the program"
mkdir -p elsewhere
cp "$(dirname "$dorvel")/Dorvel.dll" elsewhere/
expect "--library names another copy" 0 "$(values sim:lib-state 1 3 2 5 1 0 4 10)" "" \
    "$dorvel" get --port sim:lib-state --library 'elsewhere\Dorvel.dll'
export DORVEL_LIBRARY='C:\no\Dorvel.dll'
run "$dorvel" get --port sim:lib-state
unset DORVEL_LIBRARY
if [ "$status" -ne 4 ] || ! grep -qF 'dorvel: cannot load the library C:\no\Dorvel.dll: ' "$work/err"; then
    fail "DORVEL_LIBRARY naming no file: exit $status: $(cat "$work/err")"
fi
step "DORVEL_LIBRARY naming no file: exit 4, the file named"

# --- a port that Windows does not have --------------------------------------------
expect "usblp: is refused: exit 3" 3 "" \
    "dorvel: usblp:lp0: get failed: USB printer-class devices (usblp:lp0) are not supported on Windows: reach the printer through its virtual COM port (COMn) or over TCP" \
    "$dorvel" get --port usblp:lp0

# --- Ctrl-C during a set ------------------------------------------------------------
# Wine turns SIGINT into the console's Ctrl-C event. Each reply comes 250 ms
# late, so the set (mode-enter, three writes, mode-exit, three reads back)
# takes about two seconds; Ctrl-C comes in the middle of it.
start_sim "$work/slow" --reply-delay 250
slow="tcp://$(sed -n 's/^listening on //p' "$work/slow")"
pattern="dorvel.exe set 0=9 1=8 2=7 --port $slow"
timeout 120 "$wine" "$dorvel" set 0=9 1=8 2=7 --port "$slow" >"$work/set.raw" 2>"$work/set.err" </dev/null &
setter=$!
for _ in $(seq 400); do
    [ -n "$(pgrep -f "$pattern" || true)" ] && break
    sleep 0.05
done
sleep 0.8
# To the Wine process itself, timeout's child: timeout would pass the signal
# on to it twice (to it and to its process group), and under load the two
# can arrive apart, a second Ctrl-C that ends dorvel at once.
kill -INT "$(pgrep -P "$setter")"
status=0
wait "$setter" || status=$?
[ "$status" -eq 130 ] || fail "Ctrl-C during a set: exit $status, expected 130: $(cat "$work/set.err")"
tr -d '\r' <"$work/set.err" >"$work/set.notes"
tail -n 1 "$work/set.notes" | grep -Eqx 'dorvel: interrupted by SIGINT( once every call had finished)?' ||
    fail "Ctrl-C during a set: $(cat "$work/set.notes")"
# However far the set had come, the printer is not left in its setting
# mode: it answers, with all three values written or none.
run "$dorvel" get --port "$slow"
[ "$status" -eq 0 ] || fail "after Ctrl-C during a set the printer does not answer: $(cat "$work/err")"
if grep -q 'value 9  verified\|the write finished' "$work/set.raw" "$work/set.notes"; then
    [ "$(cat "$work/out")" = "$(values "$slow" 9 8 7 5 1 0 4 10)" ] ||
        fail "Ctrl-C during a set: the write was said finished, but the printer holds $(cat "$work/out")"
    step "Ctrl-C during a set: held until the write had finished (exit 130), the values written"
else
    [ "$(cat "$work/out")" = "$(values "$slow" 1 3 2 5 1 0 4 10)" ] ||
        fail "Ctrl-C before the write: the printer holds $(cat "$work/out")"
    step "Ctrl-C before the write began: nothing written (exit 130)"
fi
