#!/usr/bin/env bash
# check_man_page.sh PROGRAM PAGE
# The manual page PAGE of PROGRAM renders with no warning (mandoc's lint at
# its strictest level, groff with all warnings, and man -l), and its OPTIONS
# section names every option, and its COMMANDS section every subcommand,
# that "PROGRAM --help" lists. The lists come from the real --help, so an
# option added to the program without its entry in the page fails here.
set -euo pipefail
program=$1
page=$2
name=$(basename "$page")
failed=0
fail() {
    printf '%s: %s\n' "$name" "$*" >&2
    failed=1
}

for tool in mandoc groff man; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

if ! lint=$(mandoc -T lint -W style "$page" 2>&1) || [ -n "$lint" ]; then
    fail "mandoc -T lint:"$'\n'"$lint"
fi
if ! warnings=$(groff -ww -z -man "$page" 2>&1) || [ -n "$warnings" ]; then
    fail "groff -ww:"$'\n'"$warnings"
fi
if ! warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || [ -n "$warnings" ]; then
    fail "man -l:"$'\n'"$warnings"
fi

# The page as text: overstrikes removed, so that "--port" is plain.
text=$(MANWIDTH=200 mandoc -T ascii "$page" | sed 's/.\x08//g')
# A section of the rendered page: from its heading to the next unindented
# line.
section() {
    printf '%s\n' "$text" | awk -v heading="$1" '
        /^[^ \t]/ { inside = ($0 == heading); next }
        inside { print }'
}
options_text=$(section OPTIONS)
commands_text=$(section COMMANDS)
[ -n "$options_text" ] || fail "no OPTIONS section"

help=$("$program" --help)
# Option lines of --help: "  -p,--port PORT ...  description"; the first
# field, split at commas.
options=$(printf '%s\n' "$help" | awk '
    /^[A-Za-z].*:$/ { part = $0; next }
    part == "Options:" && /^  +-/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }')
subcommands=$(printf '%s\n' "$help" | awk '
    /^[A-Za-z].*:$/ { part = $0; next }
    part == "Subcommands:" && /^  +[a-z]/ { print $1 }')
[ -n "$options" ] || fail "found no options in $program --help"

# Whole words only: --sim-fault is not found in --sim-fault-setting.
has_word() {
    grep -Eq -- "(^|[^A-Za-z0-9-])$2([^A-Za-z0-9-]|\$)" <<<"$1"
}
count=0
for option in $options; do
    count=$((count + 1))
    has_word "$options_text" "$option" || fail "option $option of --help is not in the OPTIONS section"
done
for subcommand in $subcommands; do
    count=$((count + 1))
    has_word "$commands_text" "$subcommand" || fail "subcommand $subcommand of --help is not in the COMMANDS section"
done
if [ "$failed" -ne 0 ]; then
    exit 1
fi
echo "$name: renders with no warning; names all $count options and subcommands of --help"
