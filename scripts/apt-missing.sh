# shellcheck shell=bash
# Sourced by the install scripts: install_missing PACKAGE... installs with
# apt-get those of the Debian packages that are not installed yet. Needs root
# (or sudo) only when something is missing. A package of another
# architecture (name:i386) gets that architecture added to dpkg first.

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
    export DEBIAN_FRONTEND=noninteractive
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
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
