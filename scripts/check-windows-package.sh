#!/usr/bin/env bash
# Checks the SDK archive that scripts/package-windows.sh built: unpacks it
# into WORK_DIR (default build/windows-package-check), requires exactly the
# files it should hold, then uses the unpacked tree as a Windows developer
# would (tests/lib/windows/check_sdk.sh): the test hosts linked with
# libDorvel.dll.a and with Dorvel.lib, by hand and with find_package, and the
# example built from examples/ and run under Wine against the Linux
# dorvel-printer-sim (SIM, default the one on the PATH) over TCP on loopback
# and over a pseudo-terminal. WINEPREFIX may name a prefix to reuse.
#
#   check-windows-package.sh build/packages/dorvel-VERSION-win32.zip
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
archive=${1:?usage: check-windows-package.sh ARCHIVE}
work=${WORK_DIR:-$root/build/windows-package-check}
SIM=${SIM:-$(command -v dorvel-printer-sim || true)}
if [ -z "$SIM" ] || [ ! -x "$SIM" ]; then
    echo "check-windows-package.sh: needs the Linux dorvel-printer-sim: set SIM=PATH" >&2
    exit 2
fi
export SIM

"$root/scripts/install-windows-deps.sh" >&2

name=$(basename "$archive" .zip)
rm -rf "$work"
mkdir -p "$work"
unzip -q "$archive" -d "$work/unpacked"

expected="$name/
$name/LICENSE
$name/README-windows.txt
$name/bin/
$name/bin/Dorvel.dll
$name/bin/Dorvel.dll.debug
$name/bin/DorvelPort.dll
$name/bin/dorvel-printer-sim.exe
$name/bin/dorvel.exe
$name/examples/
$name/examples/CMakeLists.txt
$name/examples/port_host.c
$name/examples/read_buzzer.c
$name/include/
$name/include/dorvel.h
$name/include/dorvel_port.h
$name/include/dorvel_version.h
$name/lib/
$name/lib/Dorvel.def
$name/lib/Dorvel.lib
$name/lib/DorvelPort.lib
$name/lib/cmake/
$name/lib/cmake/Dorvel/
$name/lib/cmake/Dorvel/DorvelConfig.cmake
$name/lib/cmake/Dorvel/DorvelConfigVersion.cmake
$name/lib/cmake/Dorvel/DorvelImportLibrary.cmake
$name/lib/cmake/Dorvel/DorvelTargets-release.cmake
$name/lib/cmake/Dorvel/DorvelTargets.cmake
$name/lib/libDorvel.dll.a
$name/lib/libDorvelPort.dll.a"
listed=$(unzip -Z1 "$archive")
if [ "$listed" != "$expected" ]; then
    echo "check-windows-package.sh: $archive holds:" >&2
    echo "$listed" >&2
    echo "expected:" >&2
    echo "$expected" >&2
    exit 1
fi
if grep -q '@[A-Z]*@' "$work/unpacked/$name/README-windows.txt"; then
    echo "check-windows-package.sh: README-windows.txt has a placeholder left" >&2
    exit 1
fi
echo "check-windows-package.sh: $name.zip holds the SDK's files"

"$root/tests/lib/windows/check_sdk.sh" "$work/unpacked/$name" "$work/check"
echo "check-windows-package.sh: $name.zip works"
