#!/usr/bin/env bash
# completion_test.sh COMPLETION DORVEL
# Sources the bash completion COMPLETION and asks it, as readline would, for
# the completions of command lines of the program DORVEL (its options come
# from DORVEL's own --help). Devices come from a fake /dev.
set -uo pipefail
completion=$1
program=$2
failures=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/dev/usb" "$work/files"
touch "$work/files/kitchen.json" "$work/files/counter.json" "$work/dev/ttyS0" "$work/dev/ttyUSB0" "$work/dev/ttyUSB1" "$work/dev/ttyACM0" "$work/dev/usb/lp0" \
    "$work/dev/null" "$work/dev/sda" "$work/files/state-a" "$work/files/state-b" "$work/files/libDorvel.so.1"
export _DORVEL_DEV_DIR=$work/dev
dev=$work/dev

# shellcheck source=/dev/null
. "$completion"

# What the completion offers for LINE (the cursor at its end), sorted, one
# line.
complete_line() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"$COMP_LINE"
    COMP_CWORD=${#COMP_WORDS[@]}
    [[ $COMP_LINE == *' ' ]] || COMP_CWORD=$((COMP_CWORD - 1))
    COMPREPLY=()
    _dorvel dorvel "${COMP_WORDS[COMP_CWORD]:-}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
    local line=$1 expected=$2 actual
    actual=$(complete_line "$line")
    if [ "$actual" != "$expected" ]; then
        printf 'FAIL: "%s"\n  expected: %s\n  actual:   %s\n' "$line" "$expected" "$actual" >&2
        failures=$((failures + 1))
    fi
}

# Includes: each word of expected is among the offers.
expect_includes() {
    local line=$1 actual word
    shift
    actual=" $(complete_line "$line") "
    for word in "$@"; do
        if [[ $actual != *" $word "* ]]; then
            printf 'FAIL: "%s" does not offer %s\n  offers:%s\n' "$line" "$word" "$actual" >&2
            failures=$((failures + 1))
        fi
    done
}

# Registered for the command name.
if [[ $(complete -p dorvel 2>&1) != "complete -F _dorvel dorvel" ]]; then
    echo "FAIL: complete -p dorvel: $(complete -p dorvel 2>&1)" >&2
    failures=$((failures + 1))
fi

p=$program
# Subcommands, and options once a dash is typed.
expect "$p " "apply get ports ring serve set status"
expect "$p g" "get"
expect "$p --pa" "--parity"
expect "$p --sim-f" "--sim-fault --sim-fault-setting"
expect "$p --js" "--json"
expect "$p --port sim -p sim:x r" "ring"

# Every option of --help is offered after a lone dash.
help_options=$("$program" --help | awk '/^[A-Za-z].*:$/ { part = $0; next }
    part == "Options:" && /^  +-/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }' |
    LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
expect "$p -" "$help_options"

# Option values: sets and small ranges from --help, baud rates, files.
expect "$p --parity " "even mark none odd space"
expect "$p --parity=e" "even"
expect "$p --flow " "dtrdsr none rtscts xonxoff"
expect "$p --stop-bits " "1 2"
expect "$p --data-bits " "5 6 7 8"
expect "$p --progress a" "always auto"
expect_includes "$p --sim-fault " no-reply other-setting garbled busy
expect_includes "$p --baud 1" 115200 19200
expect "$p --timeout " ""
expect "$p --sim-state $work/files/st" "$work/files/state-a $work/files/state-b"
expect "$p --library $work/files/lib" "$work/files/libDorvel.so.1"
# "--library=PATH": readline replaces only what follows "=".
expect "$p --library=$work/files/lib" "$work/files/libDorvel.so.1"

