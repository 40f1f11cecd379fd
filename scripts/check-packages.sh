#!/usr/bin/env bash
# check-packages.sh DIR
# Checks the Debian packages that scripts/package.sh made in DIR as a user
# of them would: lintian reports no error; "apt-get install ./*.deb"
# installs them with their dependencies; the installed dorvel finds the
# installed library and drives the installed simulator; the manual pages and
# the bash completion are where man and bash-completion look; a small C host
# builds against libdorvel-dev with pkg-config and with find_package; a C
# host of libDorvelPort built with pkg-config reads the installed simulator
# through a tcp:// URI, and the same host built with find_package reads the
# built-in one through sim:FILE; the installed Python package drives the
# installed simulator, and importlib.metadata and pip see its version; the installed Ansible collection drives the installed
# dorvel; and purging leaves none of their files. Needs root (or sudo). Refuses to run
# when one of the packages is installed already, so as not to purge a
# user's own installation. While another apt holds apt's locks, apt-get
# waits for them, at most APT_LOCK_TIMEOUT seconds (default 600).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=apt-missing.sh source-path=SCRIPTDIR
. "$root/scripts/apt-missing.sh"
dir=$(cd "$1" && pwd)
packages=(libdorvel1 libdorvelport1 libdorvel-dev dorvel-tools python3-dorvel)
collection=/usr/share/ansible/collections/ansible_collections/dorvel/printer
step() { printf -- '--- %s\n' "$*"; }
fail() {
    printf 'check-packages: %s\n' "$*" >&2
    exit 1
}

