#!/usr/bin/env bash
# Checks the three songs by ear-free means: builds them, runs the song tests (format, effects,
# length, first-channel beat, and the rendered sound: no clipping, no long silence, a level
# near full scale), renders each with frostwick-mod, prints its level, and draws its
# spectrogram into docs/ (needs sox, Debian package sox).
#
#     bash songs/check.sh [BUILD_FOLDER]     (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"

cmake --build "$build" --target songs songs_tests frostwick-mod
"$build/songs_tests" --gtest_brief=1

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for module in HereClas MyJBels3 Sleigh; do
  "$build/tools/frostwick-mod/frostwick-mod" render "$build/songs/$module.MOD" -o "$work/$module.wav"
  echo "$module.MOD:"
  sox "$work/$module.wav" -n stats 2>&1 | grep -E "^(Pk lev dB|RMS lev dB|Length s)" | sed 's/^/  /'
  sox "$work/$module.wav" -n spectrogram -x 1200 -y 257 -z 90 -t "$module.MOD" \
    -o "docs/sound-picture-$module.png"
done
echo "Spectrograms: docs/sound-picture-*.png"
