#!/usr/bin/env bash
# The Wine side of the Windows build's tests, for the whole of a ctest run:
#
#   wine_stage.sh start STAGE_DIR   the prefix made, its server kept running
#                                   (wineserver -p) so that each program
#                                   starts warm; with SIM, a Linux simulator
#                                   on a pseudo-terminal linked as COM5
#                                   (STAGE_DIR/com5 names the terminal)
#   wine_stage.sh stop STAGE_DIR    the server stopped first, then the
#                                   simulator, whose terminal must not close
#                                   under the server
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
        # The terminal's simulator, on its own and with no output of the
        # test's own left open, outlives this script until stop. COM5 is
        # linked before the server starts: Wine's device manager lists
        # (QueryDosDevice, SERIALCOMM) the ports it finds at its start, as
        # Windows those present at boot.
        setsid "$SIM" --quiet --pty </dev/null >"$stage/pty" 2>"$stage/pty.err" &
        echo $! >"$stage/pty.pid"
        for _ in $(seq 300); do
            [ -s "$stage/pty" ] && break
            sleep 0.1
        done
        terminal=$(sed -n 's/^pty //p' "$stage/pty")
        [ -n "$terminal" ] || { echo "wine_stage: no pseudo-terminal: $(cat "$stage/pty.err")" >&2; exit 1; }
        # Named in the registry's ports too, from which Wine's device manager
        # makes its device (and keeps the link) when it starts.
        "$wine" reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$terminal" /f </dev/null \
            >"$stage/reg.log" 2>&1 || { cat "$stage/reg.log" >&2; exit 1; }
        "$wineserver" -k 2>/dev/null || true
        "$wineserver" -w 2>/dev/null || true
        ln -sfn "$terminal" "$WINEPREFIX/dosdevices/com5"
        echo "$terminal" >"$stage/com5"
    fi
    "$wineserver" -p </dev/null >"$stage/wineserver.log" 2>&1
    "$wineboot" -i </dev/null >>"$stage/wineboot.log" 2>&1 || { cat "$stage/wineboot.log" >&2; exit 1; }
    ;;
stop)
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    if [ -f "$stage/pty.pid" ]; then
        kill "$(cat "$stage/pty.pid")" 2>/dev/null || true
        rm -f "$stage/pty.pid" "$WINEPREFIX/dosdevices/com5"
        # The port's name stays in the registry until the next start names
        # the next terminal; Wine drops a port whose device is gone.
    fi
    ;;
*)
    echo "usage: wine_stage.sh start|stop STAGE_DIR" >&2
    exit 2
    ;;
esac
