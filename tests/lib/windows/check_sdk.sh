#!/usr/bin/env bash
# Uses Dorvel for Windows as a Windows developer gets it, from PREFIX (an
# installed tree or the unpacked SDK archive): checks the module's tables
# and its debug link; builds header_host.c against it by hand with mingw-w64
# (libDorvel.dll.a), with find_package(Dorvel) and the mingw-w64 toolchain,
# and in MSVC style (clang for i686-pc-windows-msvc, lld-link, Dorvel.lib,
# no C runtime) by hand and with find_package; builds the example
# read_buzzer.c by hand and with its CMakeLists.txt; runs each program under
# Wine with Dorvel.dll beside it; and, with SIM (the Linux
# dorvel-printer-sim), runs the example against simulated printers over TCP
# on loopback and over a pseudo-terminal as COM9.
#
#   check_sdk.sh [--install BUILD_DIR] PREFIX WORK_DIR
#
# --install first installs the Windows build BUILD_DIR into PREFIX. With SIM,
# also the port library's example host (port_host.c, on DorvelPort.dll) and
# the tree's dorvel.exe read a simulated printer over TCP.
#
# Environment: SIM (optional), WINE (default wine), WINEPREFIX (default
# WORK_DIR/wineprefix, made when missing; its server runs from the first
# program to the end), EXAMPLE_DIR (default PREFIX/examples, else the
# source tree's examples/windows). Exits 0 when every check passed.
set -euo pipefail

if [ "${1:-}" = "--install" ]; then
    rm -rf "$3"
    cmake --install "$2" --prefix "$3" >/dev/null
    shift 2
fi
prefix=$(cd "$1" && pwd)
work=$2
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
hosts=$source_dir/tests/lib/windows/header_host
example_dir=${EXAMPLE_DIR:-$prefix/examples}
[ -d "$example_dir" ] || example_dir=$source_dir/examples/windows
wine=${WINE:-wine}
wineserver=$(dirname "$(command -v "$wine")")/wineserver
version=$(sed -n 's/^#define DORVEL_VERSION_STRING "\(.*\)"$/\1/p' "$prefix/include/dorvel_version.h")

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX=${WINEPREFIX:-$work/wineprefix} WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d

sims=()
server_started=0
cleanup() {
    # The server first: a pseudo-terminal's other end must not close under it.
    if [ "$server_started" -eq 1 ]; then
        "$wineserver" -k 2>/dev/null || true
    fi
    local pid
    for pid in "${sims[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

fail() {
    echo "check_sdk: $*" >&2
    exit 1
}
step() { echo "check_sdk: $*"; }

# Runs a command quietly; on failure shows its output and stops.
quiet() {
    local log=$work/last.log
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        fail "failed: $*"
    fi
}

# --- the tree ----------------------------------------------------------------
for file in bin/Dorvel.dll bin/Dorvel.dll.debug include/dorvel.h include/dorvel_version.h \
    lib/Dorvel.lib lib/libDorvel.dll.a lib/Dorvel.def lib/cmake/Dorvel/DorvelConfig.cmake \
    bin/DorvelPort.dll bin/dorvel.exe bin/dorvel-printer-sim.exe include/dorvel_port.h \
    lib/DorvelPort.lib lib/libDorvelPort.dll.a; do
    [ -f "$prefix/$file" ] || fail "$prefix has no $file"
done
[ -n "$version" ] || fail "no DORVEL_VERSION_STRING in $prefix/include/dorvel_version.h"
step "the tree holds the module, its debug file, the headers, both import libraries, the .def and the CMake package"
# The port library and the programs link their runtimes in: they import
# only DLLs that every Windows has.
for file in bin/DorvelPort.dll bin/dorvel.exe bin/dorvel-printer-sim.exe; do
    for dll in $(i686-w64-mingw32-objdump -p "$prefix/$file" | sed -n 's/^\tDLL Name: //p' | tr '[:upper:]' '[:lower:]'); do
        case $dll in
        kernel32.dll | advapi32.dll | msvcrt.dll | ws2_32.dll | mswsock.dll | setupapi.dll | shell32.dll | bcrypt.dll) ;;
        *) fail "$file imports $dll, which not every Windows has" ;;
        esac
    done
