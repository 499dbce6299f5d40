// frostwick-mod's resampler from the mix's 22000 Hz to 48000 Hz: what it keeps (flat within
// 0.1 dB up to 10 kHz), what it takes away (everything else 80 dB down: the mix's images and
// anything folding back), its timing and length, and its vector sums against the plain ones.
// The resampler is part of the tool's library, built where the tool is.
#ifdef FROSTWICK_MOD_SESSION
#include "tools/frostwick-mod/mix_resampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace {

using frostwick_mod::MixResampler;

constexpr double FULL_SCALE = 32767;

// `seconds` of a tone at `hz` on both sides (the right a quarter turn on), through the
// resampler.
std::vector<int16_t> resampled_tone(double hz, double amplitude, double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * MixResampler::INPUT_RATE_HZ);
    std::vector<int16_t> input(2 * frames);
    for (std::size_t n = 0; n < frames; ++n) {
        const double phase =
            2 * std::numbers::pi * hz * static_cast<double>(n) / MixResampler::INPUT_RATE_HZ;
        input[2 * n] = static_cast<int16_t>(std::lround(amplitude * std::sin(phase)));
        input[2 * n + 1] = static_cast<int16_t>(std::lround(amplitude * std::cos(phase)));
    }
    std::vector<int16_t> output;
    MixResampler resampler([&output](const int16_t* out, std::size_t count) {
        output.insert(output.end(), out, out + 2 * count);
    });
    // In pieces of a tick, as the tool hands them over.
    for (std::size_t at = 0; at < frames; at += 440) {
        resampler.add(input.data() + 2 * at, std::min<std::size_t>(440, frames - at));
    }
    resampler.finish();
    return output;
}

struct Measured {
    double gain_db;     // the tone out against the tone in
    double residue_db;  // everything else, against the tone out
};

// One second of one side from 1 s on, where a whole number of cycles of any whole-hertz tone
// fits: the tone found by its own bin, and what is left once it is taken away.
Measured measure(const std::vector<int16_t>& output, std::size_t side, double hz,
                 double amplitude) {
    const std::size_t start = MixResampler::OUTPUT_RATE_HZ;
    const std::size_t count = MixResampler::OUTPUT_RATE_HZ;
    double in_phase = 0;
    double quadrature = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(start + n) /
                             MixResampler::OUTPUT_RATE_HZ;
        const double sample = output[2 * (start + n) + side];
        in_phase += sample * std::sin(phase);
        quadrature += sample * std::cos(phase);
    }
    in_phase *= 2.0 / count;
    quadrature *= 2.0 / count;
    double residue = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(start + n) /
                             MixResampler::OUTPUT_RATE_HZ;
        const double left_over = output[2 * (start + n) + side] - in_phase * std::sin(phase) -
                                 quadrature * std::cos(phase);
        residue += left_over * left_over;
    }
    const double tone = std::hypot(in_phase, quadrature);
    const double tone_power = tone * tone / 2;
    return {20 * std::log10(tone / amplitude), 10 * std::log10(residue / count / tone_power)};
}

TEST(MixResampler, FlatTo10KilohertzWithEverythingElse80DecibelsDown) {
    const double amplitude = FULL_SCALE * 0.89;  // -1 dB
    for (const double hz : {50.0, 440.0, 997.0, 3000.0, 5001.0, 7919.0, 9000.0, 9973.0, 10000.0}) {
        const std::vector<int16_t> output = resampled_tone(hz, amplitude, 2.5);
        for (std::size_t side = 0; side < 2; ++side) {
            const Measured measured = measure(output, side, hz, amplitude);
            EXPECT_LE(std::abs(measured.gain_db), 0.1) << hz << " Hz";
            EXPECT_LE(measured.residue_db, -80) << hz << " Hz";
        }
    }
}

