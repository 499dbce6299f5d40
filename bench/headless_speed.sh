#!/usr/bin/env bash
# How fast a headless run goes: virtual seconds per second of CPU time while the intro waits for
# its key (target: at least 1000 times real time), and the run's peak memory (target: under
# 30 MB). A timing run by hand, not a test.
#
#   bash bench/headless_speed.sh [path/to/frostwick] [virtual seconds, default 3600]
set -euo pipefail
cd "$(dirname "$0")/.."

binary="${1:-build/release/frostwick}"
virtual_seconds="${2:-3600}"
if [ ! -x "$binary" ]; then
    bash scripts/build.sh release >/dev/null
    binary=build/release/frostwick
fi
if [ ! -x /usr/bin/time ]; then
    echo "headless_speed: /usr/bin/time is missing (Debian package: time)" >&2
    exit 1
fi

report="$(mktemp)"
trap 'rm -f "$report"' EXIT
# An empty key script keeps the intro waiting for its key until the bound.
/usr/bin/time -v -o "$report" "$binary" --headless --keys "" --max-seconds "$virtual_seconds" \
    2>/dev/null

user="$(sed -n 's/^\s*User time (seconds): //p' "$report")"
system="$(sed -n 's/^\s*System time (seconds): //p' "$report")"
peak_kilobytes="$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$report")"

awk -v virtual="$virtual_seconds" -v user="$user" -v system_time="$system" \
    -v peak="$peak_kilobytes" 'BEGIN {
    cpu = user + system_time
    if (cpu < 0.01) cpu = 0.01  # the clock counts in hundredths
    printf "virtual time:    %d s (intro waiting for its key)\n", virtual
    printf "CPU time:        %.2f s (user %.2f, system %.2f)\n", cpu, user, system_time
    printf "speed:           %.0f virtual seconds per CPU second (target >= 1000)\n", virtual / cpu
    printf "peak memory:     %.1f MB (target < 30)\n", peak / 1024
}'
