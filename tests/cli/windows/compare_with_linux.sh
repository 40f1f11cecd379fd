#!/usr/bin/env bash
# dorvel.exe under Wine against dorvel on Linux: the same scripted run (get,
# set, get, ring, status, apply, get --json, and the faults: no reply, a
# garbled reply, a refused connection, a missing serial port) on the same
# Linux simulators, over TCP and over serial lines (the stage's
# pseudo-terminals, COM5 and COM6 to Wine), must give the same output and exit
# statuses. Normalised, as only they must differ: elapsed times, the serial
# port's name (/dev/pts/N and COM5; a missing one's), the spaces that align
# a table around it, and Windows' line ends.
#
#   compare_with_linux.sh LINUX_DORVEL DORVEL_EXE WORK_DIR [STAGE_DIR]
#
# Environment: SIM (the Linux dorvel-printer-sim), WINE, WINEPREFIX. With
# STAGE_DIR (tests/windows/wine_stage.sh), also over the serial line.
set -euo pipefail
linux=$1
windows=$2
work=$3
stage=${4:-}
lib_name=compare_with_linux
# shellcheck source=tests/windows/wine_lib.sh
source "$(dirname "$0")/../../windows/wine_lib.sh"
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap lib_cleanup EXIT
cd "$work"
# The same run with no configuration file, no default port, no progress.
export DORVEL_CONFIG='' DORVEL_PORT=''
unset DORVEL_LIBRARY

# A profile that brings the printer back to its first values, so that each
# run leaves it as it found it.
echo '{"dorvel_profile":1,"slots":{"2":2,"6":4}}' >profile.json

# script PROGRAM PORT MISSING FAULTY: the scripted run, each step's status,
# stdout and stderr in one transcript; FAULTY is a port whose printer does
# not answer for setting 122.
script() {
    local program=$1 port=$2 missing=$3 faulty=$4
    local steps=(
        "get"
        "set 2=77"
        "get"
        "ring 1 2"
        "status"
        "apply profile.json"
        "get --json"
        "status --json"
    )
    local step
    for step in "${steps[@]}"; do
        # shellcheck disable=SC2086
        run "$program" $step --port "$port"
        printf '== %s: exit %s\n' "$step" "$status"
        cat "$work/out" "$work/err"
    done
    for step in "get --port $faulty" "get --port $garbled" "get --port $refused" "get --port $missing"; do
        # shellcheck disable=SC2086
        run "$program" $step
        printf '== %s: exit %s\n' "$step" "$status"
        cat "$work/out" "$work/err"
    done
}

# normalise PORT MISSING FAULTY: the transcript on stdin with the ports'
# names (taken literally) replaced.
literal() { printf '%s' "$1" | sed 's/[][\.*^$?+(){}|#]/\\&/g'; }
normalise() {
    sed -E -e 's/"elapsed_ms":[0-9.]+/"elapsed_ms":T/g' -e 's/[0-9]+\.[0-9]+ ms/T ms/g' \
        -e "s#$(literal "$1")#PORT#g" -e "s#$(literal "$2")#MISSING#g" -e "s#$(literal "$3")#FAULTY#g" \
        -e 's/  +/ /g'
}

# compare NAME LINUX_PORT WINDOWS_PORT LINUX_MISSING WINDOWS_MISSING
#         LINUX_FAULTY WINDOWS_FAULTY
compare() {
    local name=$1
    script "$linux" "$2" "$4" "$6" >"linux-$name.raw"
    script "$windows" "$3" "$5" "$7" >"windows-$name.raw"
    normalise "$2" "$4" "$6" <"linux-$name.raw" >"linux-$name"
    normalise "$3" "$5" "$7" <"windows-$name.raw" >"windows-$name"
    if ! diff -u "linux-$name" "windows-$name" >"$name.diff"; then
        cat "$name.diff" >&2
        fail "$name: dorvel.exe under Wine differs from dorvel on Linux"
    fi
    # The run did what it says: the set was verified, the fault seen.
    grep -q '^== set 2=77: exit 0$' "linux-$name" || fail "$name: the set failed: $(cat "linux-$name")"
    grep -q 'value 77  verified$' "linux-$name.raw" || fail "$name: the set was not verified"
    step "$name: the same output and statuses from dorvel.exe under Wine as from dorvel on Linux"
}

start_sim "$work/silent.out" --fault no-reply --fault-setting 122
silent="tcp://$(sed -n 's/^listening on //p' "$work/silent.out")?timeout=300"
start_sim "$work/garbled.out" --fault garbled --fault-setting 121
garbled="tcp://$(sed -n 's/^listening on //p' "$work/garbled.out")?timeout=300"
refusing_port
refused="$refused?timeout=500"
start_sim "$work/tcp.out"
tcp="tcp://$(sed -n 's/^listening on //p' "$work/tcp.out")"

compare tcp "$tcp" "$tcp" /dev/ttyDorvelMissing0 COM87 "$silent" "$silent"
# The fault steps' outcomes, so that an agreement on a wrong outcome fails.
outcome() { grep -F -x -A9 "== get --port $1: exit $2" linux-tcp.raw | grep -F -q "$3" || fail "$4"; }
outcome "$silent" 1 "RESULT_NO_REPLY" "the printer that does not answer was not seen failing so"
outcome "$garbled" 1 "RESULT_BAD_REPLY" "the garbled reply was not seen"
outcome "$refused" 3 "connection refused by" "the refused connection was not seen"
outcome /dev/ttyDorvelMissing0 3 "No such file or directory" "the missing serial port was not seen"

if [ -n "$stage" ] && [ -s "$stage/com5" ]; then
    compare serial "$(cat "$stage/com5")?baud=19200" "COM5?baud=19200" /dev/ttyDorvelMissing0 COM87 \
        "$(cat "$stage/com6")?timeout=300" "COM6?timeout=300"
    grep -F -x -A9 "== get --port $(cat "$stage/com6")?timeout=300: exit 1" linux-serial.raw |
        grep -F -q RESULT_NO_REPLY || fail "the serial printer that does not answer was not seen failing so"
fi
