#!/usr/bin/env bash
# How fast --video records: the whole demo headless (Enter at 5 s, each scene ending with its
# song) into an MP4 at the default 1280 x 960, timed on the wall clock from start to the
# finished file, ffmpeg's encoding included (target: at least 40 times real time). Also the
# CPU time of frostwick and of ffmpeg apart, frostwick's own peak memory (target under 30 MB),
# ffmpeg's, and the file's size: each the median of several runs. A timing run by hand, not a
# test.
#
#   bash bench/video_speed.sh [path/to/frostwick] [extra frostwick options, e.g. --max-seconds 60]
#   RUNS=5 bash bench/video_speed.sh ...     (default 3 runs)
set -euo pipefail
cd "$(dirname "$0")/.."

binary="${1:-build/release/frostwick}"
shift || true
if [ ! -x "$binary" ]; then
    bash scripts/build.sh release >/dev/null
    binary=build/release/frostwick
fi
binary="$(realpath "$binary")"
runs="${RUNS:-3}"
for program in ffmpeg ffprobe; do
    if ! command -v "$program" >/dev/null 2>&1; then
        echo "video_speed: $program is missing (Debian package: ffmpeg)" >&2
        exit 1
    fi
done
if [ ! -x /usr/bin/time ]; then
    echo "video_speed: /usr/bin/time is missing (Debian package: time)" >&2
    exit 1
fi

folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
# frostwick finds this ffmpeg first on PATH: it times the real one and, once that has ended
# (frostwick has sent everything and only waits for the file), notes frostwick's own peak
# memory, which its own timing cannot tell apart from ffmpeg's.
mkdir "$folder/bin"
cat >"$folder/bin/ffmpeg" <<WRAPPER
#!/bin/sh
/usr/bin/time -f '%U %S %M' -o "$folder/ffmpeg-time" "$(command -v ffmpeg)" "\$@"
status=\$?
sed -n 's/^VmHWM:\s*\([0-9]*\) kB/\1/p' /proc/\$PPID/status >"$folder/frostwick-peak"
exit \$status
WRAPPER
chmod +x "$folder/bin/ffmpeg"

for run in $(seq "$runs"); do
    PATH="$folder/bin:$PATH" /usr/bin/time -f '%e %U %S' -o "$folder/total-time" \
        "$binary" --headless --video "$folder/demo.mp4" "$@" 2>"$folder/errors" || {
        cat "$folder/errors" >&2
        exit 1
    }
    read -r wall user system <"$folder/total-time"
    read -r ffmpeg_user ffmpeg_system ffmpeg_peak <"$folder/ffmpeg-time"
    duration="$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 \
        "$folder/demo.mp4")"
    frames="$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames \
        -of default=nw=1:nk=1 "$folder/demo.mp4")"
    echo "$wall $user $system $ffmpeg_user $ffmpeg_system $ffmpeg_peak $(cat "$folder/frostwick-peak")" \
        "$duration $frames $(stat -c %s "$folder/demo.mp4")" >>"$folder/runs"
    echo "video_speed: run $run of $runs: $wall s" >&2
done

awk -v runs="$runs" -v cores="$(nproc)" '
function median(column,    i, j, n, t, v) {
    n = 0
    for (i = 1; i <= NR; i++) v[++n] = value[i, column]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
{ for (c = 1; c <= NF; c++) value[NR, c] = $c
  # frostwick alone: its own time includes the ffmpeg it waited for.
  value[NR, 11] = $2 + $3 - $4 - $5
  value[NR, 12] = $4 + $5
  value[NR, 13] = $8 / ($1 < 0.01 ? 0.01 : $1) }
END {
    duration = median(8); bytes = median(10)
    printf "video:           %.2f s, %d frames, %.1f MB (%.2f Mbit/s)\n", duration, median(9),
        bytes / 1e6, bytes * 8 / duration / 1e6
    printf "wall time:       %.2f s (median of %d runs)\n", median(1), runs
    printf "speed:           %.1f times real time (target >= 40)\n", median(13)
    printf "CPU time:        frostwick %.2f s, ffmpeg %.2f s (%d cores)\n", median(11), median(12), cores
    printf "peak memory:     frostwick %.1f MB (target < 30), ffmpeg %.1f MB\n", median(7) / 1024,
        median(6) / 1024
}' "$folder/runs"
