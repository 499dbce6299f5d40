#!/usr/bin/env bash
# Fuzzes with libFuzzer for SECONDS seconds in all (default 60), shared among the targets:
#   module_fuzzer         the module loader, sequencer and mixer
#   player_output_fuzzer  a module through player start, both output engines and stop
#   score_fuzzer          the composer's score reader and module builder
#   host_parsers_fuzzer   frostwick's option and key-script parsers
#   key_file_fuzzer       key files (--keys @FILE), up to a megabyte as they come and up to the
#                         16 MiB bound through a piece repeated (see the target)
# Builds the fuzzers with clang in their own folder, writes the seeds, and runs each in turn.
# Exits non-zero on a find; the input that caused it is kept under build/fuzz/finds/TARGET/.
# Keep each find as a named regression test beside the tests of the code it broke.
#
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFROSTWICK_FUZZ=ON \
    -DFROSTWICK_HOST=ON -DFROSTWICK_TESTS=OFF -DFROSTWICK_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target module_fuzzer player_output_fuzzer score_fuzzer \
    host_parsers_fuzzer key_file_fuzzer fuzz_seed_modules

# Seeds: the module builder's small modules, the songs' scores, and a few command lines
# (arguments separated by NUL bytes, after a first byte of 1) and key scripts (after a 0).
seeds="$build/seeds"
mkdir -p "$seeds/modules" "$seeds/scores" "$seeds/parsers" "$seeds/key_files"
"$build/fuzz/fuzz_seed_modules" "$seeds/modules"
cp songs/*.score "$seeds/scores/"
printf '\001--headless\000--max-seconds\00012.5\000--keys\0001.5:space,30:esc' \
    >"$seeds/parsers/headless"
printf '\001--screenshot\0003=a.png\000--dump-screen\0004.25=b.raw\000--sb\000240,5' \
    >"$seeds/parsers/outputs"
printf '\001--clock\00023:59:59.99\000--video-size\000640x480\000--no-sb' >"$seeds/parsers/clock"
printf '\000 1.5:space, 2:A ,30:esc,4:f12,5:pgdn' >"$seeds/parsers/keys"
# Key files: as recorded (a first byte below 80h), with a byte-order mark and CRLF, and a line
# repeated a hundred thousand times (80h, then the count in three bytes, then the piece).
printf '\000clock 08:05:09.30\n1.5:enter\n2.000000839:0x2e03\n30:esc\n' >"$seeds/key_files/recorded"
printf '\000\357\273\277clock 23:59:59\r\n\r\n1:a, 2:B\r\n' >"$seeds/key_files/marked"
printf '\200\001\206\24012.345678901:a\n' >"$seeds/key_files/repeated"

# Each target's share of the time, in parts of ten.
# Key files may grow to a megabyte (the others stop at 20,000 bytes), so their size faults are
# within reach.
targets=(module_fuzzer:3:modules:20000 player_output_fuzzer:3:modules:20000
         score_fuzzer:2:scores:20000 host_parsers_fuzzer:1:parsers:20000
         key_file_fuzzer:1:key_files:1048576)
status=0
for entry in "${targets[@]}"; do
    IFS=: read -r target parts seed max_len <<<"$entry"
    share=$((seconds * parts / 10))
    [ "$share" -ge 1 ] || share=1
    corpus="$build/corpus/$target"
    finds="$build/finds/$target"
    mkdir -p "$corpus" "$finds"
    echo "fuzz: $target for $share s" >&2
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
        "$build/fuzz/$target" -max_total_time="$share" -timeout=10 -max_len="$max_len" \
        -print_final_stats=1 -artifact_prefix="$finds/" "$corpus" "$seeds/$seed" || {
        status=$?
        echo "fuzz: a find in $target; its input is in $finds/" >&2
    }
done
exit "$status"
