#!/usr/bin/env bash
# Checks that what is checked in from our generators is still what they make: the resampler's
# filter rows (tools/resampler-taps, machine/resampler_taps.cpp) and the font tables (the glyph
# pictures under fonts/ packed by tools/font-tables, and the sheet docs/fonts.png that
# tools/font-sheet draws from them). Each is made afresh with the release build's tools and
# compared byte for byte; a difference is listed with the command that brings the file back in
# step, and the script exits 1. Works offline.
#
#   bash scripts/check-generated.sh     (after bash scripts/build.sh release)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
taps_tool="$build/tools/resampler-taps/resampler-taps"
tables_tool="$build/tools/font-tables/font-tables"
sheet_tool="$build/tools/font-sheet/font-sheet"
for tool in "$taps_tool" "$tables_tool" "$sheet_tool"; do
  if [ ! -x "$tool" ]; then
    echo "check-generated: $tool is missing; run bash scripts/build.sh release first" >&2
    exit 2
  fi
done
if ! command -v clang-format >/dev/null 2>&1; then
  echo "check-generated: clang-format is missing; bash scripts/setup.sh installs it" >&2
  exit 2
fi

fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
failed=0
differs() {
  echo "check-generated: $1 is not what its tool makes now; $2" >&2
  failed=1
}

# The table is checked in as clang-format leaves the tool's output.
"$taps_tool" | clang-format --assume-filename=machine/resampler_taps.cpp >"$fresh/resampler_taps.cpp"
cmp -s "$fresh/resampler_taps.cpp" machine/resampler_taps.cpp ||
  differs machine/resampler_taps.cpp \
    "remake it with: $taps_tool | clang-format --assume-filename=machine/resampler_taps.cpp > machine/resampler_taps.cpp"

# Each font's pictures, packed as the build packs them (the rows and counts of the top-level
# CMakeLists.txt), against the table the build compiled in.
for font in rom_8x8:8:128 text_9x16:16:256; do
  IFS=: read -r name rows count <<<"$font"
  mapfile -t pictures < <(LC_ALL=C ls fonts/"$name"/*.txt)
  "$tables_tool" "$rows" "$count" "$fresh/$name.inc" "${pictures[@]}"
  cmp -s "$fresh/$name.inc" "$build/generated/fonts/$name.inc" ||
    differs "$build/generated/fonts/$name.inc" "rebuild with: bash scripts/build.sh release"
done

"$sheet_tool" "$fresh/fonts.png" 2
cmp -s "$fresh/fonts.png" docs/fonts.png ||
  differs docs/fonts.png "redraw it with: $sheet_tool docs/fonts.png 2"

[ "$failed" -eq 0 ] && echo "check-generated: the resampler taps and the font tables are in step" >&2
exit "$failed"
