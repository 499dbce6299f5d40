#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and runs the demo in a window.
# Any options are passed on to frostwick (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release >/dev/null
exec ./build/release/frostwick "$@"
