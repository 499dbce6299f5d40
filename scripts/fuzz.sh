#!/usr/bin/env bash
# Fuzzes the module loader and player with libFuzzer for SECONDS seconds (default 60): builds
# the fuzzer with clang in its own folder, writes the seed modules, and runs. Exits non-zero on
# a find; the input that caused it is kept under build/fuzz/finds/. Keep each find as a named
# regression test in tests/player/.
#
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFROSTWICK_FUZZ=ON \
    -DFROSTWICK_HOST=OFF -DFROSTWICK_TESTS=OFF -DFROSTWICK_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target module_fuzzer fuzz_seed_modules

seeds="$build/seeds"
corpus="$build/corpus"
finds="$build/finds"
mkdir -p "$corpus" "$finds"
"$build/fuzz/fuzz_seed_modules" "$seeds"

status=0
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
    "$build/fuzz/module_fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=20000 \
    -print_final_stats=1 -artifact_prefix="$finds/" "$corpus" "$seeds" || status=$?
if [ "$status" -ne 0 ]; then
    echo "fuzz: a find; its input is in $finds/" >&2
fi
exit "$status"
