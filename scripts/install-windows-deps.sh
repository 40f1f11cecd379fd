#!/usr/bin/env bash
# Installs what the 32-bit Windows build and its tests need, when missing:
# the mingw-w64 i686 cross compilers (both thread models) and binutils;
# llvm (llvm-dlltool, for Dorvel.lib), clang and lld (lld-link), for a host
# linked in MSVC style; gdb, which checks the module's debug link; zip and
# unzip for the SDK archive; and Wine with its 32-bit part, which needs
# dpkg's i386 architecture. Needs root (or sudo) only when something is
# missing.
set -euo pipefail
# shellcheck source=apt-missing.sh source-path=SCRIPTDIR
. "$(dirname "$0")/apt-missing.sh"

install_missing \
    g++-mingw-w64-i686 g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 \
    mingw-w64-i686-dev binutils-mingw-w64-i686 \
    googletest \
    llvm clang lld gdb zip unzip \
    wine wine32:i386