done
step "DorvelPort.dll, dorvel.exe and dorvel-printer-sim.exe import system DLLs only"
quiet cmake -DOBJDUMP=i686-w64-mingw32-objdump -DMODULE="$prefix/bin/Dorvel.dll" \
    -P "$source_dir/tests/lib/windows/check_module_tables.cmake"
step "Dorvel.dll exports the seven functions at ordinals 2 to 8, each inside the code, and imports system DLLs only"
quiet cmake -DGDB=gdb -DOBJDUMP=i686-w64-mingw32-objdump -DMODULE="$prefix/bin/Dorvel.dll" \
    -DWORK_DIR="$work/debug-link" -P "$source_dir/tests/lib/windows/check_debug_link.cmake"
step "Dorvel.dll is stripped; gdb finds the exports' source lines in Dorvel.dll.debug"

# --- building ------------------------------------------------------------------
# Whether the CMake build in DIR linked FILE (its link line, in CMake's
# response files or link script).
linked_with() {
    grep -rqs --include='*.rsp' --include=link.txt -e "$2" "$1/CMakeFiles"
}

# Each program goes into a folder of its own with Dorvel.dll beside it.
place() {
    mkdir -p "$work/$1"
    cp "$prefix/bin/Dorvel.dll" "$work/$1/"
}

place mingw
quiet i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -Wpedantic -Wconversion -Werror \
    -I "$prefix/include" "$hosts/header_host.c" -L "$prefix/lib" -lDorvel -o "$work/mingw/header_host.exe"
step "mingw-w64 host linked by hand with -lDorvel"

# The cross toolchain looks for packages under its own root only: Dorvel_DIR
# names the package.
quiet cmake -S "$hosts" -B "$work/mingw-cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" -DDorvel_DIR="$prefix/lib/cmake/Dorvel"
quiet cmake --build "$work/mingw-cmake"
linked_with "$work/mingw-cmake" "$prefix/lib/libDorvel.dll.a" || fail "the mingw-w64 host was not linked with libDorvel.dll.a"
step "mingw-w64 host built with find_package(Dorvel): links libDorvel.dll.a"

place msvc
quiet llvm-dlltool -m i386 -k -d "$hosts/kernel32.def" -l "$work/kernel32.lib"
quiet clang --target=i686-pc-windows-msvc -ffreestanding -std=c99 -O2 -Wall -Wextra -Wpedantic -Wconversion \
    -Werror -I "$prefix/include" -c "$hosts/header_host.c" -o "$work/msvc/header_host.obj"
quiet lld-link /nologo /entry:HostEntry /subsystem:console /nodefaultlib /out:"$work/msvc/header_host.exe" \
    "$work/msvc/header_host.obj" "$prefix/lib/Dorvel.lib" "$work/kernel32.lib"
step "MSVC-style host (clang, lld-link, no C runtime) linked by hand with Dorvel.lib"

quiet cmake -S "$hosts" -B "$work/msvc-cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$hosts/msvc-style.cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DHOST_LIBRARIES="$work/kernel32.lib"
quiet cmake --build "$work/msvc-cmake"
linked_with "$work/msvc-cmake" "$prefix/lib/Dorvel.lib" || fail "the MSVC-style host was not linked with Dorvel.lib"
step "MSVC-style host built with find_package(Dorvel): links Dorvel.lib"

place example
quiet i686-w64-mingw32-gcc -std=c99 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror \
    -I "$prefix/include" "$example_dir/read_buzzer.c" -L "$prefix/lib" -lDorvel -lws2_32 \
    -o "$work/example/read_buzzer.exe"
quiet cmake -S "$example_dir" -B "$work/example-cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" -DDorvel_DIR="$prefix/lib/cmake/Dorvel" \
    -DCMAKE_C_FLAGS="-Werror"
quiet cmake --build "$work/example-cmake"
[ -f "$work/example-cmake/Dorvel.dll" ] || fail "the example's CMakeLists.txt did not put Dorvel.dll beside it"
step "example built by hand and with its CMakeLists.txt"
mkdir -p "$work/port-host"
quiet i686-w64-mingw32-gcc -std=c99 -O2 -Wall -Wextra -Werror -I "$prefix/include" "$example_dir/port_host.c" \
    -L "$prefix/lib" -lDorvelPort -lDorvel -o "$work/port-host/port_host.exe"
