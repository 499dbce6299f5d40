// Key files of up to two million keys, as --record-keys writes them: read into keys, then
// armed on a machine and let go (what --keys @FILE costs before the run starts). Both grow
// linearly with the file: compare the counts.
//   build/release/bench/key_benchmarks
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/run/run_input.hpp"
#include "host/shared/keys/key_file.hpp"
#include "machine/machine.hpp"

namespace {

constexpr uint16_t LETTER_A = 0x1E61;

const platform::ProgramImage small_image{
    .code_bytes = 0x100, .data_bytes = 0x1000, .stack_bytes = 0x200};

// One key every 0.84 ms from a minute on, each line as a recording writes it.
std::string recorded_session(int64_t keys) {
    std::string text = host::key_file_clock_line({8, 0, 0, 0}) + "\n";
    for (int64_t index = 0; index < keys; ++index) {
        text += host::key_script_entry(
            60 * uint64_t{machine::TICKS_PER_SECOND} + static_cast<uint64_t>(index) * 1000,
            LETTER_A);
        text += '\n';
    }
    return text;
}

void key_file_read(benchmark::State& state) {
    const std::string text = recorded_session(state.range(0));
    for (auto _ : state) {
        host::KeyFile file = host::parse_key_file(text);
        benchmark::DoNotOptimize(file.keys.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(key_file_read)
    ->Arg(25'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(2'000'000)
    ->Unit(benchmark::kMillisecond);

void scripted_keys_armed(benchmark::State& state) {
    const host::KeyFile file = host::parse_key_file(recorded_session(state.range(0)));
    for (auto _ : state) {
        host::RunInput input(nullptr, file.keys);
        machine::Machine pc({}, nullptr, &input);
        pc.load_program(small_image);
        input.arm(pc);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(scripted_keys_armed)
    ->Arg(25'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(2'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
