// One mix_tick with all four channels sounding looping samples: 440 frames, 1760 channel
// frames. Target: at most 2 microseconds, about 1 ns a channel frame.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "player/mix_kernels.hpp"
#include "player/mix_kernels_x86.hpp"
#include "player/player.hpp"
#include "player/player_state.hpp"
#include "tests/player/module_builder.hpp"
#include "tools/frostwick-mod/module_session.hpp"

namespace {

void BM_MixTickFourLoopingChannels(benchmark::State& bench) {
    std::string folder =
        (std::filesystem::temp_directory_path() / "frostwick-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        bench.SkipWithError("no temporary folder");
        return;
    }
    player_test::ModuleBuilder module;
    for (int number = 1; number <= 4; ++number) {
        module.sample(number,
                      {.data = player_test::ramp_bytes(static_cast<std::size_t>(2000 * number)),
                       .loop_start = 100,
                       .loop_length = static_cast<uint16_t>(500 * number)});
    }
    const std::filesystem::path file = std::filesystem::path(folder) / "BENCH.MOD";
    {
        std::ofstream out(file, std::ios::binary);
        const std::string bytes = module.bytes();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    frostwick_mod::ModuleSession session(file);
    const bool loaded = !session.load();
    std::filesystem::remove_all(folder);
    if (!loaded) {
        bench.SkipWithError("the module did not load");
        return;
    }
    player_prepare_output();
    // Four notes an octave apart and a fifth, at different volumes.
    const uint16_t periods[4] = {856, 428, 285, 143};
    for (uint16_t channel = 1; channel <= 4; ++channel) {
        note_start(channel, channel, periods[channel - 1], static_cast<uint16_t>(16 * channel));
    }
    uint16_t half = 0;
    for (auto _ : bench) {
        mix_tick(half);
        half ^= HALF_BUFFER_LEN;
        benchmark::ClobberMemory();
    }
    bench.counters["channel_frames"] =
        benchmark::Counter(4.0 * FRAMES_PER_TICK, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MixTickFourLoopingChannels);

// The same tick with every channel silent: what clearing the sums and writing the output half
// cost on their own.
void BM_MixTickSilent(benchmark::State& bench) {
    frostwick_mod::ModuleSession session("");
    player_prepare_output();
    uint16_t half = 0;
    for (auto _ : bench) {
        mix_tick(half);
        half ^= HALF_BUFFER_LEN;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MixTickSilent);

}  // namespace

// A tick's work through the kernels alone, in each form: two channels summed into each side,
// then the output stage. What the x86 forms (player/mix_kernels_x86.cpp) and their target
// attributes buy against the plain ones.
namespace kernel_tick {

using mix_kernels::ChannelRead;

struct Tick {
    std::array<std::array<int8_t, 256>, MAX_VOLUME + 1> rows{};
    std::vector<uint8_t> sample = std::vector<uint8_t>(8192 + 64);
    std::array<uint8_t, FRAMES_PER_TICK * mix_kernels::FRAME_SUM_BYTES> sums{};
    std::array<uint8_t, HALF_BUFFER_LEN> out{};

    Tick() {
        for (int volume = 0; volume <= MAX_VOLUME; ++volume) {
            for (int byte = 0; byte < 256; ++byte) {
                rows[volume][byte] =
                    static_cast<int8_t>(((static_cast<int8_t>(byte) * volume) >> 8) * 4);
            }
        }
        uint32_t state = 1;
        for (uint8_t& byte : sample) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(state >> 24);
        }
    }
    ChannelRead channel(uint16_t step, uint8_t volume) const {
        return {.data = sample.data(),
                .volume_row = rows[volume].data(),
                .step = step,
                .volume = volume,
                .row_as_built = true,
                .readable_after = 64};
    }
};

void run(benchmark::State& bench, const mix_kernels::Kernels* kernels) {
    if (kernels == nullptr) {
        bench.SkipWithError("this build has no x86 forms");
        return;
    }
    Tick tick;
    // The four notes of BM_MixTickFourLoopingChannels: steps 8.8 for periods 856 to 143.
    const uint16_t steps[4] = {155, 310, 466, 929};
    for (auto _ : bench) {
        ChannelRead first = tick.channel(steps[0], 16);
        ChannelRead fourth = tick.channel(steps[3], 64);
        ChannelRead second = tick.channel(steps[1], 32);
        ChannelRead third = tick.channel(steps[2], 48);
        kernels->mix_two(first, fourth, tick.sums.data(), FRAMES_PER_TICK);
        kernels->mix_two(second, third, tick.sums.data() + 2, FRAMES_PER_TICK);
        kernels->write_stereo(tick.sums.data(), tick.out.data());
        benchmark::DoNotOptimize(tick.out.data());
        benchmark::ClobberMemory();
    }
}

void BM_KernelTick_Plain(benchmark::State& bench) {
    run(bench, &mix_kernels::plain_kernels());
}
BENCHMARK(BM_KernelTick_Plain);

void BM_KernelTick_X86(benchmark::State& bench) {
    run(bench, mix_kernels::x86_kernels());
}
BENCHMARK(BM_KernelTick_X86);

}  // namespace kernel_tick