cp "$prefix/bin/Dorvel.dll" "$prefix/bin/DorvelPort.dll" "$work/port-host/"
step "the port library's example host built with libDorvelPort.dll.a and libDorvel.dll.a"
mkdir -p "$work/msvc-port"
quiet clang --target=i686-pc-windows-msvc -ffreestanding -std=c99 -O2 -Wall -Wextra -Wpedantic -Wconversion \
    -Werror -I "$prefix/include" -c "$hosts/port_header_host.c" -o "$work/msvc-port/port_header_host.obj"
quiet lld-link /nologo /entry:HostEntry /subsystem:console /nodefaultlib /out:"$work/msvc-port/port_header_host.exe" \
    "$work/msvc-port/port_header_host.obj" "$prefix/lib/DorvelPort.lib" "$prefix/lib/Dorvel.lib" "$work/kernel32.lib"
cp "$prefix/bin/Dorvel.dll" "$prefix/bin/DorvelPort.dll" "$work/msvc-port/"
step "MSVC-style host of the port library (clang, lld-link, no C runtime) linked with DorvelPort.lib"

# --- running -------------------------------------------------------------------
# One server for every program of the run, started before the prefix is
# made when it is missing.
mkdir -p "$WINEPREFIX"
"$wineserver" -p
server_started=1
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    quiet timeout 300 "$(dirname "$(command -v "$wine")")/wineboot" -i
fi

# expect NAME STATUS STDOUT STDERR PROGRAM ARG...: runs PROGRAM under Wine
# and compares its exit status and both outputs exactly (each line end a
# Windows one, CR LF, or a bare LF from WriteFile).
expect() {
    local name=$1 status=$2 stdout=$3 stderr=$4
    shift 4
    local got=0
    timeout 120 "$wine" "$@" >"$work/out.raw" 2>"$work/err.raw" || got=$?
    sed 's/\r$//' "$work/out.raw" >"$work/out"
    sed 's/\r$//' "$work/err.raw" >"$work/err"
    if [ "$got" -ne "$status" ] || [ "$(cat "$work/out")" != "$stdout" ] || [ "$(cat "$work/err")" != "$stderr" ]; then
        echo "check_sdk: $name: exit $got (expected $status)" >&2
        echo "--- stdout:" >&2
        cat "$work/out" >&2
        echo "--- expected:" >&2
        echo "$stdout" >&2
        echo "--- stderr:" >&2
        cat "$work/err" >&2
        echo "--- expected:" >&2
        echo "$stderr" >&2
        exit 1
    fi
    step "$name"
}

passed="header host: every check passed, dorvel.h $version"
for host in mingw/header_host.exe mingw-cmake/header_host.exe msvc/header_host.exe msvc-cmake/header_host.exe; do
    expect "$host runs: ring, write, read and the argument rules through dorvel.h" 0 "$passed" "" "$work/$host"
done

# In its own folder, where the simulator's lock file stays.
(cd "$work/msvc-port" && expect "the MSVC-style host reads the built-in simulator through DorvelPort.dll" 0 \
    "port header host: $version DORVEL_PORT_ERR_REFUSED 1 3 2 5 1 0 4 10" "" "$work/msvc-port/port_header_host.exe")

usage="usage: read_buzzer tcp://ADDRESS[:PORT][?timeout=MS]
       read_buzzer COMn[?baud=N&timeout=MS]"
example=$work/example/read_buzzer.exe
expect "example without a port: exit 2" 2 "" "read_buzzer: no port given
$usage" "$example"
expect "example with a port it does not know: exit 2" 2 "" "read_buzzer: lpt1: not a port: tcp://ADDRESS[:PORT] or COMn
$usage" "$example" lpt1
expect "example with a bad option: exit 2" 2 "" "read_buzzer: tcp://127.0.0.1:9100?timeout=0: timeout: '0' is not 1 to 600000 ms
$usage" "$example" "tcp://127.0.0.1:9100?timeout=0"
expect "example with a host name: exit 2" 2 "" "read_buzzer: tcp://printer.invalid: 'printer.invalid' is not a numeric address
$usage" "$example" "tcp://printer.invalid"

