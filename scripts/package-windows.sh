#!/usr/bin/env bash
# Builds the SDK archive of Dorvel for 32-bit Windows, dorvel-VERSION-win32.zip,
# into OUT_DIR (default build/packages). One folder, dorvel-VERSION-win32/:
#   bin/      Dorvel.dll (Release, stripped) and Dorvel.dll.debug; the port
#             library DorvelPort.dll, dorvel.exe and dorvel-printer-sim.exe
#             (stripped)
#   include/  dorvel.h, dorvel_version.h, dorvel_port.h
#   lib/      Dorvel.lib and DorvelPort.lib (MSVC), libDorvel.dll.a and
#             libDorvelPort.dll.a (mingw-w64), Dorvel.def, cmake/Dorvel/
#             (find_package(Dorvel))
#   examples/ read_buzzer.c and its CMakeLists.txt; port_host.c, a host on
#             DorvelPort.dll
#   LICENSE, README-windows.txt
# BUILD_DIR (default build/windows-package) is the Release cross build it
# makes, or an existing Release cross build to take the module from. File
# times are the last commit's (or SOURCE_DATE_EPOCH), in a sorted archive.
# Prints the archive's path.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build/windows-package}
out_dir=${OUT_DIR:-$root/build/packages}
jobs=${JOBS:-$(nproc)}

"$root/scripts/install-windows-deps.sh" >&2

if [ -f "$build_dir/CMakeCache.txt" ]; then
    build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
    if [ "$build_type" != "Release" ] || ! grep -q '^CMAKE_TOOLCHAIN_FILE:.*mingw-i686.cmake$' "$build_dir/CMakeCache.txt"; then
        echo "package-windows.sh: $build_dir is not a Release build with cmake/mingw-i686.cmake" >&2
        exit 2
    fi
else
    cmake -S "$root" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DDORVEL_WERROR=ON -DDORVEL_BUILD_TESTS=OFF -DDORVEL_BUILD_TOOLS=ON >&2
fi
cmake --build "$build_dir" -j "$jobs" --target Dorvel DorvelPort dorvel dorvel-printer-sim >&2

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build_dir" --prefix "$stage/tree" >/dev/null
version=$(sed -n 's/^#define DORVEL_VERSION_STRING "\(.*\)"$/\1/p' "$stage/tree/include/dorvel_version.h")
name=dorvel-$version-win32
sdk=$stage/$name

mkdir -p "$sdk/bin" "$sdk/include" "$sdk/lib" "$sdk/examples"
cp "$stage/tree/bin/Dorvel.dll" "$stage/tree/bin/Dorvel.dll.debug" "$sdk/bin/"
for program in DorvelPort.dll dorvel.exe dorvel-printer-sim.exe; do
    i686-w64-mingw32-strip -o "$sdk/bin/$program" "$stage/tree/bin/$program"
done
cp "$stage/tree/include/dorvel.h" "$stage/tree/include/dorvel_version.h" "$stage/tree/include/dorvel_port.h" \
    "$sdk/include/"
cp "$stage/tree/lib/Dorvel.lib" "$stage/tree/lib/libDorvel.dll.a" "$stage/tree/lib/Dorvel.def" \
    "$stage/tree/lib/DorvelPort.lib" "$stage/tree/lib/libDorvelPort.dll.a" "$sdk/lib/"
cp -R "$stage/tree/lib/cmake" "$sdk/lib/"
cp "$root/examples/windows/read_buzzer.c" "$root/examples/windows/CMakeLists.txt" \
    "$root/examples/windows/port_host.c" "$sdk/examples/"
cp "$root/LICENSE" "$sdk/"
# README-windows.txt: the ordinals from Dorvel.def, the imported DLLs from
# the module itself; Windows line ends.
exports=$(awk '$1 ~ /^[A-Za-z_]+@[0-9]+$/ && $2 ~ /^@[0-9]+$/ {
    split($1, name, "@"); printf "%s      %s  %s", (n++ ? "\n" : ""), substr($2, 2), name[1] }' "$root/lib/Dorvel.def")
imports=$(i686-w64-mingw32-objdump -p "$sdk/bin/Dorvel.dll" | sed -n 's/^\tDLL Name: //p' | tr '[:upper:]' '[:lower:]' |
    awk '{ list = list (NR > 1 ? ", " : "") $0 } END { print list }')
awk -v version="$version" -v exports="$exports" -v imports="$imports" '
    /^@EXPORTS@$/ { n = split(exports, lines, "\n"); for (k = 1; k <= n; k++) printf "%s\r\n", lines[k]; next }
    { gsub(/@VERSION@/, version); gsub(/@IMPORTS@/, imports); printf "%s\r\n", $0 }' \
    "$root/docs/README-windows.txt" >"$sdk/README-windows.txt"

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
find "$sdk" -exec touch -h -d "@$epoch" {} +
mkdir -p "$out_dir"
archive=$(cd "$out_dir" && pwd)/$name.zip
rm -f "$archive"
(cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -q "$archive" -@)
echo "$archive"
