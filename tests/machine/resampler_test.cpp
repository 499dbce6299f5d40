// The resampler's integers and the sound they make: the table keeps the properties the exact
// sums rely on, the vector code agrees with the plain code to the bit, and tones through the
// whole stream come out flat in the pass band with nothing folded back or mirrored.
#include "machine/resampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "machine/audio_stream.hpp"
#include "machine/resampler_frames.hpp"
#include "machine/resampler_taps.hpp"

namespace machine {
namespace {

TEST(ResamplerTable, RowsPassASteadyLevelAtEveryPhaseAndCannotOverflowTheirSums) {
    for (int p = 0; p <= RESAMPLER_PHASES; ++p) {
        const int16_t* row = resampler_row(p);
        const int16_t* mirror = resampler_row(RESAMPLER_PHASES - p);
        int64_t sum = 0;
        for (int j = 0; j < RESAMPLER_TAPS; ++j) {
            sum += row[j];
            ASSERT_EQ(row[j], mirror[RESAMPLER_TAPS - 1 - j]) << "row " << p << " tap " << j;
        }
        EXPECT_EQ(sum, RESAMPLER_TAP_SCALE) << "row " << p;
        // A group adds the products of the taps with the same pair mod 8; a frame's
        // coefficient lies between its two rows' (give or take the rounding), and with samples
        // of size up to 32768 no group may reach 2^31.
        if (p == RESAMPLER_PHASES) continue;
        const int16_t* next = resampler_row(p + 1);
        for (size_t group = 0; group < resampling::GROUPS; ++group) {
            int64_t size = 0;
            for (int j = 0; j < RESAMPLER_TAPS; ++j) {
                if (static_cast<size_t>((j % 8) / 2) != group) continue;
                size += std::max(std::abs(int32_t{row[j]}), std::abs(int32_t{next[j]})) + 1;
            }
            EXPECT_LT(size * 32768, int64_t{1} << 31) << "row " << p << " group " << group;
        }
        // The 256-bit frame adds the slope shares of the taps j mod 8 in 16 bits, and makes the
        // sample from the groups' sum G and the slope sum times a centre sample in 32 bits: a
        // quarter of each, and the rounding, must fit.
        const int16_t* slope = resampler_slope(p);
        int64_t coefficients = 0;
        int64_t slopes = 0;
        for (int lane = 0; lane < 8; ++lane) {
            int64_t lane_slopes = 0;
            for (int j = lane; j < RESAMPLER_TAPS; j += 8) lane_slopes += std::abs(slope[j]);
            EXPECT_LT(lane_slopes, 32768) << "row " << p << " lane " << lane;
        }
        for (int j = 0; j < RESAMPLER_TAPS; ++j) {
            coefficients += std::max(std::abs(int32_t{row[j]}), std::abs(int32_t{next[j]})) + 1;
            slopes += std::abs(slope[j]);
        }
        EXPECT_LT(slopes * 32768, int64_t{1} << 31) << "row " << p;
        EXPECT_LT((coefficients + slopes) * 8192 + 8192 + 8, int64_t{1} << 31) << "row " << p;
    }
}

// The vector form against its plain twin, frame by frame, at every phase and fraction: random
// samples, and the worst cases, every sample at full scale against the sign of its tap; runs
// of odd and even length (the vector form makes two frames a pass), one side or two.
TEST(ResamplerFrames, TheVectorFormGivesThePlainFormsBitsEvenAtFullScale) {
    if (!resampling::vector_form_available()) GTEST_SKIP() << "no vector form on this host";
    constexpr size_t LENGTH = RESAMPLER_TAPS + 16;
    std::vector<int16_t> left(LENGTH);
    std::vector<int16_t> right(LENGTH);
    uint32_t state = 99;
    for (int round = 0; round < 3000; ++round) {
        const auto remainder = static_cast<uint32_t>(round == 1 ? 287999 : (state >> 7) % 288000);
        const resampling::Cursor start = resampling::Cursor::at(0, remainder);
        const int16_t* row = resampler_row(static_cast<int>(start.phase));
        for (size_t j = 0; j < LENGTH; ++j) {
            state = state * 1103515245u + 12345u;
            if (round % 3 == 0 && j < RESAMPLER_TAPS) {
                left[j] = row[j] < 0 ? int16_t{32767} : int16_t{-32768};
                right[j] = row[j] < 0 ? int16_t{-32768} : int16_t{32767};
            } else {
                left[j] = static_cast<int16_t>(state >> 16);
                right[j] = static_cast<int16_t>(state);
            }
        }
        const auto sides = round % 2 == 0 ? resampling::Sides::two : resampling::Sides::one;
        const int16_t* right_side = sides == resampling::Sides::one ? left.data() : right.data();
        const uint64_t count = 1 + static_cast<uint64_t>(round % 5);
        int16_t vector[10];
        int16_t plain[10];
        resampling::Cursor vector_at = start;
        resampling::Cursor plain_at = start;
        resampling::frames_vector(vector_at, count, left.data(), right_side, sides, vector);
        resampling::frames_plain(plain_at, count, left.data(), right_side, sides, plain);
        for (size_t i = 0; i < 2 * count; ++i) ASSERT_EQ(vector[i], plain[i]) << round << " " << i;
        EXPECT_EQ(vector_at.position, plain_at.position);
        EXPECT_EQ(vector_at.remainder(), plain_at.remainder());
    }
}

// The resampler, in either form, gives the plain frame at every frame's place however its
// input comes in batches: frame n's first tap is grid sample n x 1193182 / 576000 - 23, its
// phase and fraction what is left over; stretches at full scale must not wrap.
TEST(ResamplerFrames, EachFormGivesThePlainFrameAtEveryPlace) {
    constexpr size_t SAMPLES = 30000;
    constexpr int HALF = RESAMPLER_TAPS / 2;
    for (const ResamplerForm form : {ResamplerForm::fastest, ResamplerForm::plain}) {
        for (const bool same_sides : {true, false}) {
            // The silence before the first sample and after the last, as the resampler reads it.
            std::vector<int16_t> left(HALF - 1 + SAMPLES + 2 * RESAMPLER_TAPS, 0);
            std::vector<int16_t> right(left.size(), 0);
            uint32_t state = 5;
            for (size_t i = 0; i < SAMPLES; ++i) {
                state = state * 1103515245u + 12345u;
                const bool loud = i / 1000 % 3 == 1;
                left[HALF - 1 + i] = loud
                                         ? static_cast<int16_t>((state >> 31) != 0 ? 32767 : -32768)
                                         : static_cast<int16_t>(state >> 16);
                right[HALF - 1 + i] = same_sides ? left[HALF - 1 + i] : static_cast<int16_t>(state);
            }
            Resampler resampler(form);
            std::vector<int16_t> frames;
            for (size_t at = 0, batch = 1; at < SAMPLES; at += batch, batch = batch * 7 % 601 + 1) {
                batch = std::min(batch, SAMPLES - at);
                resampler.push(left.data() + HALF - 1 + at, right.data() + HALF - 1 + at, batch);
                resampler.pull(frames);
            }
            resampler.finish(resampler.next_frame() + 21, frames);
            for (size_t n = 0; n < frames.size() / 2; ++n) {
                const uint64_t place = n * uint64_t{596591};
                resampling::Cursor at = resampling::Cursor::at(
                    static_cast<int64_t>(place / 288000), static_cast<uint32_t>(place % 288000));
                int16_t plain[2];
                resampling::frames_plain(at, 1, left.data(), right.data(), resampling::Sides::two,
                                         plain);
                ASSERT_EQ(frames[2 * n], plain[0])
                    << "frame " << n << ", same sides " << same_sides;
                ASSERT_EQ(frames[2 * n + 1], plain[1])
                    << "frame " << n << ", same sides " << same_sides;
            }
            EXPECT_GT(frames.size() / 2, SAMPLES * 48000 / 99431);
        }
    }
}

// Stretches where both sides are the same samples take a one-side path: its frames must be
// the ones the two-side path makes, across the switches between stretches of each kind.
TEST(ResamplerTable, SidesThatAreTheSameGiveTheFramesOfTwoSides) {
    Resampler switching;   // the same sides, then different ones for a while, then the same
    Resampler stereo;      // the same left, and a right side that always differs from it
    Resampler right_side;  // the switching one's right, on the left, with a differing right
    std::vector<int16_t> switching_frames;
    std::vector<int16_t> stereo_frames;
    std::vector<int16_t> right_frames;
    uint32_t state = 7;
    for (int batch = 0; batch < 400; ++batch) {
        // Long pushes, and short ones, which put the frames' first taps at every distance from
        // the last sample where the sides differ.
        const bool short_push = batch % 50 >= 25;
        const size_t count = short_push ? 1 + static_cast<size_t>(batch % 9)
                                        : 100 + static_cast<size_t>(batch % 7) * 90;
        std::vector<int16_t> left(count);
        std::vector<int16_t> right(count);
        std::vector<int16_t> other(count);
        const bool one_differs = short_push ? batch % 50 == 26 : batch % 10 == 3;
        const bool differ = one_differs || (!short_push && batch % 10 >= 6);
        for (size_t i = 0; i < count; ++i) {
            state = state * 1103515245u + 12345u;
            left[i] = static_cast<int16_t>(state >> 16);
            other[i] = static_cast<int16_t>(~left[i]);
            // One differing sample in the middle of a batch, or whole batches that differ.
            right[i] = differ && (!one_differs || i == count / 2) ? other[i] : left[i];
        }
        switching.push(left.data(), right.data(), count);
        stereo.push(left.data(), other.data(), count);
        for (size_t i = 0; i < count; ++i) other[i] = static_cast<int16_t>(~right[i]);
        right_side.push(right.data(), other.data(), count);
        switching.pull(switching_frames);
        stereo.pull(stereo_frames);
        right_side.pull(right_frames);
    }
    switching.finish(switching.next_frame() + 40, switching_frames);
    stereo.finish(stereo.next_frame() + 40, stereo_frames);
    right_side.finish(right_side.next_frame() + 40, right_frames);
    ASSERT_EQ(switching_frames.size(), stereo_frames.size());
    ASSERT_EQ(switching_frames.size(), right_frames.size());
    size_t same_sides = 0;
    for (size_t i = 0; i < switching_frames.size(); i += 2) {
        ASSERT_EQ(switching_frames[i], stereo_frames[i]) << "frame " << i / 2;
        ASSERT_EQ(switching_frames[i + 1], right_frames[i]) << "frame " << i / 2;
        same_sides += switching_frames[i] == switching_frames[i + 1] ? 1 : 0;
    }
    // Most frames read sides that are the same.
    EXPECT_GT(same_sides, switching_frames.size() / 4);
}

// --- tones through the stream --------------------------------------------------------------

constexpr size_t FFT_SIZE = 8192;
constexpr double BIN_HZ = double{AudioStream::OUTPUT_RATE_HZ} / FFT_SIZE;
constexpr double AMPLITUDE = 16000.0;

struct Sink final : HostSink {
    std::vector<int16_t> left;
    void audio(const int16_t* frames, size_t frame_count, Tick) override {
        for (size_t i = 0; i < frame_count; ++i) left.push_back(frames[2 * i]);
    }
};

// The left side of the stream's output for a sine of `hz` held tick by tick, from 0.1 s on,
// FFT_SIZE frames.
std::vector<double> tone_output(double hz) {
    Sink sink;
    AudioStream stream(sink, SoundOutput::resampled);
    AudioStream::Input& input = stream.add_input();
    const Tick end = TICKS_PER_SECOND / 10 + Tick{TICKS_PER_SECOND} * FFT_SIZE / 48000 + 2000;
    for (Tick t = 0; t < end; ++t) {
        const double seconds = (static_cast<double>(t) + 0.5) / TICKS_PER_SECOND;
        const auto level = static_cast<int32_t>(
            std::lround(AMPLITUDE * std::sin(2 * std::numbers::pi * hz * seconds)));
        input.level_until(t + 1, level, level);
    }
    stream.finish(end);
    const size_t first = 4800;
    return {sink.left.begin() + first, sink.left.begin() + first + FFT_SIZE};
}

void fft(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi / double(length));
        for (size_t i = 0; i < n; i += length) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> u = x[i + k];
                const std::complex<double> v = x[i + k + length / 2] * w;
                x[i + k] = u + v;
                x[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Each bin's sine amplitude, through a 4-term Blackman-Harris window (side lobes below -92 dB).
std::vector<double> spectrum(const std::vector<double>& samples) {
    std::vector<std::complex<double>> x(samples.size());
    double gain = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double r = 2 * std::numbers::pi * double(i) / double(samples.size());
        const double w =
            0.35875 - 0.48829 * std::cos(r) + 0.14128 * std::cos(2 * r) - 0.01168 * std::cos(3 * r);
        x[i] = samples[i] * w;
        gain += w;
    }
    fft(x);
    std::vector<double> amplitude(samples.size() / 2);
    for (size_t k = 0; k < amplitude.size(); ++k) amplitude[k] = 2.0 * std::abs(x[k]) / gain;
    return amplitude;
}

double db(double ratio) {
    return 20.0 * std::log10(std::max(ratio, 1e-12));
}

// A tone on bin k, measured exactly: over a whole number of its periods the other bins add
// nothing to it.
double amplitude_on_bin(const std::vector<double>& samples, size_t k) {
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        sum += samples[i] *
               std::polar(1.0, -2 * std::numbers::pi * double(k * i) / double(samples.size()));
    }
    return 2.0 * std::abs(sum) / double(samples.size());
}

TEST(ResamplerSound, ThePassBandIsFlatAndHoldsNothingButTheTone) {
    for (const size_t bin : {17u, 171u, 853u, 1365u, 1706u}) {  // 100 Hz, 1, 5, 8 and 10 kHz
        const std::vector<double> out = tone_output(double(bin) * BIN_HZ);
        const double gain = db(amplitude_on_bin(out, bin) / AMPLITUDE);
        EXPECT_LT(std::abs(gain), 0.1) << double(bin) * BIN_HZ << " Hz";
        // Everything else, aliases and images included, at least 80 dB down.
        const std::vector<double> bins = spectrum(out);
        for (size_t k = 1; k < bins.size(); ++k) {
            if (k + 6 >= bin && k <= bin + 6) continue;  // the tone's own window lobe
            ASSERT_LT(db(bins[k] / AMPLITUDE), -80.0)
                << double(bin) * BIN_HZ << " Hz tone, at " << double(k) * BIN_HZ << " Hz";
        }
    }
}

TEST(ResamplerSound, TonesAboveHalfTheOutputRateDoNotFoldBack) {
    // Each lands, folded, on a bin: 48000 - f.
    for (const size_t alias_bin : {4000u, 3000u, 1706u, 171u}) {  // 24.6, 30.4, 38, 47 kHz in
        const double hz = 48000.0 - double(alias_bin) * BIN_HZ;
        const std::vector<double> out = tone_output(hz);
        EXPECT_LT(db(amplitude_on_bin(out, alias_bin) / AMPLITUDE), -80.0) << hz << " Hz";
    }
}

TEST(ResamplerSound, ASourceChangingItsRateDoesNotClick) {
    // A 1 kHz tone held at the card's rate of one time constant, then another's, without a
    // break: the output's steepest step near the change is no steeper than anywhere else.
    Sink sink;
    AudioStream stream(sink, SoundOutput::resampled);
    AudioStream::Input& input = stream.add_input();
    const Tick change = TICKS_PER_SECOND / 4;
    const Tick end = TICKS_PER_SECOND / 2;
    Tick t = 0;
    for (uint64_t k = 0; t < end; ++k) {
        // Time constants 212 and 210: 22.7 and 21.7 kHz.
        const RationalPeriod period = t < change ? RationalPeriod{TICKS_PER_SECOND * 44, 1000000}
                                                 : RationalPeriod{TICKS_PER_SECOND * 46, 1000000};
        const double seconds = double(t) / TICKS_PER_SECOND;
        const auto level = static_cast<int32_t>(
            std::lround(AMPLITUDE * std::sin(2 * std::numbers::pi * 1000.0 * seconds)));
        const Tick next = t + period.at(0, k + 1) - period.at(0, k);
        input.level_until(next, level, level);
        t = next;
    }
    stream.finish(end);
    auto steepest = [&](size_t from, size_t to) {
        int step = 0;
        for (size_t i = from + 1; i < to; ++i)
            step = std::max(step, std::abs(sink.left[i] - sink.left[i - 1]));
        return step;
    };
    const int near_change = steepest(12000 - 480, 12000 + 480);
    const int elsewhere = std::max(steepest(4800, 10000), steepest(14000, 22000));
    EXPECT_LE(near_change, elsewhere + elsewhere / 20);
    // And the start from silence is the tone's own start: nothing beyond its amplitude.
    for (size_t i = 0; i < 480; ++i) EXPECT_LE(std::abs(sink.left[i]), AMPLITUDE * 1.02) << i;
}

}  // namespace
}  // namespace machine
