#!/usr/bin/env bash
# How fast --video records: the whole demo headless (Enter at 5 s, each scene ending with its
# song) into an MP4 at the default 1280 x 960, timed on the wall clock from start to the
# finished file, ffmpeg's encoding included (target: at least 20 times real time). Also the
# CPU time of frostwick and ffmpeg together, the file's size and the peak memory. A timing run
# by hand, not a test.
#
#   bash bench/video_speed.sh [path/to/frostwick] [extra frostwick options, e.g. --max-seconds 60]
set -euo pipefail
cd "$(dirname "$0")/.."

binary="${1:-build/release/frostwick}"
shift || true
if [ ! -x "$binary" ]; then
    bash scripts/build.sh release >/dev/null
    binary=build/release/frostwick
fi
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
/usr/bin/time -v -o "$folder/report" "$binary" --headless --video "$folder/demo.mp4" "$@" \
    2>"$folder/errors" || {
    cat "$folder/errors" >&2
    exit 1
}

wall="$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$folder/report")"
user="$(sed -n 's/^\s*User time (seconds): //p' "$folder/report")"
system="$(sed -n 's/^\s*System time (seconds): //p' "$folder/report")"
peak_kilobytes="$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$folder/report")"
duration="$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$folder/demo.mp4")"
frames="$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of default=nw=1:nk=1 \
    "$folder/demo.mp4")"
bytes="$(stat -c %s "$folder/demo.mp4")"

awk -v wall="$wall" -v user="$user" -v system_time="$system" -v peak="$peak_kilobytes" \
    -v duration="$duration" -v frames="$frames" -v bytes="$bytes" -v cores="$(nproc)" 'BEGIN {
    n = split(wall, part, ":")
    seconds = 0
    for (i = 1; i <= n; i++) seconds = seconds * 60 + part[i]
    if (seconds < 0.01) seconds = 0.01
    printf "video:           %.2f s, %d frames, %.1f MB (%.2f Mbit/s)\n", duration, frames,
        bytes / 1e6, bytes * 8 / duration / 1e6
    printf "wall time:       %.2f s\n", seconds
    printf "speed:           %.1f times real time (target >= 20)\n", duration / seconds
    printf "CPU time:        %.2f s, frostwick and ffmpeg (user %.2f, system %.2f; %d cores)\n",
        user + system_time, user, system_time, cores
    printf "peak memory:     %.1f MB (the larger of frostwick and ffmpeg)\n", peak / 1024
}'
