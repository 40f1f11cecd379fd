#!/usr/bin/env bash
# check_shell_scripts.sh ROOT
# Every shell script of the source tree ROOT is clean under shellcheck, at
# its default level (style notes included), following the files it sources.
# A shell script is a file named *.sh, one whose first line runs sh, bash,
# dash or ksh, or one that names its shell in a "# shellcheck shell="
# directive (the bash completion, which is sourced, not run). The files are
# git's (tracked, and new ones not ignored) in a git work tree, else those
# outside .git and build.
set -euo pipefail
root=$(cd "$1" && pwd)
command -v shellcheck >/dev/null ||
    { echo "shellcheck is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }

if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git -C "$root" ls-files --cached --others --exclude-standard)
else
    mapfile -t files < <(cd "$root" && find . \( -path ./.git -o -path ./build \) -prune -o -type f -print |
        sed 's|^\./||')
fi
scripts=()
for file in "${files[@]}"; do
    path=$root/$file
    [ -f "$path" ] || continue
    if [[ $file == *.sh ]] ||
        head -n 1 "$path" | grep -Eq '^#!.*[/ ](ba|da|k)?sh( |$)' ||
        head -n 5 "$path" | grep -q '^# shellcheck shell='; then
        scripts+=("$file")
    fi
done
[ ${#scripts[@]} -gt 0 ] || { echo "found no shell script under $root" >&2; exit 1; }
cd "$root"
shellcheck --external-sources "${scripts[@]}"
printf 'shellcheck: clean: %s\n' "${scripts[*]}"
