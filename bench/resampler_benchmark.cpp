// The audio stream's cost per virtual second of stereo output (target: at most 0.4 ms for the
// resampler), and, where libsoxr is installed, its output and cost on the same input next to
// ours. Run a release build: build/release/bench/sound_benchmarks
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "machine/audio_stream.hpp"
#include "machine/resampler.hpp"

#ifdef FROSTWICK_HAVE_SOXR
#include <soxr.h>
#endif

namespace {

constexpr size_t GRID_PER_SECOND = 1193182 / 12;
constexpr int64_t SECONDS = 4;

// Music-like grid input: two tones and a held-step source at the card's rate, both sides.
struct Grid {
    std::vector<int16_t> left;
    std::vector<int16_t> right;
    Grid() {
        const size_t n = GRID_PER_SECOND * SECONDS;
        left.resize(n);
        right.resize(n);
        double held = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / (1193182.0 / 12.0);
            if (i % 4 == 0) held = 9000.0 * std::sin(2 * std::numbers::pi * 220.0 * t);
            left[i] = static_cast<int16_t>(
                std::lround(held + 6000.0 * std::sin(2 * std::numbers::pi * 3100.0 * t)));
            right[i] = static_cast<int16_t>(
                std::lround(held - 5000.0 * std::sin(2 * std::numbers::pi * 7300.0 * t)));
        }
    }
};

const Grid& grid() {
    static const Grid g;
    return g;
}

