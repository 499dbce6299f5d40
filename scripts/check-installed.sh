#!/usr/bin/env bash
# Checks the installed Debian package as a user meets it: both programs run from the folder
# given (default /usr/bin) and find the songs, and both manual pages render without a warning.
#
#   bash scripts/check-installed.sh [BINDIR [PACKAGE.deb]]
#
# A machine that keeps no manual pages (dpkg's path-exclude) has them read from PACKAGE.deb.
set -euo pipefail
bindir="${1:-/usr/bin}"
package="${2:+$(realpath "$2")}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "check-installed: $*" >&2; exit 1; }

"$bindir/frostwick" --version | grep -q '^frostwick ' || fail "frostwick --version"
"$bindir/frostwick-mod" --version >/dev/null || fail "frostwick-mod --version"
# A short headless run into the first scene: any song it cannot find is a line on stderr.
"$bindir/frostwick" --headless --keys 0.5:enter --max-seconds 3 --screenshot 2.5=scene.png \
    2>run.err || fail "the headless run failed: $(cat run.err)"
[ -s scene.png ] || fail "the headless run wrote no screenshot"
if grep -v "^frostwick: stopped at the time bound" run.err | grep -q .; then
    fail "the headless run said: $(cat run.err)"
fi
songs="$(dirname "$bindir")/share/frostwick/songs"
"$bindir/frostwick-mod" info "$songs"/*.MOD >info.txt || fail "frostwick-mod info: the songs"
[ "$(grep -c . info.txt)" -gt 3 ] || fail "frostwick-mod info printed nothing"

man_folder="$(dirname "$bindir")/share/man/man1"
if [ ! -f "$man_folder/frostwick.1.gz" ] && [ -n "$package" ]; then
    dpkg-deb -x "$package" unpacked
    man_folder="unpacked/usr/share/man/man1"
fi
for page in frostwick frostwick-mod; do
    [ -f "$man_folder/$page.1.gz" ] || fail "no manual page $page.1.gz in $man_folder"
    MANWIDTH=80 man --warnings -E UTF-8 -l "$man_folder/$page.1.gz" >page.txt 2>page.err
    [ -s page.err ] && fail "man $page: $(cat page.err)"
    grep -q "EXIT STATUS" page.txt || fail "man $page rendered no EXIT STATUS"
done
echo "check-installed: both programs and both manual pages work from $bindir" >&2
