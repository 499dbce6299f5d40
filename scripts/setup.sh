#!/usr/bin/env bash
# Installs what Frostwick needs to build, test and run on Debian 12, and any further Debian
# packages named after it (scripts/package.sh names its own). Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libpng-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Only the benchmark that compares our resampler with another; the program needs none of it.
  libsoxr-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  xvfb xauth x11-utils sox ffmpeg
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  sudo_command=()
elif command -v sudo >/dev/null 2>&1; then
  sudo_command=(sudo)
else
  echo "setup: these packages are missing and I am not root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_command[@]}" apt-get update -qq
"${sudo_command[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
