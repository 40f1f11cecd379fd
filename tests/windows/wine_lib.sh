# shellcheck shell=bash
# What the Wine tests of the host side share (sourced by bash): running a
# Windows program under Wine and comparing its exit status, stdout and
# stderr (line ends made Unix) with what is expected, the Linux simulator
# started in the background, and a loopback port held bound and never
# listening, for a refused connection. The caller sets work (a scratch
# folder) and SIM (the Linux dorvel-printer-sim); WINE defaults to wine.
# shellcheck disable=SC2154  # work and SIM are the caller's
wine=${WINE:-wine}
lib_name=${lib_name:-wine-test}
background=()

lib_cleanup() {
    local pid
    for pid in "${background[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

fail() {
    echo "$lib_name: $*" >&2
    exit 1
}
step() { echo "$lib_name: $*"; }

# run PROGRAM ARGS...: the program under Wine (a .exe) or as it is, its
# outputs in $work/out and $work/err without carriage returns, its status
# in $status. Bounded against a hang. A Linux program finds no
# configuration file or state of the machine's or the user's (its XDG
# folders are empty ones of the test's own).
run() {
    status=0
    case $1 in
    *.exe) timeout 120 "$wine" "$@" >"$work/out.raw" 2>"$work/err.raw" </dev/null || status=$? ;;
    *)
        mkdir -p "$work/xdg/config" "$work/xdg/dirs" "$work/xdg/state"
        timeout 120 env XDG_CONFIG_HOME="$work/xdg/config" XDG_CONFIG_DIRS="$work/xdg/dirs" \
            XDG_STATE_HOME="$work/xdg/state" "$@" >"$work/out.raw" 2>"$work/err.raw" </dev/null || status=$?
        ;;
    esac
    sed 's/\r$//' "$work/out.raw" >"$work/out"
    sed 's/\r$//' "$work/err.raw" >"$work/err"
}

# expect NAME STATUS STDOUT STDERR PROGRAM ARGS...
expect() {
    local name=$1 want=$2 stdout=$3 stderr=$4
    shift 4
    run "$@"
    if [ "$status" -ne "$want" ] || [ "$(cat "$work/out")" != "$stdout" ] || [ "$(cat "$work/err")" != "$stderr" ]; then
        {
            echo "$lib_name: $name: exit $status (expected $want)"
            echo "--- stdout:"; cat "$work/out"; echo "--- expected:"; echo "$stdout"
            echo "--- stderr:"; cat "$work/err"; echo "--- expected:"; echo "$stderr"
        } >&2
        exit 1
    fi
    step "$name"
}

# start_sim OUT ARGS...: the Linux simulator in the background; OUT gets
# its "listening on" or "pty" lines.
start_sim() {
    local out=$1
    shift
    "$SIM" --quiet "$@" >"$out" 2>"$out.err" &
    background+=($!)
    local _
    for _ in $(seq 300); do
        [ -s "$out" ] && return 0
        sleep 0.1
    done
    fail "the simulator did not start: $(cat "$out.err")"
}

# refusing_port: sets refused to tcp://127.0.0.1:PORT, a port held bound by
# a small holder and never listening, so that no other program is handed
# it. The holder ends with the test script, even when the script is killed.
refusing_port() {
    local file=$work/refusing.$RANDOM
    : >"$file"
    python3 -c 'import os, socket, time
parent = os.getppid()
holder = socket.socket()
holder.bind(("127.0.0.1", 0))
print(holder.getsockname()[1], flush=True)
while os.getppid() == parent:
    time.sleep(0.2)' </dev/null >"$file" 2>&1 &
    background+=($!)
    local _
    for _ in $(seq 300); do
        [ "$(wc -l <"$file")" -ge 1 ] && break
        sleep 0.1
    done
    [[ $(head -n 1 "$file") =~ ^[0-9]+$ ]] || fail "no port held for a refused connection: $(cat "$file")"
    # shellcheck disable=SC2034  # for the caller
    refused="tcp://127.0.0.1:$(head -n 1 "$file")"
}
