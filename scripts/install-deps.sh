#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing:
# compilers and libraries; doxygen for the docs target; mandoc, groff and man
# for the manual pages' checks; dpkg-dev (dpkg-shlibdeps), file, lintian and
# bash-completion to build and check the Debian packages; python3, pytest
# setuptools, wheel and pip for the Python package, its tests and its
# install, and venv (ensurepip) for the test of an offline install that
# lacks them;
# ansible-core for the Ansible collection's playbook tests; python3-mypy for
# the Python package's types and shellcheck for the shell scripts;
# piuparts and adequate, which install, remove and purge the Debian packages
# in a clean system; Boost (Beast, header-only) for dorvel serve's HTTP, and
# Chromium with its driver and Selenium for the test of its page in a
# browser, and eslint for the page's JavaScript; curl for the benchmark of
# serve.
# Needs root (or sudo) only when something is missing.
set -euo pipefail
# shellcheck source=apt-missing.sh source-path=SCRIPTDIR
. "$(dirname "$0")/apt-missing.sh"

install_missing \
    cmake make g++ gcc pkg-config binutils \
    googletest libgtest-dev libgmock-dev \
    clang libclang-rt-14-dev libbenchmark-dev \
    libcli11-dev nlohmann-json3-dev libtomlplusplus-dev libboost1.81-dev \
    libserialport-dev \
    doxygen \
    mandoc groff-base man-db \
    dpkg-dev file lintian bash-completion \
    time \
    python3 python3-pytest python3-setuptools python3-pip python3-wheel python3-venv \
    ansible-core \
    python3-mypy shellcheck \
    piuparts adequate \
    chromium chromium-driver python3-selenium eslint curl
