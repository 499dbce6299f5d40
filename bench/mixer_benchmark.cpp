// One mix_tick with all four channels sounding looping samples: 440 frames, 1760 channel
// frames. Target: at most 2 microseconds, about 1 ns a channel frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "player/player.hpp"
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
