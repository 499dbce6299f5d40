#!/usr/bin/env bash
# The window's own CPU share in real time under Xvfb (the processor draws, as with any
# software OpenGL), measured by hand, not by tests. Target: at most 1.5 % of one core.
#
# Each figure is frostwick's own CPU time (user + system, its SDL audio thread included, Xvfb
# not) over a run of the first scene with its music. The start (SDL, the display, the sound
# device) is taken out: a 2 s run's CPU and wall time are subtracted from the long run's, so
# the share is what the window costs while it plays. Medians of several runs; the dummy audio
# driver unless SDL_AUDIODRIVER says otherwise.
#
#   bash bench/window_cpu.sh [path/to/frostwick] [seconds] [runs] [frostwick options...]
#
# Options after the first three go to frostwick: `... build/release/frostwick 30 3 --look crt`
# measures the CRT look, which may cost at most 1.5 times the default look.
set -euo pipefail
# A binary named is taken from where the script was started, and must be there: it is never
# quietly replaced by a fresh build of another.
binary=""
if [ -n "${1:-}" ]; then
    if [ ! -x "$1" ]; then
        echo "window_cpu: $1 is not an executable program" >&2
        exit 1
    fi
    binary="$(realpath "$1")"
fi
cd "$(dirname "$0")/.."

seconds="${2:-30}"
runs="${3:-3}"
shift $(( $# < 3 ? $# : 3 ))
extra=("$@")
if [ -z "$binary" ]; then
    [ -x build/release/frostwick ] || bash scripts/build.sh release >/dev/null
    binary=build/release/frostwick
fi
for tool in /usr/bin/time xvfb-run; do
    if ! command -v "$tool" >/dev/null; then
        echo "window_cpu: $tool is missing (Debian packages: time, xvfb)" >&2
        exit 1
    fi
done
binary="$(realpath "$binary")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Prints "cpu_seconds wall_seconds" of one windowed run of $2 virtual seconds.
one_run() {  # label, seconds, arguments...
    local label="$1" length="$2"
    shift 2
    SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" xvfb-run -a -s "-screen 0 1024x768x24" \
        /usr/bin/time -f "%U %S %e" -o "$work/$label.time" \
        "$binary" --keys 1:enter --max-seconds "$length" "$@" >/dev/null 2>"$work/$label.err"
    awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' "$work/$label.time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for path in sb speaker; do
    card=()
    [ "$path" = speaker ] && card=(--no-sb)
    shares=()
    for _ in $(seq "$runs"); do
        read -r short_cpu short_wall < <(one_run short 2 "${card[@]}" "${extra[@]}")
        read -r long_cpu long_wall < <(one_run long "$seconds" "${card[@]}" "${extra[@]}")
        shares+=("$(awk -v a="$long_cpu" -v b="$short_cpu" -v c="$long_wall" -v d="$short_wall" \
            'BEGIN { printf "%.2f", 100 * (a - b) / (c - d) }')")
    done
    printf "  %-8s %5s %% of one core (median of %d; runs: %s; start: %.2f s of CPU)\n" \
        "$path" "$(printf "%s\n" "${shares[@]}" | median)" "$runs" "${shares[*]}" "$short_cpu"
done