if [ -z "${SIM:-}" ]; then
    step "no SIM (dorvel-printer-sim): the example was not run against a printer"
    exit 0
fi

# start_sim FILE ARG...: starts the simulator, waits for its first line.
start_sim() {
    local out=$1
    shift
    "$SIM" --quiet "$@" >"$out" 2>"$out.err" &
    sims+=($!)
    local _
    for _ in $(seq 300); do
        [ -s "$out" ] && return 0
        sleep 0.1
    done
    fail "the simulator did not start: $(cat "$out.err")"
}

# slots PORT V0 ... V7: the example's lines for eight values read.
slots() {
    local port=$1 slot
    shift
    for slot in 0 1 2 3 4 5 6 7; do
        echo "$port: slot $slot  setting $((119 + slot))  value $1"
        shift
    done
}

start_sim "$work/tcp" --set 119=7 --set 126=0x20
tcp=tcp://$(sed -n 's/^listening on //p' "$work/tcp")
expect "example reads a printer over TCP" 0 "$(slots "$tcp" 7 3 2 5 1 0 4 32)" "" "$example" "$tcp"
expect "example built with CMake reads it too" 0 "$(slots "$tcp?timeout=500" 7 3 2 5 1 0 4 32)" "" \
    "$work/example-cmake/read_buzzer.exe" "$tcp?timeout=500"
expect "the port library's example host reads it through DorvelPort.dll" 0 "port host: 7 3 2 5 1 0 4 32" "" \
    "$work/port-host/port_host.exe" "$tcp"
expect "the tree's dorvel.exe reads it" 0 "$(slots "$tcp" 7 3 2 5 1 0 4 32)" "" "$prefix/bin/dorvel.exe" get --port "$tcp"
expect "the tree's dorvel-printer-sim.exe runs" 0 "dorvel-printer-sim $version" "" \
    "$prefix/bin/dorvel-printer-sim.exe" --version

start_sim "$work/silent" --fault no-reply --fault-setting 122
silent="tcp://$(sed -n 's/^listening on //p' "$work/silent")?timeout=200"
expect "example against a printer that does not answer for setting 122: exit 1" 1 \
    "$(slots "$silent" 1 3 2 5 1 0 4 10 | sed "s/slot 3  setting 122  value 5/slot 3  setting 122  not read: RESULT_NO_REPLY (-64)/")" \
    "" "$example" "$silent"

# A port nothing listens on: bound by a small holder for the check and never
# listening, so that no other program is handed it meanwhile (a stopped
# printer's port may be another program's by the time Wine has started).
# The holder ends with this script even when the script is killed.
: >"$work/refusing"
python3 -c 'import os, socket, time
parent = os.getppid()
holder = socket.socket()
holder.bind(("127.0.0.1", 0))
print(holder.getsockname()[1], flush=True)
while os.getppid() == parent:
    time.sleep(0.2)' </dev/null >"$work/refusing" 2>&1 &
sims+=($!)
for _ in $(seq 300); do
    [ "$(wc -l <"$work/refusing")" -ge 1 ] && break
    sleep 0.1
done
refusing="tcp://127.0.0.1:$(head -n 1 "$work/refusing")"
[[ $refusing =~ ^tcp://127\.0\.0\.1:[0-9]+$ ]] || fail "no port held for the refused connection: $(cat "$work/refusing")"
expect "example against a closed port: exit 1" 1 "" \
    "read_buzzer: $refusing: cannot connect: connection refused" "$example" "$refusing"

# The same printer as a serial line: the pseudo-terminal as COM9.
start_sim "$work/pty" --pty --set 121=0x1234
ln -sfn "$(sed -n 's/^pty //p' "$work/pty")" "$WINEPREFIX/dosdevices/com9"
expect "example reads a printer on COM9" 0 "$(slots "COM9?baud=19200" 1 3 4660 5 1 0 4 10)" "" \
    "$example" "COM9?baud=19200"
rm -f "$WINEPREFIX/dosdevices/com9"
