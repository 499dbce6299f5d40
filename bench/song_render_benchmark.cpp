// Whole songs rendered through frostwick-mod's session, as `frostwick-mod render` runs them:
// load on a fresh virtual PC, the tables, then one tick per half to the end of one pass.
// Reported as CPU time per minute of music.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "player/player_state.hpp"
#include "tools/frostwick-mod/module_session.hpp"

namespace {

constexpr uint64_t FRAMES_PER_MINUTE = 22000 * 60;

void render_song(benchmark::State& bench, const std::string& module_name) {
    const std::filesystem::path file =
        std::filesystem::path(FROSTWICK_SONGS_BUILD_DIR) / module_name;
    if (!std::filesystem::exists(file)) {
        bench.SkipWithError("the song is not built (build the songs target)");
        return;
    }
    uint64_t frames = 0;
    for (auto _ : bench) {
        frostwick_mod::ModuleSession session(file);
        if (session.load()) {
            bench.SkipWithError("the song did not load");
            return;
        }
        session.start_song();
        frames = 0;
        session.render({.passes = 1, .max_frames = FRAMES_PER_MINUTE * 30},
                       [&frames](const uint8_t* bytes, std::size_t count) {
                           benchmark::DoNotOptimize(bytes);
                           frames += count / 2;
                           return true;
                       });
    }
    const double minutes = static_cast<double>(frames) / static_cast<double>(FRAMES_PER_MINUTE);
    bench.counters["music_seconds"] = minutes * 60;
    // CPU seconds per minute of music, shown with an SI prefix (7m is 7 ms).
    bench.counters["cpu_seconds_per_music_minute"] = benchmark::Counter(
        minutes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(render_song, HereClas, std::string("HereClas.MOD"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_song, MyJBels3, std::string("MyJBels3.MOD"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_song, Sleigh, std::string("Sleigh.MOD"))->Unit(benchmark::kMillisecond);

}  // namespace
