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
# The first run says on stderr that the printer is the built-in simulated
# one and where its values are kept; the later ones leave that notice out
# (-q: errors only), so that it is said once.
quiet=()
dorvel() {
    echo "\$ dorvel $*"
    "$build/dorvel" "${quiet[@]}" --sim-state "$state" "$@"
    quiet=(-q)
    echo
}
dorvel get
dorvel set 0=7 3=0x20
dorvel get
dorvel ring 1 3
