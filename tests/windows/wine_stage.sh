#!/usr/bin/env bash
# The Wine side of the Windows build's tests, for the whole of a ctest run:
#
#   wine_stage.sh start STAGE_DIR   the prefix made, its server kept running
#                                   (wineserver -p) so that each program
#                                   starts warm; with SIM, Linux simulators
#                                   on pseudo-terminals linked as COM5 and
#                                   COM6, the second one not answering for
#                                   setting 122 (STAGE_DIR/com5 and com6
#                                   name the terminals)
#   wine_stage.sh stop STAGE_DIR    the server stopped first, then the
#                                   simulators, whose terminals must not
#                                   close under the server
#
# Environment: WINEPREFIX and the other Wine variables, SIM (optional).
set -euo pipefail
action=$1
stage=$2
wine=${WINE:-wine}
bin=$(dirname "$(command -v "$wine")")
wineserver=$bin/wineserver
wineboot=$bin/wineboot

case $action in
start)
    rm -rf "$stage"
    mkdir -p "$stage"
    # The server and the programs that the prefix keeps running with it
    # (services, device drivers) get none of this script's outputs, which
    # the test runner would otherwise wait on until they ended.
    if [ -n "${SIM:-}" ]; then
        # The terminals' simulators, on their own and with no output of the
        # test's own left open, outlive this script until stop: COM5 a
        # printer that answers, COM6 one that does not answer for setting
        # 122. Wine's device manager lists (QueryDosDevice, SERIALCOMM) the
        # ports it finds at its start, as Windows lists those present at
        # boot: each is named in Wine's registry of ports, from which the
        # manager makes its device and link, before the server starts.
        for port in com5 com6; do
            faults=()
            [ "$port" = com6 ] && faults=(--fault no-reply --fault-setting 122)
            setsid "$SIM" --quiet --pty "${faults[@]}" </dev/null >"$stage/$port.pty" 2>"$stage/$port.err" &
            echo $! >>"$stage/pty.pid"
            for _ in $(seq 300); do
                [ -s "$stage/$port.pty" ] && break
                sleep 0.1
            done
            terminal=$(sed -n 's/^pty //p' "$stage/$port.pty")
            [ -n "$terminal" ] || { echo "wine_stage: no pseudo-terminal: $(cat "$stage/$port.err")" >&2; exit 1; }
            "$wine" reg add 'HKLM\Software\Wine\Ports' /v "${port^^}" /d "$terminal" /f </dev/null \
                >"$stage/reg.log" 2>&1 || { cat "$stage/reg.log" >&2; exit 1; }
            ln -sfn "$terminal" "$WINEPREFIX/dosdevices/$port"
            echo "$terminal" >"$stage/$port"
        done
        "$wineserver" -k 2>/dev/null || true
        "$wineserver" -w 2>/dev/null || true
    fi
    "$wineserver" -p </dev/null >"$stage/wineserver.log" 2>&1
    "$wineboot" -i </dev/null >>"$stage/wineboot.log" 2>&1 || { cat "$stage/wineboot.log" >&2; exit 1; }
    ;;
stop)
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    if [ -f "$stage/pty.pid" ]; then
        while read -r pid; do
            kill "$pid" 2>/dev/null || true
        done <"$stage/pty.pid"
        rm -f "$stage/pty.pid" "$WINEPREFIX/dosdevices/com5" "$WINEPREFIX/dosdevices/com6"
        # The ports' names stay in the registry until the next start names
        # the next terminals; Wine drops a port whose device is gone.
    fi
    ;;
*)
    echo "usage: wine_stage.sh start|stop STAGE_DIR" >&2
    exit 2
    ;;
esac