// Frame m stands for m / 48000 s: frame 24000 is mix frame 11000 (0.5 s), the first of a
// step, and frame 23999 stands half a mix frame before, about half way up; the sound ends
// where the mix ends.
TEST(MixResampler, NoDelayAndTheSameLength) {
    for (const std::size_t frames : {1u, 11u, 440u, 22000u, 22001u, 22013u}) {
        std::vector<int16_t> input(2 * frames, 0);
        for (std::size_t n = frames / 2; n < frames; ++n) input[2 * n] = input[2 * n + 1] = 16384;
        std::vector<int16_t> output;
        MixResampler resampler([&output](const int16_t* out, std::size_t count) {
            output.insert(output.end(), out, out + 2 * count);
        });
        resampler.add(input.data(), frames);
        resampler.finish();
        // Frames m with m / 48000 before the end, frames / 22000.
        EXPECT_EQ(output.size() / 2, (frames * 48000 + 21999) / 22000) << frames;
        if (frames == 22000) {
            EXPECT_NEAR(output[2 * 24000], 16384, 100);
            EXPECT_NEAR(output[2 * 23999], 8192, 2000);
            EXPECT_LT(std::abs(output[2 * 23900]), 100);
            EXPECT_NEAR(output[2 * 24100], 16384, 100);
        }
    }
}

TEST(MixResampler, VectorRunsAreThePlainRuns) {
    // Doubled samples span the whole 16 bits; the mix samples the doubling reads are halved.
    std::vector<int16_t> samples(4096);
    uint32_t seed = 12345;
    for (int16_t& sample : samples) {
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<int16_t>(seed >> 16);
    }
    std::vector<int16_t> halved(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        halved[i] = static_cast<int16_t>(samples[i] >> 1);
    }
    // The extremes too: the largest sums the filters can make, either way, held to 16 bits.
    for (std::size_t i = 0; i < 64; ++i) {
        halved[i] = MixResampler::DOUBLING[i] < 0 ? 16383 : -16384;
        halved[100 + i] = MixResampler::DOUBLING[i] < 0 ? -16384 : 16383;
    }
    for (std::size_t i = 0; i < 16; ++i) {
        samples[i] = MixResampler::SECOND[6][i] < 0 ? 32767 : -32768;
        samples[26 + i] = MixResampler::SECOND[0][i] < 0 ? -32768 : 32767;
    }
    using DoublingRun = void (*)(const int16_t*, std::size_t, int16_t*);
    using PhaseRun = void (*)(const int16_t*, std::size_t, std::size_t, int16_t*, std::size_t);
    for (const auto& [doubling, phase_run] :
         {std::pair<DoublingRun, PhaseRun>{frostwick_mod::doubling_run, frostwick_mod::phase_run},
          {frostwick_mod::doubling_run_plain, frostwick_mod::phase_run_sse2}}) {
        for (const std::size_t count : {0u, 1u, 7u, 8u, 9u, 100u, 1000u}) {
            for (std::size_t start = 0; start < 40; start += 13) {
                std::vector<int16_t> plain(2 * count + 1, 7);
                std::vector<int16_t> vector(2 * count + 1, 7);
                frostwick_mod::doubling_run_plain(&halved[start], count, plain.data());
                doubling(&halved[start], count, vector.data());
                ASSERT_EQ(plain, vector) << count << " from " << start;
                for (std::size_t phase = 0; phase < MixResampler::PHASES; ++phase) {
                    frostwick_mod::phase_run_plain(&samples[start], phase, count, plain.data(), 2);
                    phase_run(&samples[start], phase, count, vector.data(), 2);
                    ASSERT_EQ(plain, vector) << count << " from " << start << " phase " << phase;
                }
            }
        }
    }
}