debs=("$dir"/*.deb)
{ [ ${#debs[@]} -eq ${#packages[@]} ] && [ -e "${debs[0]}" ]; } ||
    fail "expected the ${#packages[@]} packages ${packages[*]} in $dir, found: ${debs[*]}"
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
        fail "$package is installed already; purge it first (apt-get purge ${packages[*]})"
    fi
done

step "lintian"
# Errors fail; warnings are shown. The known ones: maintscript-calls-ldconfig
# (CPack's postinst and postrm of libdorvel1 and libdorvelport1 call
# ldconfig, beside the ldconfig trigger).
lintian --fail-on error --display-level '>=warning' "${debs[@]}" 2>&1 | grep -v '^running with root privileges' || true
lintian --fail-on error "${debs[@]}" >/dev/null 2>&1 || fail "lintian reports errors"

step "what each package recommends and suggests"
# What the programs load at run time, which dpkg-shlibdeps cannot see.
while read -r package field expected; do
    actual=$(dpkg-deb -f "$dir/${package}"_*.deb "$field")
    [ "$actual" = "$expected" ] || fail "$package's $field: '$actual', expected '$expected'"
done <<'FIELDS'
libdorvelport1 Suggests libserialport0
dorvel-tools Recommends libserialport0
dorvel-tools Suggests ansible-core
python3-dorvel Recommends dorvel-tools
FIELDS

work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
    step "purge"
    apt_get purge -y -qq "${packages[@]}" >/dev/null
}
trap cleanup EXIT

step "apt-get install ./*.deb"
# apt-get takes a local package by a path that starts with ./ or /.
(cd "$dir" && apt_get install -y -qq --no-install-recommends \
    ./libdorvel1_*.deb ./libdorvelport1_*.deb ./libdorvel-dev_*.deb ./dorvel-tools_*.deb ./python3-dorvel_*.deb) \
    >"$work/apt.log" 2>&1 ||
    fail "apt-get install failed: $(cat "$work/apt.log")"
grep '^Setting up' "$work/apt.log" || true

version=$(dpkg-query -W -f='${Version}' libdorvel1)
library=$(dpkg -L libdorvel1 | grep '/libDorvel\.so\.1$')
[ "$(command -v dorvel)" = /usr/bin/dorvel ] || fail "dorvel is not /usr/bin/dorvel"

step "dorvel --version names the installed library"
expected="dorvel $version
library: $library (the program's ../lib)"
actual=$(dorvel --version)
[ "$actual" = "$expected" ] || fail "dorvel --version says:
$actual
expected:
$expected"

step "the installed dorvel against the installed simulator"
mkfifo "$work/sim-out"
dorvel-printer-sim --quiet >"$work/sim-out" 2>"$work/sim-err" &
sim_pid=$!
exec 3<"$work/sim-out"
read -r -t 10 -u 3 first || fail "dorvel-printer-sim printed nothing in 10 s: $(cat "$work/sim-err")"
[[ $first == "listening on "* ]] || fail "dorvel-printer-sim's first line: $first"
port="tcp://${first#listening on }"
factory=""
values=(1 3 2 5 1 0 4 10)
for slot in 0 1 2 3 4 5 6 7; do
    factory+="$port: slot $slot  setting $((119 + slot))  value ${values[$slot]}"$'\n'
done
actual=$(dorvel --port "$port" get) || fail "dorvel get failed"
[ "$actual" = "${factory%$'\n'}" ] || fail "dorvel get printed:
$actual"
actual=$(dorvel --port "$port" set 0=7 3=0x20) || fail "dorvel set failed"
[ "$actual" = "$port: slot 0  setting 119  value 7  verified
$port: slot 3  setting 122  value 32  verified" ] || fail "dorvel set printed:
$actual"
actual=$(dorvel --port "$port" get 0 3)
[ "$actual" = "$port: slot 0  setting 119  value 7
$port: slot 3  setting 122  value 32" ] || fail "dorvel get 0 3 after set printed:
$actual"
actual=$(dorvel --port "$port" ring 1 3)
[ "$actual" = "$port: ring command sent (first 0x01, second 0x03)" ] || fail "dorvel ring printed: $actual"

step "a C host of libDorvelPort built with pkg-config reads the installed simulator through its URI"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror "$root/tests/install/port_host/port_host.c" \
    $(pkg-config --cflags --libs dorvel-port) -o "$work/pc_port_host"
[ "$(pkg-config --modversion dorvel-port)" = "$version" ] ||
    fail "pkg-config --modversion dorvel-port: $(pkg-config --modversion dorvel-port)"
actual=$("$work/pc_port_host" "$port?timeout=3000") || fail "the port host failed on $port"
[ "$actual" = "port host: 7 3 2 32 1 0 4 10" ] || fail "the port host printed: $actual"
# The same file, whichever of /lib and /usr/lib the loader names it by.
used=$(ldd "$work/pc_port_host" | awk '$1 == "libDorvelPort.so.1" { print $3 }')
{ [ -n "$used" ] && [ "$(readlink -f "$used")" = "$(readlink -f "$(dpkg -L libdorvelport1 | grep '/libDorvelPort\.so\.1$')")" ]; } ||
    fail "the port host does not use the installed libDorvelPort.so.1: $(ldd "$work/pc_port_host")"

step "the installed Ansible collection drives the installed dorvel"
# Where Debian's ansible-core finds it by itself, with a home of its own.
if command -v ansible >/dev/null; then
    mkdir "$work/ansible-home"
    ansible_run() {
        (cd "$work" && env -u ANSIBLE_COLLECTIONS_PATH -u ANSIBLE_CONFIG HOME="$work/ansible-home" \
            ANSIBLE_LOCAL_TEMP="$work/ansible-tmp" ANSIBLE_NOCOLOR=1 ansible localhost -o -i localhost, -c local \
            -e ansible_python_interpreter=/usr/bin/python3 -m dorvel.printer.dorvel_buzzer "$@" 2>"$work/ansible-err")
    }
    # Slots 0 and 3 are 7 and 32 since the set above: nothing to write.
    actual=$(ansible_run -a "{\"port\": \"$port\", \"settings\": {\"0\": 7, \"3\": 32}}") ||
        fail "the module failed: $actual $(cat "$work/ansible-err")"
    [[ $actual == "localhost | SUCCESS => "*'"state": "unchanged"'* ]] || fail "the module answered: $actual"
    actual=$(ansible_run --check -a "{\"port\": \"$port\", \"settings\": {\"0\": 8}}") ||
        fail "the module failed in check mode: $actual $(cat "$work/ansible-err")"
    [[ $actual == "localhost | CHANGED => "*'"state": "would_change"'* ]] ||
        fail "the module answered in check mode: $actual"
    actual=$(dorvel --port "$port" get 0)
    [ "$actual" = "$port: slot 0  setting 119  value 7" ] || fail "check mode wrote: $actual"
    doc=$(cd "$work" && env -u ANSIBLE_COLLECTIONS_PATH -u ANSIBLE_CONFIG HOME="$work/ansible-home" \
        ansible-doc -t module dorvel.printer.dorvel_buzzer 2>&1 | head -1)
    [ "$doc" = "> DORVEL.PRINTER.DORVEL_BUZZER    (/usr/share/ansible/collections/ansible_collections/dorvel/printer/plugins/modules/dorvel_buzzer.py)" ] ||
        fail "ansible-doc says: $doc"
else
    echo "ansible is not installed: the collection is not run"
fi

kill -TERM "$sim_pid"
status=0
wait "$sim_pid" || status=$?
sim_pid=""
exec 3<&-
[ "$status" -eq 0 ] || fail "dorvel-printer-sim exited $status on SIGTERM"

step "manual pages and bash completion"
for page in dorvel dorvel-printer-sim; do
    file=/usr/share/man/man1/$page.1.gz
    if [ ! -e "$file" ] && grep -qs '^path-exclude[= ]*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
        # A minimal system whose dpkg leaves out manual pages: render the
        # page from the package instead.
        echo "dpkg excludes /usr/share/man here: $page(1) is checked from the package"
        dpkg-deb -x "$dir"/dorvel-tools_*.deb "$work/tools"
        file=$work/tools$file
    else
        [ "$(man -w "$page")" = "$file" ] || fail "man does not find $page(1) at $file"
    fi
    MANWIDTH=80 man --warnings -l "$file" 2>"$work/man-err" | grep -q '^EXIT STATUS' ||
        fail "man $page renders no EXIT STATUS"
    [ ! -s "$work/man-err" ] || fail "man $page warns: $(cat "$work/man-err")"
done
# bash-completion loads the completion on demand, by the command's name.
actual=$(bash -c '. /usr/share/bash-completion/bash_completion
    __load_completion dorvel
    complete -p dorvel
    COMP_LINE="dorvel --parity "; COMP_POINT=${#COMP_LINE}; COMP_WORDS=(dorvel --parity ""); COMP_CWORD=2
    _dorvel dorvel "" --parity
    echo "${COMPREPLY[*]}"')
[ "$actual" = "complete -F _dorvel dorvel
none odd even mark space" ] || fail "the installed completion answers:
$actual"

step "a C host built against libdorvel-dev with pkg-config"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror "$root/tests/install/c_host/c_host.c" $(pkg-config --cflags --libs dorvel) \
    -o "$work/pc_host"
actual=$("$work/pc_host")
[ "$actual" = "c host: ok, Dorvel $version" ] || fail "the pkg-config host printed: $actual"
[ "$(pkg-config --modversion dorvel)" = "$version" ] || fail "pkg-config --modversion dorvel: $(pkg-config --modversion dorvel)"

step "a C host built against libdorvel-dev with find_package"
cmake -S "$root/tests/install/c_host" -B "$work/cmake-host" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
actual=$("$work/cmake-host/c_host")
[ "$actual" = "c host: ok, Dorvel $version" ] || fail "the find_package host printed: $actual"

step "a C host of libDorvelPort built with find_package reads the built-in simulator"
cmake -S "$root/tests/install/port_host" -B "$work/port-host" >/dev/null
cmake --build "$work/port-host" >/dev/null
printf '119 9\n' >"$work/sim-state"
actual=$("$work/port-host/port_host" "sim:$work/sim-state")
[ "$actual" = "port host: 9 3 2 5 1 0 4 10" ] || fail "the find_package port host printed: $actual"

step "the installed Python package against the installed simulator"
# Debian's python3, outside the source tree, with nothing pointing at a build.
python_check=$(cd "$work" && env -u PYTHONPATH -u DORVEL_LIBRARY -u DORVEL_PORT_LIBRARY -u DORVEL_PRINTER_SIM \
    /usr/bin/python3 - "$work/python-sim-state" <<'PYTHON'
import sys
import dorvel
from dorvel import _loader, _simulator

print(dorvel.__file__)
print(_loader.load_dorvel().found, _loader.load_port().found, _simulator.find_program())
with dorvel.Simulator(values={0: 5}) as sim:
    with dorvel.open(sim.uri) as printer:
        print(sorted(printer.get().items()))
        printer.set({0: 7, 3: 0x20})
        print(printer.get([0, 3]))
        printer.ring(1, 3)
with dorvel.open("sim:" + sys.argv[1]) as printer:
    printer.set({7: 99})
with dorvel.open("sim:" + sys.argv[1]) as printer:
    print(printer.get([7]))
PYTHON
) || fail "the Python package failed: $python_check"
expected="/usr/lib/python3/dist-packages/dorvel/__init__.py
the system's search the system's search /usr/bin/dorvel-printer-sim
[(0, 5), (1, 3), (2, 2), (3, 5), (4, 1), (5, 0), (6, 4), (7, 10)]
{0: 7, 3: 32}
{7: 99}"
[ "$python_check" = "$expected" ] || fail "the Python package printed:
$python_check
expected:
$expected"
actual=$(cd "$work" && /usr/bin/python3 -m dorvel -p "sim:$work/python-sim-state" get 7)
[ "$actual" = "slot 7  setting 126  value 99" ] || fail "python3 -m dorvel get 7 printed: $actual"
# Its distribution metadata, at the packages' version: importlib.metadata
# and pip see it.
actual=$(cd "$work" && env -u PYTHONPATH /usr/bin/python3 -c 'import importlib.metadata as m; print(m.version("dorvel"))') ||
    fail "importlib.metadata finds no distribution dorvel"
[ "$actual" = "$version" ] || fail "importlib.metadata.version(\"dorvel\"): $actual, expected $version"
[ -f "/usr/lib/python3/dist-packages/dorvel-$version.dist-info/METADATA" ] ||
    fail "python3-dorvel has no /usr/lib/python3/dist-packages/dorvel-$version.dist-info/METADATA"
listed=$(cd "$work" && env -u PYTHONPATH /usr/bin/python3 -m pip list --format=freeze 2>/dev/null) ||
    fail "pip list failed"
grep -qx "dorvel==$version" <<<"$listed" || fail "pip list does not list dorvel==$version: $listed"
ls /usr/lib/python3/dist-packages/dorvel/__pycache__/__init__.*.pyc >/dev/null 2>&1 ||
    fail "python3-dorvel was not byte-compiled at install"
ls "$collection"/plugins/modules/__pycache__/dorvel_buzzer.*.pyc >/dev/null 2>&1 ||
    fail "the Ansible collection's module was not byte-compiled at install"

step "purge leaves no file"
trap - EXIT
cleanup
files=$(for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done | awk '$1 !~ /^d/ { print substr($6, 2) }')
for file in $files; do
    { [ ! -e "$file" ] && [ ! -L "$file" ]; } || fail "$file is left after the purge"
done
for left in /usr/lib/python3/dist-packages/dorvel /usr/lib/python3/dist-packages/dorvel-*.dist-info "$collection"; do
    [ ! -e "$left" ] || fail "$left is left after the purge: $(find "$left")"
done
echo "packages: all checks passed"
