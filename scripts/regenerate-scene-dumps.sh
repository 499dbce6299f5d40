#!/bin/sh
# Records anew the hashes of the screen dumps that the scene run test compares
# (tests/host/scene_dumps.txt), and leaves the screenshots of the same moments in a folder.
# Look at them before committing the new hashes.
#
#   scripts/regenerate-scene-dumps.sh [BUILD_FOLDER [SCREENSHOT_FOLDER]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/debug}
shots=${2:-$build/scene-dumps}
cmake --build "$build" --target host_tests frostwick
mkdir -p "$shots"
build=$(cd "$build" && pwd)
shots=$(cd "$shots" && pwd)
rm -f "$root/tests/host/scene_dumps.txt"  # so that no hash of a moment no longer shown stays
FROSTWICK_REGENERATE_SCENE_DUMPS="$shots" FROSTWICK_BINARY_DIR="$build" \
    "$build/host_tests" --gtest_filter='SceneRun.*'
echo "screenshots of the recorded moments: $shots"
