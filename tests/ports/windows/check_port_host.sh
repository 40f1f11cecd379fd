#!/usr/bin/env bash
# DorvelPort.dll as a C host uses it, under Wine: port_host.exe (beside
# DorvelPort.dll and Dorvel.dll) reads the eight values through the
# built-in simulator (its state file read, kept, or refused when damaged),
# the Linux simulator over TCP, and fails as the port library words it on
# a refused connection, a missing COM port and a usblp: port.
#
#   check_port_host.sh PORT_HOST_EXE WORK_DIR
#
# Environment: SIM (the Linux dorvel-printer-sim), WINE, WINEPREFIX.
set -euo pipefail
host=$1
work=$2
lib_name=check_port_host
# shellcheck source=tests/windows/wine_lib.sh
source "$(dirname "$0")/../../windows/wine_lib.sh"
rm -rf "$work"
mkdir -p "$work"
trap lib_cleanup EXIT
cd "$work"

expect "the built-in simulator's values, without a state file" 0 "port host: 1 3 2 5 1 0 4 10" "" \
    "$host" "sim:fresh-state"
[ ! -e fresh-state ] || fail "reading the built-in simulator wrote its state file"

printf '# kept\n121 4660\n126 0\n' >state
expect "the built-in simulator's values from its state file" 0 "port host: 1 3 4660 5 1 0 4 0" "" \
    "$host" "sim:state"
[ "$(cat state)" = "$(printf '# kept\n121 4660\n126 0')" ] || fail "a read changed the state file: $(cat state)"

printf '121 x\n' >damaged
expect "a damaged state file" 1 "" \
    "port host: the simulator's state file damaged is damaged at line 1 (expected \"SETTING VALUE\", setting 0..255, value 0..65535)" \
    "$host" "sim:damaged"

start_sim "$work/tcp" --set 122=9 --set 0=2
tcp="tcp://$(sed -n 's/^listening on //p' "$work/tcp")"
expect "the Linux simulator over TCP" 0 "port host: 2 3 2 9 1 0 4 10" "" "$host" "$tcp"

refusing_port
expect "a refused connection" 1 "" \
    "port host: connection refused by ${refused#tcp://}: nothing listens there" "$host" "$refused?timeout=500"
expect "a COM port that is not there" 1 "" "port host: cannot open COM87: No such file or directory" \
    "$host" "COM87"
expect "a USB printer-class device" 1 "" \
    "port host: USB printer-class devices (usblp:lp0) are not supported on Windows: reach the printer through its virtual COM port (COMn) or over TCP" \
    "$host" "usblp:lp0"
expect "an unknown transport names the Windows forms" 1 "" \
    "port host: /dev/ttyS0: unknown transport; use sim, sim:FILE, tcp://HOST[:PORT], or a COM port such as COM5 or \\\\.\\COM12 (or serial:COM5)" \
    "$host" "/dev/ttyS0"
