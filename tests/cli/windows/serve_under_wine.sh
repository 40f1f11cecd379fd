#!/usr/bin/env bash
# dorvel.exe serve under Wine, asked over loopback by curl from Linux,
# against the Linux simulator over TCP: its address line; no token, 401; a
# foreign Host, 421; the list of printers; a get whose document is the one
# dorvel --json on Linux prints for the same printer; a set, verified, read
# back by dorvel on Linux; and Ctrl-C (Wine's console event for SIGINT)
# stops it, exit 0, with its one line on stderr.
#
#   serve_under_wine.sh LINUX_DORVEL DORVEL_EXE WORK_DIR
#
# Environment: SIM (the Linux dorvel-printer-sim), WINE, WINEPREFIX.
set -euo pipefail
linux=$1
dorvel=$2
work=$3
lib_name=serve_under_wine
# shellcheck source=tests/windows/wine_lib.sh
source "$(dirname "$0")/../../windows/wine_lib.sh"
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap lib_cleanup EXIT
cd "$work"
export DORVEL_CONFIG='' DORVEL_PORT=''
unset DORVEL_LIBRARY

# elapsed_ms is the one field in which two runs of one command may differ.
normalised() { sed -E 's/"elapsed_ms":[0-9.]+/"elapsed_ms":0/g'; }

start_sim "$work/printer"
port="tcp://$(sed -n 's/^listening on //p' "$work/printer")"
# The printer's label, as a path segment of the API.
name=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$port")

# --- the server starts and prints its address ----------------------------------------
# Made before serve starts: the redirection happens in the background job,
# maybe after the wait below has begun.
: >"$work/serve.raw"
timeout 300 "$wine" "$dorvel" serve --listen 127.0.0.1:0 -p "$port" >"$work/serve.raw" 2>"$work/serve.err" </dev/null &
server=$!
background+=("$server")
for _ in $(seq 1200); do
    [ "$(wc -l <"$work/serve.raw")" -ge 1 ] && break
    kill -0 "$server" 2>/dev/null || fail "serve ended before printing its address: $(cat "$work/serve.err")"
    sleep 0.05
done
line=$(head -n 1 "$work/serve.raw" | tr -d '\r')
[[ $line =~ ^http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{32})$ ]] ||
    fail "serve printed no address with a 128-bit token: '$line' $(cat "$work/serve.err")"
http=${BASH_REMATCH[1]}
token=${BASH_REMATCH[2]}
base="http://127.0.0.1:$http"
step "serve prints http://127.0.0.1:PORT/?token=TOKEN"

# ask NAME STATUS BODY CURL_ARGS...: one request by curl; its status and
# body must be as given.
ask() {
    local what=$1 want=$2 body=$3
    shift 3
    local got
    got=$(curl --silent --show-error --max-time 60 --output "$work/body" --write-out '%{http_code}' "$@") ||
        fail "$what: curl failed: $got"
    if [ "$got" != "$want" ] || [ "$(cat "$work/body")" != "$body" ]; then
        {
            echo "$lib_name: $what: status $got (expected $want)"
            echo "--- body:"; cat "$work/body"; echo; echo "--- expected:"; echo "$body"
        } >&2
        exit 1
    fi
    step "$what"
}
bearer="Authorization: Bearer $token"

ask "no token: 401" 401 \
    "dorvel serve: no token: open the address that dorvel serve printed, or send Authorization: Bearer TOKEN" \
    "$base/api/printers"
ask "a foreign Host: 421, even with the token" 421 \
    "dorvel serve: this server answers only for its own address (Host), as the address it printed" \
    -H "Host: printers.example:$http" -H "$bearer" "$base/api/printers"
ask "GET /api/printers with the token as Bearer" 200 \
    "{\"schema\":1,\"printers\":[{\"printer\":null,\"label\":\"$port\",\"port\":\"$port\",\"running\":null,\"percent\":null,\"last\":null,\"values\":{}}]}" \
    -H "$bearer" "$base/api/printers"

# --- get and set: the documents of dorvel --json on Linux ------------------------------
# curl's --data sends the body as a form; the server takes it as JSON.
api() {  # api NAME COMMAND BODY: POST /api/printers/NAME/COMMAND, 200, its body in $work/COMMAND.json
    local got
    got=$(curl --silent --show-error --max-time 60 --output "$work/$2.json" --write-out '%{http_code}' \
        -H "$bearer" -H 'Content-Type: application/json' --data "$3" "$base/api/printers/$1/$2") ||
        fail "POST $2: curl failed: $got"
    [ "$got" = 200 ] || fail "POST $2: status $got: $(cat "$work/$2.json")"
}
same_as_linux() {  # same_as_linux WHAT DOCUMENT ARGS...: DOCUMENT equals dorvel --json -p PORT ARGS on Linux
    local what=$1 document=$2
    shift 2
    run "$linux" --json -p "$port" "$@"
    [ "$status" -eq 0 ] || fail "$what: dorvel on Linux: exit $status: $(cat "$work/err")"
    if [ "$(normalised <"$document")" != "$(normalised <"$work/out")" ]; then
        {
            echo "$lib_name: $what: the server's document differs from dorvel --json's on Linux"
            echo "--- server:"; cat "$document"; echo; echo "--- dorvel --json:"; cat "$work/out"
        } >&2
        exit 1
    fi
    step "$what"
}

api "$name" get ''
same_as_linux "POST get: the document of dorvel --json get" "$work/get.json" get
api "$name" set '{"values": {"2": 513, "7": 0}}'
same_as_linux "POST set: the document of dorvel --json set, verified" "$work/set.json" set 2=513 7=0
grep -qF '"written":[{"slot":2,"setting":121,"value":513,"verified":true,' "$work/set.json" ||
    fail "POST set: not verified: $(cat "$work/set.json")"
expect "the values set are the printer's, read by dorvel on Linux" 0 \
    "$(printf '%s: slot 2  setting 121  value 513\n%s: slot 7  setting 126  value 0' "$port" "$port")" "" \
    "$linux" -p "$port" get 2 7

# --- Ctrl-C stops it ------------------------------------------------------------------
# To the Wine process itself, timeout's child: timeout would pass a signal
# on to it twice (to it and to its process group), and a second Ctrl-C
# ends dorvel at once.
serving=$(pgrep -P "$server") || fail "Ctrl-C: serve is no longer running: $(cat "$work/serve.err")"
kill -INT "$serving"
status=0
wait "$server" || status=$?
[ "$status" -eq 0 ] || fail "Ctrl-C: exit $status, expected 0: $(cat "$work/serve.err")"
stderr=$(tr -d '\r' <"$work/serve.err")
[ "$stderr" = "dorvel: serve: stopped by SIGINT" ] || fail "Ctrl-C: stderr: $stderr"
step "Ctrl-C stops it: exit 0, 'dorvel: serve: stopped by SIGINT'"
