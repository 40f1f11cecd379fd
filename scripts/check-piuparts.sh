#!/usr/bin/env bash
# check-piuparts.sh DIR
# Debian's own test of the packages that scripts/package.sh made in DIR:
# piuparts installs the five together, with their dependencies, into a clean
# chroot of this machine's release (debootstrap from the mirror of this
# machine's own apt sources), runs adequate on them (any finding fails),
# removes and purges them, and fails on any file left, changed or removed.
# The chroot is made fresh for each run, under a temporary directory that
# is removed at the end; nothing on the machine itself is installed or
# removed. Needs root (or sudo).
set -euo pipefail

dir=$(cd "$1" && pwd)
packages=(libdorvel1 libdorvelport1 libdorvel-dev dorvel-tools python3-dorvel)
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
fail() {
    printf 'check-piuparts: %s\n' "$*" >&2
    exit 1
}
for tool in piuparts adequate debootstrap; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
        fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

debs=()
for package in "${packages[@]}"; do
    deb=("$dir/${package}"_*.deb)
    [ -e "${deb[0]}" ] || fail "no ${package}_*.deb in $dir"
    debs+=("${deb[0]}")
done

# The release, and the first Debian archive of it that apt on this machine
# uses (apt-get reads /etc/apt/sources.list and sources.list.d/ in both of
# their formats): its suite named by code name, or the archive's code name.
# shellcheck source=/dev/null
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || fail "/etc/os-release names no VERSION_CODENAME"
# shellcheck disable=SC2016 # $(FIELD) is apt-get's own placeholder
mirror=$(apt-get indextargets --format '$(TARGET_OF) $(REPO_URI) $(RELEASE) $(CODENAME)' 'Identifier: Packages' |
    awk -v codename="$codename" '$1 == "deb" && ($3 == codename || $4 == codename) { print $2; exit }')
[ -n "$mirror" ] ||
    fail "no deb source of $codename in this machine's apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d/)"

work=$(mktemp -d "${TMPDIR:-/tmp}/check-piuparts.XXXXXX")
cleanup() { $sudo rm -rf --one-file-system "$work"; }
trap cleanup EXIT

printf -- '--- piuparts: %s, %s from %s\n' "${packages[*]}" "$codename" "$mirror"
start=$SECONDS
# --no-upgrade-test: the packages are not in the archive, so there is no
# earlier version to upgrade from.
if ! $sudo piuparts --distribution "$codename" --mirror "$mirror" --tmpdir "$work" --no-upgrade-test \
    --fail-if-inadequate --log-file "$work/piuparts.log" "${debs[@]}" >/dev/null 2>&1; then
    # Its errors, each with the indented lines that follow it.
    awk '/^[0-9.ms]+ ERROR: / { shown = 1; print; next } /^  / && shown { print; next } { shown = 0 }' \
        "$work/piuparts.log" | tail -n 60 >&2
    fail "piuparts failed (its errors are above)"
fi
grep -E 'INFO: PASS' "$work/piuparts.log" | sed 's/^[0-9ms.]* INFO: /piuparts: /'
echo "piuparts: $((SECONDS - start)) s"
