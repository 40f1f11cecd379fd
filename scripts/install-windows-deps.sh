#!/usr/bin/env bash
# Installs what the 32-bit Windows build and its tests need, when missing:
# the mingw-w64 i686 cross compilers (both thread models) and binutils, and
# Wine with its 32-bit part, which needs dpkg's i386 architecture. Needs root
# (or sudo) only when something is missing.
set -euo pipefail

packages=(
    g++-mingw-w64-i686 g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32
    mingw-w64-i686-dev binutils-mingw-w64-i686
    googletest
    wine wine32:i386
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
