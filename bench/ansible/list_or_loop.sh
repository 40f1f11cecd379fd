#!/usr/bin/env bash
# What a playbook costs per printer, three ways, over one simulator fleet of
# N printers on loopback: the module with the list of printers in one task
# (one module run, one dorvel), the same task looped over the printers (one
# module run and one dorvel each, in sequence), and one host per printer
# from the inventory plugin, run FORKS at a time. Each run writes slot 0 of
# every printer (the value alternates from one run to the next), ROUNDS
# rounds, the three ways taken in turn; prints each run's wall time and
# then each way's median, in all and per printer.
#
#   bench/ansible/list_or_loop.sh BUILD_DIR [N=100] [ROUNDS=3] [FORKS=5] [REPLY_DELAY_MS=0]
#
# BUILD_DIR is a build tree of this source (its dorvel, libDorvel and
# dorvel-printer-sim). WAYS (default "list loop hosts") takes fewer ways,
# as WAYS="list hosts" for a fleet too large to loop over. Needs
# ansible-playbook (Debian's ansible-core).
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 5 ]; then
    echo "usage: $0 BUILD_DIR [N=100] [ROUNDS=3] [FORKS=5] [REPLY_DELAY_MS=0]" >&2
    exit 2
fi
ways=${WAYS:-list loop hosts}
build=$(cd "$1" && pwd)
count=${2:-100}
rounds=${3:-3}
forks=${4:-5}
delay=${5:-0}
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v ansible-playbook >/dev/null || { echo "list_or_loop.sh: ansible-playbook is not installed" >&2; exit 1; }

work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Made before the simulator starts: the redirection happens in the
# background job, maybe after the wait below has begun.
: >"$work/endpoints"
"$build/simulator/dorvel-printer-sim" --printers "$count" --quiet --reply-delay "$delay" \
    >"$work/endpoints" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 300); do
    [ "$(wc -l <"$work/endpoints")" -ge "$count" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.log" >&2; exit 1; }
    sleep 0.1
done
[ "$(wc -l <"$work/endpoints")" -ge "$count" ] || { echo "the simulator did not start in 30 s" >&2; exit 1; }
mapfile -t ports < <(sed 's|^listening on |tcp://|' "$work/endpoints")

# The printers as a configuration file, a list and an inventory source.
: >"$work/printers.toml"
for index in "${!ports[@]}"; do
    printf '[printer.p%d]\nport = "%s"\n\n' "$index" "${ports[$index]}" >>"$work/printers.toml"
done
{
    echo "ports:"
    printf '  - "%s"\n' "${ports[@]}"
} >"$work/ports.yml"
printf 'plugin: dorvel.printer.dorvel_printers\nconfig: %s\n' "$work/printers.toml" >"$work/fleet.dorvel_printers.yml"
echo "localhost ansible_connection=local ansible_python_interpreter=/usr/bin/python3" >"$work/localhost"

task='dorvel.printer.dorvel_buzzer:
        settings: {0: "{{ value }}"}
        library: '"$build"'/libDorvel.so'
cat >"$work/list.yml" <<EOF
- hosts: localhost
  gather_facts: false
  tasks:
    - $task
        printers: "{{ ports }}"
EOF
cat >"$work/loop.yml" <<EOF
- hosts: localhost
  gather_facts: false
  tasks:
    - $task
        port: "{{ item }}"
      loop: "{{ ports }}"
EOF
cat >"$work/hosts.yml" <<EOF
- hosts: dorvel_printers
  gather_facts: false
  tasks:
    - $task
        printer: "{{ dorvel_printer }}"
        config: "{{ dorvel_config }}"
EOF

mkdir "$work/home"
export HOME=$work/home ANSIBLE_COLLECTIONS_PATH=$root/contrib/ansible ANSIBLE_COLLECTIONS_SCAN_SYS_PATH=false \
    ANSIBLE_LOCAL_TEMP=$work/local-tmp ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=false \
    PATH=$build:$PATH
unset ANSIBLE_CONFIG DORVEL_CONFIG DORVEL_PORT

run_number=0
declare -A times
play() {
    local way=$1 inventory=$2
    shift 2
    run_number=$((run_number + 1))
    local started ended
    started=$(date +%s%N)
    ansible-playbook -i "$inventory" -e "@$work/ports.yml" -e "value=$((7 + run_number % 2))" "$@" \
        "$work/$way.yml" >"$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
    ended=$(date +%s%N)
    local ms=$(((ended - started) / 1000000))
    times[$way]="${times[$way]:-} $ms"
    printf '%-6s %6d ms  %7.1f ms per printer\n' "$way" "$ms" "$(awk -v t="$ms" -v n="$count" 'BEGIN { print t / n }')"
}

echo "$count printers, reply delay $delay ms, forks $forks, $rounds rounds"
for _ in $(seq "$rounds"); do
    for way in $ways; do
        case $way in
            list | loop) play "$way" "$work/localhost" ;;
            hosts) play hosts "$work/fleet.dorvel_printers.yml" --forks "$forks" ;;
            *) echo "list_or_loop.sh: WAYS: no way $way (list, loop, hosts)" >&2; exit 2 ;;
        esac
    done
done
echo "medians:"
for way in $ways; do
    median=$(tr ' ' '\n' <<<"${times[$way]}" | sed '/^$/d' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
    printf '%-6s %6d ms  %7.1f ms per printer\n' "$way" "$median" "$(awk -v t="$median" -v n="$count" 'BEGIN { print t / n }')"
done
