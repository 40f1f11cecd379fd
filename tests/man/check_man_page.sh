#!/usr/bin/env bash
# check_man_page.sh PROGRAM PAGE
# The manual page PAGE of PROGRAM renders with no warning (mandoc's lint at
# its strictest level, groff with all warnings, and man -l), and its OPTIONS
# section names every option, and its COMMANDS section every subcommand,
# that "PROGRAM --help" lists, each subcommand as an entry of its own at the
# section's top level, and each option's entry its range, words and default
# as --help states them. The lists come from the real --help, so an option
# added to the program without its entry in the page, or a range changed in
# the program's table without the page, fails here.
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
# Each subcommand is an entry of its own at the top level of COMMANDS, as
# both mandoc and man -l render it: the lines at the section's least
# indentation start with the subcommands and nothing else (an entry left
# inside the one before, by an .RS never closed, is indented further).
entries() {
    printf '%s\n' "$1" | awk '
        /^[^ \t]/ { inside = ($0 == "COMMANDS"); next }
        inside && NF { match($0, /^ */); if (least == "" || RLENGTH < least) least = RLENGTH; line[++n] = $0 }
        END { for (i = 1; i <= n; i++) { match(line[i], /^ */); if (RLENGTH == least) { split(line[i], w, " "); print w[1] } } }' |
        sort
}
if [ -n "$subcommands" ]; then
    wanted=$(printf '%s\n' "$subcommands" | sort)
    man_text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | sed 's/.\x08//g')
    for renderer in mandoc man; do
        if [ "$renderer" = mandoc ]; then rendered=$text; else rendered=$man_text; fi
        found=$(entries "$rendered")
        [ "$found" = "$wanted" ] ||
            fail "the top-level entries of COMMANDS as $renderer renders them are:"$'\n'"$found"$'\n'"not the subcommands of --help:"$'\n'"$wanted"
    done
fi

# The values of an option that --help states (its range "NUMBER MIN to MAX",
# its words "{a,b,c}", and then its default "=D"), which for dorvel's line
# options come from the port library's table, are in the option's entry of
# OPTIONS: "MIN to MAX" (for two numbers, each of them), each word, and
# "default D", "D (default" or "D (the default". One entry per line: the
# page rendered without line breaks, each entry from its tag to the next.
values=$(printf '%s\n' "$help" | awk '
    /^[A-Za-z].*:$/ { part = $0; next }
    part == "Options:" && /^  +-/ {
        line = $0
        sub(/^ +/, "", line)
        form = line
        sub(/  .*/, "", form)
        n = split(form, words, " ")
        split(words[1], names, ",")
        option = names[length(names)]
        range = ""; set = ""; fallback = ""
        if (match(form, /NUMBER [0-9]+ to [0-9]+/)) range = substr(form, RSTART + 7, RLENGTH - 7)
        if (match(form, /\{[^}]*\}/)) set = substr(form, RSTART + 1, RLENGTH - 2)
        if ((range != "" || set != "") && match(form, /=[^ ]+/)) fallback = substr(form, RSTART + 1, RLENGTH - 1)
        if (range != "" || set != "") print option "|" range "|" set "|" fallback
    }')
entries=$(mandoc -T ascii -O width=1000 "$page" | sed 's/.\x08//g' | awk '
    /^[^ \t]/ { inside = ($0 == "OPTIONS"); next }
    inside && /^       -/ { if (entry != "") print entry; entry = $0; next }
    inside { entry = entry " " $0 }
    END { if (entry != "") print entry }' | tr -s ' ')
while IFS='|' read -r option range set fallback; do
    [ -n "$option" ] || continue
    entry=$(printf '%s\n' "$entries" | grep -E -- "^ ?(-[A-Za-z], )?$option( |\$)" | head -n 1)
    if [ -z "$entry" ]; then
        fail "option $option of --help has no entry of its own in OPTIONS"
        continue
    fi
    if [ -n "$range" ]; then
        low=${range%% to *}
        high=${range##* to }
        if [[ $entry != *"$low to $high"* ]] &&
            ! { [ $((high - low)) -eq 1 ] && has_word "$entry" "$low" && has_word "$entry" "$high"; }; then
            fail "the entry of $option does not give its range $low to $high"
        fi
    fi
    IFS=, read -ra words <<<"$set"
    for word in "${words[@]}"; do
        has_word "$entry" "$word" || fail "the entry of $option does not name its value $word"
    done
    if [ -n "$fallback" ] && [[ $fallback != */* ]] && [[ $entry != *"default $fallback"* ]] &&
        [[ $entry != *"$fallback (default"* ]] && [[ $entry != *"$fallback (the default"* ]]; then
        fail "the entry of $option does not give its default $fallback"
    fi
done <<<"$values"

if [ "$failed" -ne 0 ]; then
    exit 1
fi
echo "$name: renders with no warning; names all $count options and subcommands of --help, with their values"
