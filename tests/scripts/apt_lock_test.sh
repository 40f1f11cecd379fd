#!/usr/bin/env bash
# apt_lock_test.sh ROOT
# apt_get of ROOT/scripts/apt-missing.sh waits while another process holds
# one of apt's locks (dpkg's, which apt-get itself waits for, and the
# package lists', which it does not), and goes on once it is released; held
# past APT_LOCK_TIMEOUT, it fails with apt-get's status and its own message
# last. Against a private dpkg database and package lists (APT_CONFIG), so
# that the machine's own apt is neither locked nor changed, and without
# sudo.
set -euo pipefail
root=$(cd "$1" && pwd)
# shellcheck source=../../scripts/apt-missing.sh source-path=SCRIPTDIR
. "$root/scripts/apt-missing.sh"
sudo() { "$@"; }

work=$(mktemp -d)
holder=""
release() {
    if [ -n "$holder" ]; then
        kill "$holder" 2>/dev/null || true
        wait "$holder" 2>/dev/null || true
    fi
    holder=""
}
trap 'release; rm -rf "$work"' EXIT
mkdir -p "$work/dpkg/updates" "$work/dpkg/info" "$work/lists/partial" "$work/cache/archives/partial" "$work/parts"
touch "$work/dpkg/status" "$work/sources.list"
cat >"$work/apt.conf" <<CONF
Dir::State::status "$work/dpkg/status";
Dir::State::Lists "$work/lists";
Dir::Cache "$work/cache";
Dir::Etc::SourceList "$work/sources.list";
Dir::Etc::SourceParts "$work/parts";
CONF
export APT_CONFIG=$work/apt.conf

failed=0
fail() {
    printf 'apt_lock_test: %s\n' "$*" >&2
    failed=1
}

# hold LOCK SECONDS: takes LOCK as apt and dpkg take theirs (fcntl), keeps
# it SECONDS, and writes $work/released just before it lets go (not beside
# the lock: apt-get update removes what it does not know from the lists).
hold() {
    rm -f "$work/held" "$work/released"
    python3 -c '
import fcntl, sys, time
lock = open(sys.argv[1], "w")
fcntl.lockf(lock, fcntl.LOCK_EX)
open(sys.argv[2] + "/held", "w").close()
time.sleep(float(sys.argv[3]))
open(sys.argv[2] + "/released", "w").close()
' "$1" "$work" "$2" &
    holder=$!
    # A deadline against a hang, not a speed.
    for _ in $(seq 200); do
        [ -e "$work/held" ] && return 0
        sleep 0.05
    done
    fail "the lock $1 was not taken"
}

# Each case: the lock, how long it is held, APT_LOCK_TIMEOUT, apt-get's
# arguments, the exit status and the last line of standard error. Released
# within the bound, the command ends as it would have: purge does not know
# the package, update has nothing to fetch.
name=${0##*/}
gave_up="$name: gave up after 1 s waiting for a lock of apt that another apt or dpkg holds (APT_LOCK_TIMEOUT sets how long to wait)"
while IFS='|' read -r lock seconds bound arguments status expected; do
    hold "$work/$lock" "$seconds"
    actual=0
    # shellcheck disable=SC2086 # the arguments are words
    APT_LOCK_TIMEOUT=$bound apt_get -qq $arguments >"$work/out" 2>"$work/err" || actual=$?
    what="apt-get $arguments with $lock held $seconds s, waiting at most $bound s"
    if [ "$seconds" -lt "$bound" ]; then
        [ -e "$work/released" ] || fail "$what ran before the lock was released: $(cat "$work/err")"
    else
        [ ! -e "$work/released" ] || fail "$what waited for the lock beyond the bound"
    fi
    [ "$actual" -eq "$status" ] || fail "$what: exit $actual, expected $status: $(cat "$work/err")"
    last=$(tail -n 1 "$work/err")
    [ "$last" = "$expected" ] || fail "$what: standard error ends '$last', expected '$expected'"
    release
done <<CASES
dpkg/lock-frontend|2|120|purge -y nowhere-such-package|100|E: Unable to locate package nowhere-such-package
lists/lock|2|120|update|0|
dpkg/lock-frontend|60|1|purge -y nowhere-such-package|100|$gave_up
lists/lock|60|1|update|100|$gave_up
CASES

[ "$failed" -eq 0 ] || exit 1
echo "apt_get waits for apt's locks, and past APT_LOCK_TIMEOUT gives up with a message"
