#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds the two programs (frostwick and
# frostwick-mod; the tests are scripts/test.sh's), and runs the demo in a window, in the folder
# this was called from: relative names (--screenshot x.png, Ctrl+F5's pictures) land there.
# Any options are passed on to frostwick (try --help). FROSTWICK_PRESET names another build
# preset than release.
set -euo pipefail
repository="$(cd "$(dirname "$0")/.." && pwd)"
preset="${FROSTWICK_PRESET:-release}"
bash "$repository/scripts/setup.sh"
# The build's progress goes to stderr, so that frostwick's own output (--help, say) stays clean.
# A failed build shows the compiler's errors as they came, then says so.
if [ ! -x "$repository/build/$preset/frostwick" ]; then
    echo "run: building frostwick (about a minute the first time)" >&2
fi
if ! (cd "$repository" &&
      { [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null; } &&
      cmake --build --preset "$preset" --target frostwick frostwick-mod) >&2; then
    echo "run: the build failed (the compiler's messages are above)" >&2
    exit 1
fi
exec "$repository/build/$preset/frostwick" "$@"
