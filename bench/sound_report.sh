#!/usr/bin/env bash
# The sound side measured by hand, not by tests:
#   1. headless speed of a scene with music on each path (Sound Blaster, PC speaker), with and
#      without a WAV recording (target: 500 times real time);
#   2. CPU of a real-time windowed run under Xvfb over 30 s on each path (target: under 3 % of
#      one core on the Sound Blaster path);
#   3. drift between the sound device's clock and virtual time over 5 minutes (target: none
#      accumulating), and the picture-to-sound offset that --stats prints at exit (target:
#      median under 10 ms, 99th percentile under one 14.3 ms display frame).
# Runs without a sound card use SDL's dummy audio driver, which plays at its own pace as a real
# device would.
#
#   bash bench/sound_report.sh [path/to/frostwick] [quick]
# "quick" shortens the windowed runs to 10 s and the drift run to 60 s.
set -euo pipefail
# A binary named is taken from where the script was started, and must be there: it is never
# quietly replaced by a fresh build of another.
binary=""
if [ -n "${1:-}" ]; then
    if [ ! -x "$1" ]; then
        echo "sound_report: $1 is not an executable program" >&2
        exit 1
    fi
    binary="$(realpath "$1")"
fi
cd "$(dirname "$0")/.."

window_seconds=30
drift_seconds=300
if [ "${2:-}" = quick ]; then
    window_seconds=10
    drift_seconds=60
fi
if [ -z "$binary" ]; then
    [ -x build/release/frostwick ] || bash scripts/build.sh release >/dev/null
    binary="$(realpath build/release/frostwick)"
fi
for tool in /usr/bin/time xvfb-run; do
    if ! command -v "$tool" >/dev/null; then
        echo "sound_report: $tool is missing (Debian packages: time, xvfb)" >&2
        exit 1
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Enter at 1 s leaves the intro; the first scene and its music run from then on.
keys="1:enter"

echo "== headless speed, first scene with music (target >= 500x real time) =="
for path in sb speaker; do
    card=()
    [ "$path" = speaker ] && card=(--no-sb)
    for recording in none wav; do
        wav=()
        [ "$recording" = wav ] && wav=(--wav "$work/$path.wav")
        "$binary" --headless --keys "$keys" --max-seconds 120 --stats "${card[@]}" "${wav[@]}" \
            2>"$work/stats.txt" >/dev/null
        speed="$(sed -n 's/.*(\([0-9.]*\)x real time).*/\1/p' "$work/stats.txt")"
        printf "  %-8s %-4s %8sx real time\n" "$path" "$recording" "$speed"
    done
done

cpu_share() {  # label, seconds, arguments...
    local label="$1" seconds="$2"
    shift 2
    SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" /usr/bin/time -f "%U %S %e" -o "$work/time.txt" \
        xvfb-run -a -s "-screen 0 1024x768x24" \
        "$binary" --keys "$keys" --max-seconds "$seconds" --stats "$@" \
        2>"$work/$label.txt" >/dev/null
    # xvfb-run's own server is counted too; it idles while the picture stands still.
    read -r user system elapsed <"$work/time.txt"
    awk -v u="$user" -v s="$system" -v e="$elapsed" -v l="$label" 'BEGIN {
        printf "  %-8s %5.1f %% of one core (user %.2f s, system %.2f s over %.1f s)\n",
               l, 100 * (u + s) / e, u, s, e }'
}

echo "== windowed real-time CPU over ${window_seconds} s (target < 3 % on the Sound Blaster path) =="
cpu_share sb "$window_seconds"
cpu_share speaker "$window_seconds" --no-sb

echo "== ${drift_seconds} s windowed run: drift and picture-to-sound offset =="
cpu_share drift "$drift_seconds"
sed -n 's/^frostwick: /  /p' "$work/drift.txt"
