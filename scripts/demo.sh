#!/usr/bin/env bash
# Installs what is missing, builds, and runs the command-line host dorvel
# against its built-in simulated printer: read, write, read again, ring.
# The simulator keeps its values in build/demo/sim-state (start again from
# the factory values by deleting it). Build tree: build/ (override with
# BUILD_DIR).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target dorvel >/dev/null

state="$build/demo/sim-state"
dorvel() {
    echo "\$ dorvel $*"
    "$build/dorvel" --sim-state "$state" "$@"
    echo
}
dorvel get
dorvel set 0=7 3=0x20
dorvel get
dorvel ring 1 3
