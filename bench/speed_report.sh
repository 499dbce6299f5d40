#!/usr/bin/env bash
# The whole demo headless, timed by CPU time (medians of several runs), on both sound paths,
# with and without a WAV recording (targets with --wav: 800x real time on the Sound Blaster,
# 500x on the PC speaker), and the resampler's cost per virtual second of stereo output
# (target: at most 0.4 ms). Give two builds to compare them in one run, interleaved, as the
# machines are noisy. A timing run by hand, not a test.
#
#   bash bench/speed_report.sh [runs, default 5] [path/to/frostwick ...]
#
# On a busy machine CPU times wander by half; INSTRUCTIONS=1 adds each run's count of executed
# instructions (valgrind's callgrind, one run each, slow), which does not.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-5}"
shift || true
binaries=("$@")
if [ ${#binaries[@]} -eq 0 ]; then
    [ -x build/release/frostwick ] || bash scripts/build.sh release >/dev/null
    binaries=(build/release/frostwick)
fi
if [ ! -x /usr/bin/time ]; then
    echo "speed_report: /usr/bin/time is missing (Debian package: time)" >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "== the whole demo headless: median CPU time of $runs runs =="
for path in sb speaker; do
    for recording in wav none; do
        arguments=(--headless --keys 1:enter --stats)
        [ "$path" = speaker ] && arguments+=(--no-sb)
        [ "$recording" = wav ] && arguments+=(--wav "$work/out.wav")
        for b in "${!binaries[@]}"; do : >"$work/cpu.$b"; done
        for _ in $(seq "$runs"); do
            for b in "${!binaries[@]}"; do
                /usr/bin/time -f "%U %S" -o "$work/time.txt" "${binaries[$b]}" "${arguments[@]}" \
                    2>"$work/stats.txt" >/dev/null
                awk '{ print $1 + $2 }' "$work/time.txt" >>"$work/cpu.$b"
                sed -n 's/^frostwick: \([0-9.]*\) s of virtual time.*/\1/p' "$work/stats.txt" \
                    >"$work/virtual.$b"
            done
        done
        for b in "${!binaries[@]}"; do
            if [ "${INSTRUCTIONS:-0}" = 1 ] && command -v valgrind >/dev/null; then
                valgrind --tool=callgrind --callgrind-out-file=/dev/null "${binaries[$b]}" \
                    "${arguments[@]}" 2>&1 >/dev/null |
                    sed -n 's/.*I *refs: *\([0-9,]*\).*/\1/p' >"$work/instructions.$b"
            fi
            cpu="$(median <"$work/cpu.$b")"
            virtual="$(cat "$work/virtual.$b")"
            awk -v p="$path" -v r="$recording" -v c="$cpu" -v v="$virtual" -v n="${binaries[$b]}" \
                'BEGIN { if (c < 0.01) c = 0.01
                         printf "  %-8s %-5s %6.2f s CPU for %6.1f s: %5.0fx real time  (%s)\n",
                                p, r, c, v, v / c, n }'
            if [ -s "$work/instructions.$b" ]; then
                echo "                  $(cat "$work/instructions.$b") instructions"
                rm -f "$work/instructions.$b"
            fi
        done
    done
done

benchmark="$(dirname "${binaries[-1]}")/bench/sound_benchmarks"
if [ -x "$benchmark" ]; then
    echo "== the resampler and the audio stream (Google Benchmark, median of $runs) =="
    "$benchmark" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null |
        awk '/_median/ { for (i = 1; i <= NF; ++i) if ($i ~ /^ms_per_virtual_second=/) {
                             split($i, kv, "="); sub(/s$/, "", kv[2])
                             printf "  %-40s %.3f ms per virtual second\n", $1, kv[2] }
                         for (i = 1; i <= NF; ++i) if ($i ~ /^ours_vs_soxr_dB=/) {
                             split($i, kv, "="); printf "  %-40s %s dB\n", "ours - libsoxr, level", kv[2] } }'
fi
