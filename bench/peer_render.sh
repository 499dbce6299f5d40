#!/usr/bin/env bash
# CPU per minute of music: frostwick-mod render against two general module players from
# Debian (xmp and openmpt123), each writing a WAV file of every song, at their own defaults
# and at settings matched to our work (22 kHz, 8 bits, nearest sampling, no filter or ramps).
# Prints, per file and summed, each player's CPU seconds (user + system, the median of RUNS
# runs) per minute of the music it wrote, and the ratios of theirs to ours.
#
#     bash bench/peer_render.sh [BUILD_FOLDER] [RUNS]     (defaults: build/release, 5)
#
# The songs: the demo's three, and variants of their scores made with tools/compose (played
# faster, or with their order lists twice over), since the peers are compared on modules we
# made ourselves. Installs xmp and openmpt123 with apt-get when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
runs="${2:-5}"

missing=()
command -v xmp >/dev/null || missing+=(xmp)
command -v openmpt123 >/dev/null || missing+=(openmpt123)
if ((${#missing[@]})); then
  sudo_command=()
  if [[ $(id -u) -ne 0 ]]; then sudo_command=(sudo); fi
  "${sudo_command[@]}" apt-get update -qq
  "${sudo_command[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake --build "$build" --target frostwick-mod compose songs >/dev/null
tool="$build/tools/frostwick-mod/frostwick-mod"
compose="$build/tools/compose/compose"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/songs" "$work/out"
cp "$build"/songs/*.MOD "$work/songs/"
for score in songs/*.score; do
  name="$(basename "$score" .score)"
  sed -E 's/^speed [0-9]+/speed 3/' "$score" >"$work/$name-fast.score"
  "$compose" "$work/$name-fast.score" "$work/songs/${name:0:6}F.MOD" >/dev/null
done
# Jingle Bells with its order list twice over: a longer song of the same patterns.
awk '/^order /{orders = orders $0 "\n"; next} {print} END {printf "%s%s", orders, orders}' \
  songs/jingle_bells.score >"$work/jingle-twice.score"
"$compose" "$work/jingle-twice.score" "$work/songs/JingleX2.MOD" >/dev/null

python3 - "$work" "$runs" "$tool" <<'PY'
import os, resource, statistics, struct, subprocess, sys

work, runs, tool = sys.argv[1], int(sys.argv[2]), sys.argv[3]
out = os.path.join(work, "out", "song.wav")
players = {
    "frostwick-mod": [tool, "render", "{song}", "-o", out],
    "xmp": ["xmp", "-q", "-o", out, "{song}"],
    "openmpt123": ["openmpt123", "--batch", "--quiet", "--force", "-o", out, "{song}"],
    "xmp matched": ["xmp", "-q", "-f", "22000", "-b", "8", "-i", "nearest", "-o", out, "{song}"],
    "openmpt123 matched": ["openmpt123", "--batch", "--quiet", "--force", "--samplerate", "22000",
                           "--no-float", "--filter", "1", "--ramping", "0", "-o", out, "{song}"],
}

def wav_seconds(path):
    with open(path, "rb") as f:
        data = f.read()
    at, rate, block, size = 12, 0, 0, 0
    while at + 8 <= len(data):
        kind, length = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"fmt ":
            rate, = struct.unpack("<I", data[at + 12:at + 16])
            block, = struct.unpack("<H", data[at + 20:at + 22])
        if kind == b"data":
            size = min(length, len(data) - at - 8)
            break
        at += 8 + length + (length & 1)
    return size / block / rate

def cpu_of(command):
    # Each player writes a new file: none pays for dropping what the one before it wrote.
    if os.path.exists(out):
        os.remove(out)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

songs = sorted(f for f in os.listdir(os.path.join(work, "songs")) if f.endswith(".MOD"))
per_minute = {p: {} for p in players}
lengths = {p: {} for p in players}
totals = {p: [0.0, 0.0] for p in players}  # cpu seconds, music minutes
for song in songs:
    path = os.path.join(work, "songs", song)
    for player, template in players.items():
        command = [path if part == "{song}" else part for part in template]
        cpu = statistics.median(cpu_of(command) for _ in range(runs))
        minutes = wav_seconds(out) / 60
        lengths[player][song] = minutes * 60
        per_minute[player][song] = cpu / minutes
        totals[player][0] += cpu
        totals[player][1] += minutes

print(f"CPU ms per minute of music (median of {runs} runs), and how many times ours each peer takes")
header = f"{'song':<14}{'ours':>8}" + "".join(f"{p:>21}" for p in players if p != "frostwick-mod")
print(header)
def row(name, values):
    ours = values["frostwick-mod"]
    cells = "".join(f"{values[p] * 1000:>11.1f} {values[p] / ours:>7.1f}x " for p in players
                    if p != "frostwick-mod")
    print(f"{name:<14}{ours * 1000:>8.2f}{cells}")
for song in songs:
    row(song, {p: per_minute[p][song] for p in players})
row("all songs", {p: totals[p][0] / totals[p][1] for p in players})
print()
print("seconds of music each wrote (one pass; a row at speed 6 is 0.12 s)")
print(f"{'song':<14}" + "".join(f"{p:>20}" for p in players))
for song in songs:
    print(f"{song:<14}" + "".join(f"{lengths[p][song]:>20.2f}" for p in players))
print(f"music: {totals['frostwick-mod'][1]:.1f} minutes in {len(songs)} files (ours); "
      f"xmp {totals['xmp'][1]:.1f}, openmpt123 {totals['openmpt123'][1]:.1f}")
PY
