#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and runs the demo in a window.
# Any options are passed on to frostwick (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The build's progress goes to stderr, so that frostwick's own output (--help, say) stays clean.
# A failed build shows the compiler's errors as they came, then says so.
if [ ! -x build/release/frostwick ]; then
    echo "run: building frostwick (about a minute the first time)" >&2
fi
if ! bash scripts/build.sh release >&2; then
    echo "run: the build failed (the compiler's messages are above)" >&2
    exit 1
fi
exec ./build/release/frostwick "$@"
