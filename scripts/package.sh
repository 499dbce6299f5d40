#!/usr/bin/env bash
# Makes the Debian package build/package/frostwick_VERSION_amd64.deb: the two programs, the
# songs, a menu entry, the icon, the manual pages and the metainfo, with the dependencies
# dpkg-shlibdeps finds, then has lintian check it (any error fails). Builds with the package
# preset (no tests) in build/package-build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# What packaging needs beyond the build: CPack's dependency scan wants dpkg-shlibdeps and
# file, lintian checks the result, and man renders the pages for scripts/check-installed.sh.
tools=(dpkg-dev file lintian man-db)
missing=()
for package in "${tools[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "package: installing ${missing[*]}" >&2
  sudo_command=()
  [ "$(id -u)" -ne 0 ] && sudo_command=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_command[@]}" apt-get update -qq
  "${sudo_command[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake --preset package >/dev/null
cmake --build --preset package
rm -rf build/package
(cd build/package-build && cpack -G DEB -B "$PWD/../package")
rm -rf build/package/_CPack_Packages
package="$(ls build/package/*.deb)"
echo "package: $package" >&2
# Errors fail the package; warnings are shown.
lintian --fail-on error --no-tag-display-limit "$package"