// Each form by name, on runs that end exactly where the plain run stops reading (so a vector
// form that reads further is caught by the sanitizers), around the lengths where a form
// changes from its vector steps to its plain tail.
TEST(MixResampler, EveryFormIsThePlainForm) {
    std::vector<int16_t> halved(2200);
    std::vector<int16_t> samples(2200);
    uint32_t seed = 99;
    for (std::size_t i = 0; i < halved.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        halved[i] = static_cast<int16_t>(static_cast<int16_t>(seed >> 16) >> 1);
        samples[i] = static_cast<int16_t>(seed & 0xFFFF);
    }
    for (std::size_t i = 0; i < 64; ++i) {
        halved[300 + i] = MixResampler::DOUBLING[i] < 0 ? -16384 : 16383;
    }
    for (std::size_t i = 0; i < 16; ++i) {
        samples[500 + i] = MixResampler::SECOND[3][i] < 0 ? 32767 : -32768;
    }
    using DoublingRun = void (*)(const int16_t*, std::size_t, int16_t*);
    using BothRun = void (*)(const int16_t*, const int16_t*, std::size_t, std::size_t, int16_t*);
    struct Form {
        const char* name;
        DoublingRun doubling;
        BothRun both;
    };
    const Form forms[] = {
        {"widest", frostwick_mod::doubling_run, frostwick_mod::phase_run_both},
        {"avx2", frostwick_mod::doubling_run_avx2, frostwick_mod::phase_run_both_avx2},
        {"avx512", frostwick_mod::doubling_run_avx512, frostwick_mod::phase_run_both_avx512},
    };
    for (const Form& form : forms) {
        for (const std::size_t count :
             {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 127u, 128u, 129u, 136u, 143u, 144u, 500u, 1000u}) {
            // The doubling reads count + 63 mix samples, the last at the vector's end.
            const std::vector<int16_t> x(halved.end() - static_cast<std::ptrdiff_t>(count + 63),
                                         halved.end());
            std::vector<int16_t> plain(2 * count + 1, 7);
            std::vector<int16_t> vector(2 * count + 1, 7);
            frostwick_mod::doubling_run_plain(x.data(), count, plain.data());
            form.doubling(x.data(), count, vector.data());
            ASSERT_EQ(plain, vector) << form.name << " doubling " << count;
            for (std::size_t phase = 0; phase < MixResampler::PHASES; ++phase) {
                // Frame k reads up to doubled sample (phase + 11k) / 12 + 15.
                const std::size_t reach =
                    count == 0 ? 0 : (phase + 11 * (count - 1)) / MixResampler::PHASES + 16;
                const std::vector<int16_t> first(
                    samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(reach));
                const std::vector<int16_t> second(
                    samples.end() - static_cast<std::ptrdiff_t>(reach), samples.end());
                frostwick_mod::phase_run_both_plain(first.data(), second.data(), phase, count,
                                                    plain.data());
                form.both(first.data(), second.data(), phase, count, vector.data());
                ASSERT_EQ(plain, vector) << form.name << " phases " << count << " phase " << phase;
            }
        }
    }
}

// A render's blocks make the same frames as a player's ticks, however the mix comes.
TEST(MixResampler, BlocksMakeTheFramesTicksMake) {
    std::vector<uint8_t> bytes(2 * 30011);
    uint32_t seed = 5;
    for (uint8_t& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    const auto resampled = [&bytes](MixResampler::Handing handing, std::size_t piece) {
        std::vector<int16_t> output;
        std::size_t calls = 0;
        MixResampler resampler(
            [&](const int16_t* out, std::size_t count) {
                output.insert(output.end(), out, out + 2 * count);
                ++calls;
            },
            handing);
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            resampler.add(&bytes[at], std::min(piece, bytes.size() - at));
        }
        resampler.finish();
        return std::pair(output, calls);
    };
    const auto [ticks, tick_calls] = resampled(MixResampler::Handing::every_add, 880);
    EXPECT_EQ(ticks.size() / 2, (30011u * 48000 + 21999) / 22000);
    EXPECT_GT(tick_calls, 60u);
    for (const std::size_t piece : {880u, 2u, 20000u, 60022u}) {
        const auto [blocks, block_calls] = resampled(MixResampler::Handing::in_blocks, piece);
        EXPECT_EQ(blocks, ticks) << piece;
        EXPECT_LT(block_calls, tick_calls / 3) << piece;
    }
}

}  // namespace

#endif
