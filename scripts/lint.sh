#!/usr/bin/env bash
# Checks the sources before a commit and in CI: the layout against .clang-format, then
# clang-tidy with .clang-tidy over every source file the release build compiles, in parallel.
#
#   bash scripts/lint.sh            check everything
#   bash scripts/lint.sh FILE...    check only these files (C++ sources or headers)
#
# Needs the release build's compile_commands.json (bash scripts/build.sh release makes it).
# Runs both checks, lists every finding, and exits 1 if either found anything.
set -euo pipefail
cd "$(dirname "$0")/.."

folders='bench|demo|fuzz|host|machine|player|system|tests|text|tools|vga|web'
database=build/release/compile_commands.json
jobs="${LINT_JOBS:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}"

for tool in clang-format clang-tidy run-clang-tidy; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "lint: $tool is missing; bash scripts/setup.sh installs it" >&2
    exit 2
  fi
done

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' | grep -E "^($folders)/")
fi

failed=0
echo "lint: clang-format on ${#files[@]} files" >&2
if ! clang-format --dry-run -Werror "${files[@]}" 2>/dev/null; then
  echo "lint: these files differ from .clang-format (clang-format -i FILE fixes them):" >&2
  for file in "${files[@]}"; do
    clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || echo "  $file" >&2
  done
  failed=1
fi

if [ ! -f "$database" ]; then
  echo "lint: $database is missing; run bash scripts/build.sh release first" >&2
  exit 2
fi
# clang-tidy reads the sources the build compiles; a header is checked through them.
sources=()
for file in "${files[@]}"; do
  [[ "$file" == *.cpp ]] && sources+=("$(pwd)/$file")
done
if [ ${#sources[@]} -eq 0 ]; then
  [ "$failed" -eq 0 ] && echo "lint: clean (a header is checked with the sources that include it)" >&2
  exit "$failed"
fi
if [ $# -gt 0 ]; then
  pattern="^($(printf '%s|' "${sources[@]}" | sed 's/[.[\*^$()+?{}]/\\&/g; s/|$//'))$"
else
  pattern="^$(pwd)/($folders)/"
fi
echo "lint: clang-tidy with $jobs jobs" >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! run-clang-tidy -quiet -p build/release -j "$jobs" "$pattern" >"$log" 2>&1; then
  sed -E 's/\x1b\[[0-9;]*m//g' "$log" | grep -E "(error|warning): " | sed "s|^$(pwd)/||" | sort -u >&2 ||
    cat "$log" >&2
  echo "lint: clang-tidy found the problems above" >&2
  failed=1
fi
[ "$failed" -eq 0 ] && echo "lint: clean" >&2
exit "$failed"