// The time a run takes per virtual second of output, in milliseconds.
void report_per_virtual_second(benchmark::State& state) {
    state.counters["ms_per_virtual_second"] =
        benchmark::Counter(double(SECONDS) * 1e-3, benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// The grid's samples through the resampler in batches of 480, as the stream hands them over,
// `right` given as the right side.
void resample_in_batches(const Grid& g, const std::vector<int16_t>& right, benchmark::State& state,
                         machine::ResamplerForm form = machine::ResamplerForm::fastest) {
    std::vector<int16_t> frames;
    frames.reserve(2 * 48000 * SECONDS + 64);
    for (auto _ : state) {
        machine::Resampler resampler(form);
        frames.clear();
        constexpr size_t batch = 480;
        for (size_t at = 0; at < g.left.size(); at += batch) {
            resampler.push(g.left.data() + at, right.data() + at, batch);
            resampler.pull(frames);
        }
        benchmark::DoNotOptimize(frames.data());
    }
    report_per_virtual_second(state);
}

void Resampler_PerVirtualSecond(benchmark::State& state) {
    resample_in_batches(grid(), grid().right, state);
    // Reported per virtual second of output.
    state.SetItemsProcessed(state.iterations() * SECONDS);
}
BENCHMARK(Resampler_PerVirtualSecond)->Unit(benchmark::kMillisecond);

// The same through the plain form: what the vector form saves.
void Resampler_PlainPerVirtualSecond(benchmark::State& state) {
    resample_in_batches(grid(), grid().right, state, machine::ResamplerForm::plain);
}
BENCHMARK(Resampler_PlainPerVirtualSecond)->Unit(benchmark::kMillisecond);

// The same with both sides the same samples, as the PC speaker gives them.
void Resampler_MonoPerVirtualSecond(benchmark::State& state) {
    resample_in_batches(grid(), grid().left, state);
}
BENCHMARK(Resampler_MonoPerVirtualSecond)->Unit(benchmark::kMillisecond);

// The same with the caches cleared of the table between batches, as in a real-time run, where
// the machine's own work between two batches leaves it out of the nearest caches. Only the
// resampler's own time is counted.
void Resampler_MonoColdPerVirtualSecond(benchmark::State& state) {
    const Grid& g = grid();
    std::vector<int16_t> frames;
    frames.reserve(2 * 48000 * SECONDS + 64);
    std::vector<uint8_t> other_work(size_t{2} << 20);
    for (auto _ : state) {
        machine::Resampler resampler;
        frames.clear();
        std::chrono::steady_clock::duration spent{};
        constexpr size_t batch = 480;
        for (size_t at = 0; at < g.left.size(); at += batch) {
            for (size_t byte = 0; byte < other_work.size(); byte += 64) ++other_work[byte];
            benchmark::ClobberMemory();
            const auto start = std::chrono::steady_clock::now();
            resampler.push(g.left.data() + at, g.left.data() + at, batch);
            resampler.pull(frames);
            spent += std::chrono::steady_clock::now() - start;
        }
        benchmark::DoNotOptimize(frames.data());
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
    report_per_virtual_second(state);
}
BENCHMARK(Resampler_MonoColdPerVirtualSecond)->UseManualTime()->Unit(benchmark::kMillisecond);

struct NullSink final : machine::HostSink {
    uint64_t frames = 0;
    void audio(const int16_t*, size_t frame_count, machine::Tick) override {
        frames += frame_count;
    }
};

// The whole stream: a stereo card's levels at 22.7 kHz, gathered on the grid and resampled.
void AudioStream_CardPerVirtualSecond(benchmark::State& state) {
    for (auto _ : state) {
        NullSink sink;
        machine::AudioStream stream(sink, machine::SoundOutput::resampled);
        machine::AudioStream::Input& input = stream.add_input();
        const machine::RationalPeriod byte{uint64_t{machine::TICKS_PER_SECOND} * 44, 1000000};
        const machine::Tick end = machine::TICKS_PER_SECOND * SECONDS;
        uint32_t noise = 1;
        for (uint64_t k = 1;; ++k) {
            const machine::Tick t = byte.at(0, k);
            if (t > end) break;
            noise = noise * 1103515245u + 12345u;
            const auto level = static_cast<int32_t>((noise >> 16) % 32768) - 16384;
            input.level_until(t, level, -level);
            if (k % 64 == 0) stream.render_until(t);
        }
        stream.finish(end);
        benchmark::DoNotOptimize(sink.frames);
    }
    report_per_virtual_second(state);
}
BENCHMARK(AudioStream_CardPerVirtualSecond)->Unit(benchmark::kMillisecond);

// The whole stream as the PC speaker feeds it: one mono level per 54-tick window.
void AudioStream_SpeakerPerVirtualSecond(benchmark::State& state) {
    for (auto _ : state) {
        NullSink sink;
        machine::AudioStream stream(sink, machine::SoundOutput::resampled);
        machine::AudioStream::Input& input = stream.add_input();
        const machine::Tick end = machine::TICKS_PER_SECOND * SECONDS;
        uint32_t noise = 1;
        for (machine::Tick t = 54; t <= end; t += 54) {
            noise = noise * 1103515245u + 12345u;
            const auto level = static_cast<int32_t>((noise >> 16) % 32768) - 16384;
            input.level_until(t, level, level);
            stream.render_until(t);
        }
        stream.finish(end);
        benchmark::DoNotOptimize(sink.frames);
    }
    report_per_virtual_second(state);
}
BENCHMARK(AudioStream_SpeakerPerVirtualSecond)->Unit(benchmark::kMillisecond);

#ifdef FROSTWICK_HAVE_SOXR
// libsoxr with the recipe the stream used before (16-bit quality, linear phase, one thread),
// on the same grid. Its counters say how far our output is from its: the difference's level
// against the signal's, in dB.
void Soxr_PerVirtualSecond(benchmark::State& state) {
    const Grid& g = grid();
    const size_t n = g.left.size();
    std::vector<float> in(2 * n);
    for (size_t i = 0; i < n; ++i) {
        in[2 * i] = float(g.left[i]) / 32768.0F;
        in[2 * i + 1] = float(g.right[i]) / 32768.0F;
    }
    std::vector<float> out(2 * (48000 * SECONDS + 4096));
    size_t made_total = 0;
    for (auto _ : state) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_t soxr = soxr_create(1193182.0 / 12.0, 48000.0, 2, &error, &io, &quality, &runtime);
        size_t done = 0;
        made_total = 0;
        for (size_t at = 0; at < n; at += 480) {
            size_t taken = 0;
            size_t made = 0;
            soxr_process(soxr, in.data() + 2 * at, 480, &taken, out.data() + 2 * made_total,
                         out.size() / 2 - made_total, &made);
            made_total += made;
            done += taken;
        }
        size_t made = 0;
        soxr_process(soxr, nullptr, 0, nullptr, out.data() + 2 * made_total,
                     out.size() / 2 - made_total, &made);
        made_total += made;
        soxr_delete(soxr);
        benchmark::DoNotOptimize(done);
    }
    report_per_virtual_second(state);
    // Ours on the same input, compared away from the ends.
    machine::Resampler resampler;
    std::vector<int16_t> ours;
    resampler.push(g.left.data(), g.right.data(), n);
    resampler.pull(ours);
    double signal = 0.0;
    double difference = 0.0;
    const size_t frames = std::min(ours.size() / 2, made_total);
    for (size_t i = 2 * 4800; i < 2 * (frames - 4800); ++i) {
        const double theirs = double(out[i]) * 32768.0;
        signal += theirs * theirs;
        difference += (double(ours[i]) - theirs) * (double(ours[i]) - theirs);
    }
    state.counters["ours_vs_soxr_dB"] = 10.0 * std::log10(difference / signal);
}
BENCHMARK(Soxr_PerVirtualSecond)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
