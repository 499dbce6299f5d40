#!/usr/bin/env bash
# Makes the Debian package build/package/frostwick_VERSION_amd64.deb: the two programs, the
# songs, a menu entry, the icon, the manual pages and the metainfo, with the dependencies
# dpkg-shlibdeps finds, then has lintian check it (any error fails). Builds with the package
# preset (no tests) in build/package-build.
set -euo pipefail
cd "$(dirname "$0")/.."
# Beyond the build: CPack's dependency scan wants dpkg-shlibdeps and file, lintian checks the
# package, desktop-file-validate and appstreamcli its menu entry and metainfo, and man renders
# its pages for scripts/check-installed.sh.
bash scripts/setup.sh dpkg-dev file lintian desktop-file-utils appstream man-db

cmake --preset package >/dev/null
cmake --build --preset package
desktop-file-validate packaging/frostwick.desktop
appstreamcli validate --no-net build/package-build/packaging/*.metainfo.xml
rm -rf build/package
(cd build/package-build && cpack -G DEB -B "$PWD/../package")
rm -rf build/package/_CPack_Packages
package="$(ls build/package/*.deb)"
echo "package: $package" >&2
# Errors fail the package; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$package"