# Ports: the forms and the serial and USB devices present, not other
# devices.
expect "$p --port " "$dev/ttyACM0 $dev/ttyS0 $dev/ttyUSB0 $dev/ttyUSB1 $dev/usb/lp0 serial: sim sim: tcp:// usblp:"
expect "$p -p $dev/ttyU" "$dev/ttyUSB0 $dev/ttyUSB1"
expect "$p -p $dev/u" "$dev/usb/lp0"
expect "$p --port t" "tcp://"
# After "serial:" and "sim:", readline replaces what follows the colon.
expect "$p --port serial:$dev/ttyA" "$dev/ttyACM0"
expect "$p --port usblp:$dev/usb/" "$dev/usb/lp0"
expect "$p --port sim:$work/files/state-" "$work/files/state-a $work/files/state-b"

# Printers: the names of the configuration file that dorvel would read
# (--config, else DORVEL_CONFIG, else XDG_CONFIG_HOME, else HOME); nothing
# from a file that is not regular.
mkdir -p "$work/xdg/dorvel" "$work/home/.config/dorvel"
printf '%s\n' 'default = "kitchen"' '[printer.kitchen]' 'port = "sim"' ' [ printer."till.2" ]' 'port = "sim"' \
    '# [printer.old]' '[printer.counter]' 'baud = 19200' >"$work/xdg/dorvel/config.toml"
printf '%s\n' '[printer.home-only]' >"$work/home/.config/dorvel/config.toml"
printf '%s\n' '[printer.other]' >"$work/files/other.toml"
mkfifo "$work/files/fifo.toml"
saved_home=$HOME
export HOME=$work/home XDG_CONFIG_HOME=$work/xdg
unset DORVEL_CONFIG
expect "$p -P " "counter kitchen till.2"
expect "$p --printer k" "kitchen"
expect "$p --printer=c" "counter"
expect "$p --config $work/files/other.toml -P " "other"
expect "$p --config=$work/files/other.toml -P " "other"
expect "$p --config $work/files/fifo.toml -P " ""
expect "$p --config $work/files/oth" "$work/files/other.toml"
DORVEL_CONFIG=$work/files/other.toml expect "$p -P " "other"
XDG_CONFIG_HOME=relative expect "$p -P " "home-only"
HOME=$work/nowhere XDG_CONFIG_HOME='' XDG_CONFIG_DIRS=$work/nowhere expect "$p -P " ""
# The system's file, in the first folder of XDG_CONFIG_DIRS that has one,
# when the user has none; the user's replaces it.
mkdir -p "$work/etc-xdg/dorvel"
printf '%s\n' '[printer.shared]' >"$work/etc-xdg/dorvel/config.toml"
HOME=$work/nowhere XDG_CONFIG_HOME='' XDG_CONFIG_DIRS="relative:$work/nowhere:$work/etc-xdg" \
    expect "$p -P " "shared"
XDG_CONFIG_DIRS=$work/etc-xdg expect "$p -P " "counter kitchen till.2"
export HOME=$saved_home
unset XDG_CONFIG_HOME

# Slots: those not named yet; set offers "N=".
expect "$p get " "0 1 2 3 4 5 6 7"
expect "$p --port sim get 0 3 " "1 2 4 5 6 7"
expect "$p -p $dev/ttyS0 --baud 19200 get 7 " "0 1 2 3 4 5 6"
expect "$p set " "0= 1= 2= 3= 4= 5= 6= 7="
expect "$p set 0=5 2=0x10 " "1= 3= 4= 5= 6= 7="
expect "$p set 3=" ""
expect "$p ring " ""
expect "$p status " ""
expect "$p -p $dev/ttyS0 po" "ports"
# apply: the profile is a file, one only; the subcommand's own option.
expect "$p apply $work/files/k" "$work/files/kitchen.json"
expect "$p -p sim apply --dry-run $work/files/c" "$work/files/counter.json"
expect "$p apply $work/files/kitchen.json " ""
expect "$p apply --dr" "--dry-run"
expect "$p set --no" "--no-verify"
expect "$p ring --no" "--no-check"
# Options after the subcommand too.
expect "$p get 2 --js" "--json"

# A program whose --help gives nothing: no options, no error.
expect "/nonexistent/dorvel --" ""

if [ "$failures" -ne 0 ]; then
    echo "$failures completion case(s) failed" >&2
    exit 1
fi
echo "all completion cases passed"
