# shellcheck shell=bash
# Sourced by the install scripts and check-packages.sh: install_missing
# PACKAGE... installs with apt-get those of the Debian packages that are not
# installed yet. Needs root (or sudo) only when something is missing. A
# package of another architecture (name:i386) gets that architecture added
# to dpkg first. apt_get runs apt-get, waiting for another apt's locks.

# apt_get ARGUMENT...: apt-get ARGUMENT..., as root (through sudo
# otherwise), asking nothing. While another apt or dpkg holds one of apt's
# locks (dpkg's, the package lists', the download cache's), it waits, at
# most APT_LOCK_TIMEOUT seconds (default 600) in all; then it fails with
# apt-get's status and a message that says so.
apt_get() {
    local sudo="" bound=${APT_LOCK_TIMEOUT:-600} start=$SECONDS err status left
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    err=$(mktemp)
    while :; do
        status=0
        left=$((bound - (SECONDS - start)))
        if [ "$left" -lt 0 ]; then
            left=0
        fi
        # apt-get waits for dpkg's lock itself, not for the others: those
        # are tried again every 2 s.
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$left" "$@" 2>"$err" || status=$?
        if [ "$status" -eq 0 ] || ! grep -Eq 'Could not get lock|Unable to acquire the dpkg frontend lock' "$err"; then
            break
        fi
        if [ $((SECONDS - start)) -ge "$bound" ]; then
            printf '%s: gave up after %s s waiting for a lock of apt that another apt or dpkg holds (APT_LOCK_TIMEOUT sets how long to wait)\n' \
                "${0##*/}" "$bound" >>"$err"
            break
        fi
        sleep 2
    done
    cat "$err" >&2
    rm -f "$err"
    return "$status"
}

install_missing() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi

    echo "installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    for package in "${missing[@]}"; do
        case "$package" in
        *:*)
            local arch=${package##*:}
            if [ "$arch" != "$(dpkg --print-architecture)" ] &&
                ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
                $sudo dpkg --add-architecture "$arch"
            fi
            ;;
        esac
    done
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends "${missing[@]}"
}
