#!/usr/bin/env bash
# Builds the Debian packages libdorvel1, libdorvelport1, libdorvel-dev,
# dorvel-tools and python3-dorvel with CPack, into BUILD_DIR/packages
# (BUILD_DIR: the first argument, default build/package). Compiler and linker
# flags are Debian's own (dpkg-buildflags, all hardening on); binaries are
# stripped; dependencies on other packages come from dpkg-shlibdeps. Prints
# the packages' paths.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build/package}
jobs=${JOBS:-$(nproc)}

"$root/scripts/install-deps.sh" >&2

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)

rm -rf "$build_dir/packages"
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DDORVEL_BUILD_TESTS=OFF -DDORVEL_DEBIAN_PACKAGES=ON \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >&2
cmake --build "$build_dir" -j "$jobs" >&2
(cd "$build_dir" && cpack -G DEB >&2)
ls "$build_dir"/packages/*.deb
