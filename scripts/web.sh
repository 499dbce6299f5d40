#!/usr/bin/env bash
# Frostwick in a web browser.
#
#   bash scripts/web.sh          installs what the page needs (Debian's emscripten, node and
#                                chromium), builds it into build/web/site/ (static files)
#   bash scripts/web.sh serve    serves the page at http://localhost:8000 (PORT=... for another)
#   bash scripts/web.sh serve --lan
#                                serves it to the local network too (a phone on the same
#                                network), and prints the addresses to open there
#   bash scripts/web.sh single   writes build/web/frostwick.html: the whole page in one file
#                                (the program and the songs inside), to open from the disk or
#                                put on any static host
#   bash scripts/web.sh test     builds, runs the unit tests under node, then the page's tests
#                                in headless Chromium against the native build
#
# The songs the page carries are composed by the native compose tool: from build/release/songs
# when a native build made them, else by a small native build of the composer alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
site="$root/build/web/site"
single_page="$root/build/web/frostwick.html"
max_site_bytes=$((2 * 1024 * 1024))
jobs="${WEB_JOBS:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}"

install_packages() {
  local packages=(emscripten nodejs chromium cmake ninja-build g++ "$@")
  local missing=()
  for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "web: installing ${missing[*]}" >&2
  local sudo_command=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "web: these packages are missing and I am not root: ${missing[*]}" >&2
      exit 1
    fi
    sudo_command=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_command[@]}" apt-get update -qq
  "${sudo_command[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

songs_folder() {
  local songs="$root/build/release/songs"
  if [ -f "$songs/HereClas.MOD" ] && [ -f "$songs/MyJBels3.MOD" ] && [ -f "$songs/Sleigh.MOD" ]; then
    echo "$songs"
    return
  fi
  # The composer alone: no window, no sound libraries, no tests.
  local build="$root/build/web-songs"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFROSTWICK_HOST=OFF \
    -DFROSTWICK_TESTS=OFF -DFROSTWICK_BENCHMARKS=OFF >/dev/null
  cmake --build "$build" -j "$jobs" --target songs >/dev/null
  echo "$build/songs"
}

build_page() {
  install_packages
  local songs
  songs=$(songs_folder)
  export NODE_PATH=/usr/share/nodejs
  cmake --preset web -DFROSTWICK_WEB_SONGS="$songs" >/dev/null
  cmake --build --preset web -j "$jobs"
  local bytes
  bytes=$(find "$site" -type f -printf '%s\n' | awk '{total += $1} END {print total}')
  echo "web: the page is in build/web/site ($bytes bytes)"
  if [ "$bytes" -gt "$max_site_bytes" ]; then
    echo "web: the page is larger than its 2 MiB ($max_site_bytes bytes)" >&2
    exit 1
  fi
}

# This computer's IPv4 addresses on its networks, loopback left out.
lan_addresses() {
  local addresses
  addresses=$(hostname -I 2>/dev/null || true)
  if [ -z "$addresses" ] && command -v ip >/dev/null 2>&1; then
    addresses=$(ip -4 -o address show scope global | awk '{sub(/\/.*/, "", $4); print $4}')
  fi
  for address in $addresses; do
    case "$address" in
      *:* | 127.*) ;;
      *) echo "$address" ;;
    esac
  done
}

build_single_page() {
  cmake --build --preset web -j "$jobs" --target web_single_page
  local bytes
  bytes=$(stat -c %s "$single_page")
  echo "web: the one-file page is build/web/frostwick.html ($bytes bytes)"
  if [ "$bytes" -gt "$max_site_bytes" ]; then
    echo "web: the one-file page is larger than its 2 MiB ($max_site_bytes bytes)" >&2
    exit 1
  fi
}

case "${1:-build}" in
  build)
    build_page
    ;;
  serve)
    [ -f "$site/frostwick.wasm" ] || build_page
    port="${PORT:-8000}"
    case "${2:-}" in
      "")
        echo "web: serving the page at http://localhost:$port (Ctrl+C ends)"
        exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
        ;;
      --lan)
        echo "web: serving the page on every network of this computer (Ctrl+C ends); open"
        echo "  http://localhost:$port here"
        for address in $(lan_addresses); do echo "  http://$address:$port on a phone or computer on that network"; done
        exec python3 -m http.server "$port" --bind 0.0.0.0 --directory "$site"
        ;;
      *)
        echo "usage: bash scripts/web.sh serve [--lan]" >&2
        exit 2
        ;;
    esac
    ;;
  single)
    build_page
    build_single_page
    ;;
  test)
    install_packages chromium-driver python3-selenium
    build_page
    ctest --preset web
    # The native build the page is compared with.
    if [ ! -x "$root/build/release/frostwick" ]; then
      cmake --preset release >/dev/null
      cmake --build --preset release -j "$jobs" --target frostwick
    fi
    build_single_page
    /usr/bin/python3 "$root/tests/web/page_test.py" --site "$site" --native "$root/build/release" \
      --single "$single_page"
    /usr/bin/python3 "$root/tests/web/interactive_test.py" --site "$site"
    /usr/bin/python3 "$root/tests/web/visitor_test.py" --site "$site"
    /usr/bin/python3 "$root/tests/web/visitor_test.py" --page "$single_page"
    ;;
  *)
    echo "usage: bash scripts/web.sh [build|serve [--lan]|single|test]" >&2
    exit 2
    ;;
esac
