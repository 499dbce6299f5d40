#!/usr/bin/env bash
# CPU per minute of music: frostwick-mod render against two general module players from
# Debian (xmp and openmpt123), each writing a WAV file of every song, at their own defaults
# and at settings matched to our work (22 kHz, 8 bits, nearest sampling, no filter or ramps);
# and our own 48 kHz 16-bit render against our 22 kHz one.
#
#     bash bench/peer_render.sh [BUILD_FOLDER] [RUNS]     (defaults: build/release, 5)
#
# The songs: the four-channel modules of Debian's game data packages (listed below), fetched
# with apt-get download and unpacked into BUILD_FOLDER/peer-modules, never into the tree; a
# module the tool refuses (six channels, an XM under a .mod name) is left out, and at least
# twenty must be left. The runs are interleaved (each run plays every song with every player
# in turn), so a busy moment of the machine falls on all of them alike; each song's figure is
# its median over the runs, and the sums are over the corpus. Prints, per file and summed,
# each player's CPU seconds (user + system) per minute of the music it wrote, and the ratios
# of theirs to ours. Installs xmp and openmpt123 with apt-get when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
runs="${2:-5}"
packages=(tecnoballz-data open-invaders-data bomberclone-data freedroid-data vectoroids
          circuslinux-data madbomber-data)

sudo_command=()
if [[ $(id -u) -ne 0 ]]; then sudo_command=(sudo); fi
missing=()
command -v xmp >/dev/null || missing+=(xmp)
command -v openmpt123 >/dev/null || missing+=(openmpt123)
if ((${#missing[@]})); then
  "${sudo_command[@]}" apt-get update -qq
  "${sudo_command[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake --build "$build" --target frostwick-mod >/dev/null
tool="$build/tools/frostwick-mod/frostwick-mod"

corpus="$build/peer-modules"
if [[ ! -f "$corpus/.unpacked" ]]; then
  rm -rf "$corpus"
  mkdir -p "$corpus/debs" "$corpus/tree"
  (cd "$corpus/debs" && apt-get download -qq "${packages[@]}" 2>/dev/null)
  for deb in "$corpus"/debs/*.deb; do dpkg-deb -x "$deb" "$corpus/tree"; done
  touch "$corpus/.unpacked"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/songs" "$work/out"
count=0
while IFS= read -r -d '' module; do
  if "$tool" info "$module" >/dev/null 2>&1; then
    count=$((count + 1))
    cp "$module" "$work/songs/$(printf '%02d' "$count")-$(basename "$module")"
  fi
done < <(find "$corpus/tree" -type f -iname '*.mod' -print0 | sort -z)
if ((count < 20)); then
  echo "peer_render: only $count four-channel modules in the corpus; at least 20 are needed" >&2
  exit 1
fi

python3 - "$work" "$runs" "$tool" <<'PY'
import os, resource, statistics, struct, subprocess, sys

work, runs, tool = sys.argv[1], int(sys.argv[2]), sys.argv[3]
out = os.path.join(work, "out", "song.wav")
players = {
    "frostwick-mod": [tool, "render", "{song}", "-o", out],
    "ours 48k 16-bit": [tool, "render", "{song}", "-o", out, "--rate", "48000", "--bits", "16"],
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

songs = sorted(f for f in os.listdir(os.path.join(work, "songs")) if f.lower().endswith(".mod"))
cpu = {p: {song: [] for song in songs} for p in players}
lengths = {p: {} for p in players}
# Interleaved: every run plays every song with every player before the next run starts.
for run in range(runs):
    for song in songs:
        path = os.path.join(work, "songs", song)
        for player, template in players.items():
            command = [path if part == "{song}" else part for part in template]
            cpu[player][song].append(cpu_of(command))
            if run == 0:
                lengths[player][song] = wav_seconds(out)
per_minute = {p: {} for p in players}
totals = {p: [0.0, 0.0] for p in players}  # cpu seconds, music minutes
for player in players:
    for song in songs:
        seconds = statistics.median(cpu[player][song])
        minutes = lengths[player][song] / 60
        per_minute[player][song] = seconds / minutes
        totals[player][0] += seconds
        totals[player][1] += minutes

print(f"CPU ms per minute of music (median of {runs} interleaved runs), and how many times ours")
print("each peer (and our own 48 kHz 16-bit render) takes")
header = f"{'song':<30}{'ours':>8}" + "".join(f"{p:>21}" for p in players if p != "frostwick-mod")
print(header)
def row(name, values):
    ours = values["frostwick-mod"]
    cells = "".join(f"{values[p] * 1000:>11.1f} {values[p] / ours:>7.2f}x " for p in players
                    if p != "frostwick-mod")
    print(f"{name[:29]:<30}{ours * 1000:>8.2f}{cells}")
for song in songs:
    row(song, {p: per_minute[p][song] for p in players})
row("all songs", {p: totals[p][0] / totals[p][1] for p in players})
print()
print("seconds of music each wrote (one pass; a row at speed 6 is 0.12 s)")
print(f"{'song':<30}" + "".join(f"{p:>20}" for p in players))
for song in songs:
    print(f"{song[:29]:<30}" + "".join(f"{lengths[p][song]:>20.2f}" for p in players))
print(f"music: {totals['frostwick-mod'][1]:.1f} minutes in {len(songs)} files (ours); "
      f"xmp {totals['xmp'][1]:.1f}, openmpt123 {totals['openmpt123'][1]:.1f}")
PY
