#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Needs root (or sudo) only when something is missing.
set -euo pipefail
. "$(dirname "$0")/apt-missing.sh"

install_missing \
    cmake make g++ gcc pkg-config binutils \
    googletest libgtest-dev libgmock-dev \
    clang libclang-rt-14-dev libbenchmark-dev \
    libcli11-dev \
    libserialport-dev \
    time
