// frostwick-mod's resampler from the mix's 22000 Hz to 48000 Hz, on a second of a song's
// mixed bytes at a time: its runs in their plain, eight-, sixteen- and thirty-two-lane and
// widest forms (one side, and both sides interleaved), and the whole resampler fed a tick's
// 880 bytes at a time, handing its frames on after every tick (as play does) and in blocks
// (as a render does).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tools/frostwick-mod/mix_resampler.hpp"

namespace {

using frostwick_mod::MixResampler;

constexpr std::size_t FRAMES = MixResampler::INPUT_RATE_HZ;  // one second of the mix

std::vector<int16_t> noise(std::size_t count) {
    std::vector<int16_t> samples(count);
    uint32_t seed = 1;
    for (int16_t& sample : samples) {
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<int16_t>((seed >> 16) & 0xFF00);
    }
    return samples;
}

template <void (*Run)(const int16_t*, std::size_t, int16_t*)>
void Doubling(benchmark::State& state) {
    const std::vector<int16_t> x = noise(FRAMES + MixResampler::DOUBLING_TAPS);
    std::vector<int16_t> u(2 * FRAMES);
    for (auto _ : state) {
        Run(x.data(), FRAMES, u.data());
        benchmark::DoNotOptimize(u.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * FRAMES));
}
BENCHMARK(Doubling<frostwick_mod::doubling_run_plain>)->Name("Doubling/plain");
BENCHMARK(Doubling<frostwick_mod::doubling_run_avx2>)->Name("Doubling/sixteen_lanes");
BENCHMARK(Doubling<frostwick_mod::doubling_run_avx512>)->Name("Doubling/thirty_two_lanes");
BENCHMARK(Doubling<frostwick_mod::doubling_run>)->Name("Doubling/widest");

template <void (*Run)(const int16_t*, std::size_t, std::size_t, int16_t*, std::size_t)>
void Phases(benchmark::State& state) {
    constexpr std::size_t OUT = MixResampler::OUTPUT_RATE_HZ;
    const std::vector<int16_t> u = noise(2 * FRAMES + MixResampler::PHASE_TAPS);
    std::vector<int16_t> out(2 * OUT);
    for (auto _ : state) {
        Run(u.data(), 0, OUT, out.data(), 2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * OUT));
}
BENCHMARK(Phases<frostwick_mod::phase_run_plain>)->Name("Phases/plain");
BENCHMARK(Phases<frostwick_mod::phase_run_sse2>)->Name("Phases/eight_lanes");
BENCHMARK(Phases<frostwick_mod::phase_run>)->Name("Phases/widest");

// Both sides at once, interleaved as the file holds them; the items are frames of both.
template <void (*Run)(const int16_t*, const int16_t*, std::size_t, std::size_t, int16_t*)>
void BothSides(benchmark::State& state) {
    constexpr std::size_t OUT = MixResampler::OUTPUT_RATE_HZ;
    const std::vector<int16_t> first = noise(2 * FRAMES + MixResampler::PHASE_TAPS);
    const std::vector<int16_t> second = noise(2 * FRAMES + MixResampler::PHASE_TAPS + 1);
    std::vector<int16_t> out(2 * OUT);
    for (auto _ : state) {
        Run(first.data(), second.data() + 1, 0, OUT, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * OUT));
}
BENCHMARK(BothSides<frostwick_mod::phase_run_both_plain>)->Name("BothSides/plain");
BENCHMARK(BothSides<frostwick_mod::phase_run_both_avx2>)->Name("BothSides/sixteen_lanes");
BENCHMARK(BothSides<frostwick_mod::phase_run_both_avx512>)->Name("BothSides/thirty_two_lanes");

// A second of stereo mix through the whole resampler, a tick's bytes at a time, its frames
// handed on after every tick (as play has them) or in blocks (as a render has them).
void WholeSecond(benchmark::State& state) {
    std::vector<uint8_t> bytes(2 * FRAMES);
    uint32_t seed = 7;
    for (uint8_t& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    uint64_t frames = 0;
    MixResampler resampler([&frames](const int16_t*, std::size_t count) { frames += count; },
                           static_cast<MixResampler::Handing>(state.range(0)));
    for (auto _ : state) {
        for (std::size_t at = 0; at < bytes.size(); at += 880) resampler.add(&bytes[at], 880);
    }
    benchmark::DoNotOptimize(frames);
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(WholeSecond)
    ->Arg(static_cast<int>(MixResampler::Handing::every_add))
    ->Arg(static_cast<int>(MixResampler::Handing::in_blocks));

}  // namespace
