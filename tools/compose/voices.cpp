#include "tools/compose/voices.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "tools/compose/note_table.hpp"

// Sections: the voice table; noise and filters; the pitched one-shots (bell, pluck, bass) as
// sums of decaying partials; the loops (pulse, organ, pad) as whole cycles; the drums; and
// layering, fading and scaling into bytes.

namespace compose {
namespace {

constexpr double TWO_PI = 6.283185307179586;

// Pitched samples are played up to about four times their rate; keeping their partials below
// 0.35 of it keeps the top notes under the mixer's 11 kHz limit. Drums play almost one to one.
constexpr double PITCHED_LIMIT = 0.35;
constexpr double DRUM_LIMIT = 0.45;
// A one-shot's last part is faded to silence, so the end of the sample is never a click.
constexpr double FADE_FRACTION = 0.08;

constexpr std::array<VoiceTraits, 11> TRAITS = {{
    {"bell", false, false, 1.6},
    {"pluck", false, false, 1.3},
    {"pulse", false, true, 0.0},
    {"organ", false, true, 0.0},
    {"pad", false, true, 0.0},
    {"bass", false, false, 1.4},
    {"kick", true, false, 0.4},
    {"snare", true, false, 0.3},
    {"hat", true, false, 0.12},
    {"sleigh", true, false, 0.45},
    {"woodblock", true, false, 0.15},
}};

// xorshift32: small, fast and the same everywhere.
class Noise {
  public:
    explicit Noise(uint32_t seed) : state_(seed != 0 ? seed : 0x6D2B79F5u) {}
    double next() {  // -1 .. 1
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }
    double unit() { return 0.5 * (next() + 1.0); }  // 0 .. 1

  private:
    uint32_t state_;
};

// One-pole filters, enough to shape noise.
class LowPass {
  public:
    LowPass(double cutoff_hz, double rate_hz) : k_(1.0 - std::exp(-TWO_PI * cutoff_hz / rate_hz)) {}
    double operator()(double x) { return y_ += k_ * (x - y_); }

  private:
    double k_;
    double y_ = 0.0;
};

class HighPass {
  public:
    HighPass(double cutoff_hz, double rate_hz) : low_(cutoff_hz, rate_hz) {}
    double operator()(double x) { return x - low_(x); }

  private:
    LowPass low_;
};

struct Partial {
    double ratio;  // to the fundamental
    double amplitude;
    double decay_s;  // time to fall to 1/e
};

// Adds decaying sine partials of fundamental f, starting at sample `start`.
void add_partials(std::vector<double>& out, double frequency_hz, double rate_hz,
                  const std::vector<Partial>& partials, double time_scale, double limit,
                  size_t start = 0) {
    for (const Partial& partial : partials) {
        const double f = frequency_hz * partial.ratio;
        if (f >= limit * rate_hz) continue;
        const double step = TWO_PI * f / rate_hz;
        const double fall = std::exp(-1.0 / (partial.decay_s * time_scale * rate_hz));
        double level = partial.amplitude;
        for (size_t n = start; n < out.size() && level > 1e-5; ++n) {
            out[n] += level * std::sin(step * static_cast<double>(n - start));
            level *= fall;
        }
    }
}

// A short rise at the start of a struck sound: no click, still a sharp attack.
void attack(std::vector<double>& out, double rate_hz, double seconds) {
    const size_t count = std::min(out.size(), static_cast<size_t>(seconds * rate_hz) + 1);
    for (size_t n = 0; n < count; ++n)
        out[n] *= static_cast<double>(n) / static_cast<double>(count);
}

// --- Pitched one-shots ----------------------------------------------------------------------

std::vector<double> bell(double f, double rate, size_t length, double scale) {
    // A struck bar: the fundamental, a faint octave and the bar's inharmonic modes.
    std::vector<double> out(length, 0.0);
    add_partials(out, f, rate,
                 {{1.0, 1.0, 1.2},
                  {2.0, 0.15, 0.6},
                  {2.76, 0.45, 0.5},
                  {5.40, 0.28, 0.25},
                  {8.93, 0.14, 0.14}},
                 scale, PITCHED_LIMIT);
    attack(out, rate, 0.001);
    return out;
}

std::vector<double> pluck(double f, double rate, size_t length, double scale, Noise& noise) {
    // A string plucked near one end: harmonics falling as 1/h, the higher ones dying sooner,
    // and a little noise from the pick.
    std::vector<double> out(length, 0.0);
    std::vector<Partial> partials;
    for (int h = 1; h * f < PITCHED_LIMIT * rate; ++h) {
        const double shape = std::sin(3.14159265358979 * h * 0.18);
        partials.push_back(
            {static_cast<double>(h), shape / std::pow(h, 0.9), 0.9 / (1.0 + 0.45 * (h - 1))});
    }
    add_partials(out, f, rate, partials, scale, PITCHED_LIMIT);
    LowPass soften(2.5 * f, rate);
    const size_t pick = std::min(length, static_cast<size_t>(0.006 * rate));
    for (size_t n = 0; n < pick; ++n) {
        out[n] += 0.15 * soften(noise.next()) * (1.0 - static_cast<double>(n) / pick);
    }
    attack(out, rate, 0.0015);
    return out;
}

std::vector<double> bass(double f, double rate, size_t length, double scale) {
    // A round plucked bass: a strong fundamental with a few quickly fading harmonics.
    std::vector<double> out(length, 0.0);
    add_partials(
        out, f, rate,
        {{1.0, 1.0, 1.1}, {2.0, 0.5, 0.6}, {3.0, 0.22, 0.35}, {4.0, 0.1, 0.25}, {5.0, 0.05, 0.18}},
        scale, PITCHED_LIMIT);
    attack(out, rate, 0.003);
    return out;
}

// --- Loops -------------------------------------------------------------------------------------

struct Loop {
    size_t length;  // bytes, even
    int cycles;     // of the fundamental in the loop
};

// The loop length (8192..16384 bytes) whose whole number of cycles comes closest to the pitch.
Loop choose_loop(double cycles_per_byte) {
    Loop best{8192, 1};
    double best_error = 1e9;
    for (size_t length = 8192; length <= 16384; length += 2) {
        const double exact = cycles_per_byte * static_cast<double>(length);
        const int cycles = std::max(2, static_cast<int>(std::lround(exact)));
        const double error = std::abs(cycles / exact - 1.0);
        if (error < best_error) {
            best_error = error;
            best = {length, cycles};
        }
    }
    return best;
}

// Adds a periodic sum of harmonics, `cycles` fundamental cycles in the loop.
void add_harmonics(std::vector<double>& out, int cycles, const std::vector<double>& amplitudes,
                   double level, double phase) {
    const double length = static_cast<double>(out.size());
    for (size_t h = 1; h <= amplitudes.size(); ++h) {
        if (amplitudes[h - 1] == 0.0) continue;
        const double step = TWO_PI * static_cast<double>(h) * cycles / length;
        for (size_t n = 0; n < out.size(); ++n) {
            out[n] += level * amplitudes[h - 1] *
                      std::sin(step * static_cast<double>(n) + phase * static_cast<double>(h));
        }
    }
}

// How many harmonics of `cycles` a loop may carry below the pitched limit.
size_t harmonic_count(int cycles, size_t length) {
    return static_cast<size_t>(PITCHED_LIMIT * static_cast<double>(length) / (cycles + 1));
}

std::vector<double> pulse(const Loop& loop) {
    // A quarter-width pulse, softened at the top, beside a copy one cycle a loop faster: the
    // two drift through each other once a loop, which moves the tone like a changing width.
    std::vector<double> out(loop.length, 0.0);
    std::vector<double> amplitudes(harmonic_count(loop.cycles, loop.length));
    for (size_t h = 1; h <= amplitudes.size(); ++h) {
        const double x = static_cast<double>(h);
        amplitudes[h - 1] =
            std::sin(3.14159265358979 * x * 0.25) / x / (1.0 + (x / 14.0) * (x / 14.0));
    }
    add_harmonics(out, loop.cycles, amplitudes, 1.0, 0.0);
    add_harmonics(out, loop.cycles + 1, amplitudes, 0.55, 1.3);
    return out;
}

std::vector<double> organ(const Loop& loop) {
    // Flue pipes: the fundamental, octave, twelfth and fifteenth, a little mixture on top, and
    // a faint celeste rank.
    std::vector<double> out(loop.length, 0.0);
    std::vector<double> amplitudes = {1.0, 0.55, 0.3, 0.28, 0.0, 0.12, 0.0, 0.1};
    amplitudes.resize(std::min(amplitudes.size(), harmonic_count(loop.cycles, loop.length)));
    add_harmonics(out, loop.cycles, amplitudes, 1.0, 0.0);
    add_harmonics(out, loop.cycles + 1, amplitudes, 0.25, 0.7);
    return out;
}

std::vector<double> pad(const Loop& loop, Noise& noise) {
    // Three soft sawtooths spread one cycle a loop apart: a small string section.
    std::vector<double> out(loop.length, 0.0);
    std::vector<double> amplitudes(harmonic_count(loop.cycles, loop.length));
    for (size_t h = 1; h <= amplitudes.size(); ++h) {
        const double x = static_cast<double>(h);
        amplitudes[h - 1] = 1.0 / x / (1.0 + (x / 6.0) * (x / 6.0));
    }
    add_harmonics(out, loop.cycles - 1, amplitudes, 0.7, TWO_PI * noise.unit());
    add_harmonics(out, loop.cycles, amplitudes, 1.0, TWO_PI * noise.unit());
    add_harmonics(out, loop.cycles + 1, amplitudes, 0.7, TWO_PI * noise.unit());
    return out;
}

// --- Drums -----------------------------------------------------------------------------------

std::vector<double> kick(double rate, size_t length, double scale, Noise& noise) {
    // A sine falling from about 180 Hz to 50 Hz, with a click of filtered noise at the front.
    std::vector<double> out(length, 0.0);
    LowPass click_filter(3000.0, rate);
    double phase = 0.0;
    for (size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / rate;
        phase += TWO_PI * (50.0 + 130.0 * std::exp(-t / (0.03 * scale))) / rate;
        out[n] = std::sin(phase) * std::exp(-t / (0.2 * scale)) +
                 0.4 * click_filter(noise.next()) * std::exp(-t / 0.002);
    }
    attack(out, rate, 0.0008);
    return out;
}

std::vector<double> snare(double rate, size_t length, double scale, Noise& noise) {
    // Two drum-head tones under a band of snare-wire noise.
    std::vector<double> out(length, 0.0);
    add_partials(out, 190.0, rate, {{1.0, 0.5, 0.05}, {340.0 / 190.0, 0.25, 0.04}}, scale,
                 DRUM_LIMIT);
    HighPass low_cut(1000.0, rate);
    LowPass high_cut(9000.0, rate);
    for (size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / rate;
        out[n] += 0.9 * high_cut(low_cut(noise.next())) * std::exp(-t / (0.085 * scale));
    }
    attack(out, rate, 0.0005);
    return out;
}

std::vector<double> hat(double rate, size_t length, double scale, Noise& noise) {
    // Bright noise, very short.
    std::vector<double> out(length, 0.0);
    HighPass first(7000.0, rate);
    HighPass second(7000.0, rate);
    for (size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / rate;
        out[n] = second(first(noise.next())) * std::exp(-t / (0.025 * scale));
    }
    attack(out, rate, 0.0005);
    return out;
}

std::vector<double> sleigh(double rate, size_t length, double scale, Noise& noise) {
    // A strap of small jingle bells shaken once: a quick run of strikes, each ringing a few of
    // the bells' high, inharmonic modes, over a hiss that fades with them.
    constexpr int BELLS = 6;
    constexpr int STRIKES = 8;
    std::array<std::vector<Partial>, BELLS> bells;
    for (auto& modes : bells) {
        const double base = 3000.0 + 2500.0 * noise.unit();
        for (const double ratio : {1.0, 1.47, 2.09}) {
            modes.push_back({ratio, 0.5 + 0.5 * noise.unit(), 0.03 + 0.03 * noise.unit()});
        }
        for (Partial& mode : modes) mode.ratio *= base / 1000.0;
    }
    std::vector<double> out(length, 0.0);
    double strength = 1.0;
    for (int strike = 0; strike < STRIKES; ++strike) {
        const double time = (strike * 0.018 + 0.006 * noise.unit()) * scale;
        const auto start = static_cast<size_t>(time * rate);
        for (const auto& modes : bells) {
            if (noise.unit() < 0.4) continue;
            std::vector<Partial> struck = modes;
            for (Partial& mode : struck) mode.amplitude *= strength * (0.4 + 0.6 * noise.unit());
            add_partials(out, 1000.0, rate, struck, scale, DRUM_LIMIT, start);
        }
        strength *= 0.72;
    }
    HighPass hiss_filter(5000.0, rate);
    for (size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / rate;
        out[n] += 0.6 * hiss_filter(noise.next()) * std::exp(-t / (0.07 * scale));
    }
    attack(out, rate, 0.0005);
    return out;
}

std::vector<double> woodblock(double rate, size_t length, double scale) {
    // A hollow knock: two short, high tones.
    std::vector<double> out(length, 0.0);
    add_partials(out, 900.0, rate, {{1.0, 1.0, 0.03}, {2100.0 / 900.0, 0.4, 0.015}}, scale,
                 DRUM_LIMIT);
    attack(out, rate, 0.0005);
    return out;
}

// --- Layering and bytes ------------------------------------------------------------------------

void normalise(std::vector<double>& samples) {
    double peak = 0.0;
    for (const double x : samples) peak = std::max(peak, std::abs(x));
    if (peak == 0.0) return;
    for (double& x : samples) x /= peak;
}

}  // namespace

std::optional<Voice> voice_by_name(std::string_view name) {
    for (size_t i = 0; i < TRAITS.size(); ++i) {
        if (TRAITS[i].name == name) return static_cast<Voice>(i);
    }
    return std::nullopt;
}

const VoiceTraits& voice_traits(Voice voice) {
    return TRAITS[static_cast<size_t>(voice)];
}

SampleData synthesise(const Instrument& instrument, int slot) {
    const VoiceTraits& traits = voice_traits(instrument.voices.at(0));
    const int design_index = traits.drum ? DESIGN_INDEX_DRUM : DESIGN_INDEX_PITCHED;
    const double rate = playback_rate_hz(design_index);
    const double frequency = pitch_frequency_hz(instrument.lowest_pitch + design_index);
    const double scale = instrument.length_scale;

    size_t length = 0;
    Loop loop{};
    if (traits.looped) {
        loop = choose_loop(frequency / rate);
        length = loop.length;
    } else {
        double longest = 0.0;
        for (const Voice voice : instrument.voices) {
            longest = std::max(longest, voice_traits(voice).seconds);
        }
        length = static_cast<size_t>(longest * scale * rate);
        length += length % 2;
    }
    if (length > SAMPLE_BYTES_MAX) {
        throw ScoreError(instrument.line, "instrument '" + instrument.name + "' would need " +
                                              std::to_string(length) +
                                              " bytes of sample; a module sample holds at most " +
                                              std::to_string(SAMPLE_BYTES_MAX));
    }

    Noise noise(0x9E3779B9u * static_cast<uint32_t>(slot));
    std::vector<double> mix(length, 0.0);
    for (const Voice voice : instrument.voices) {
        std::vector<double> part;
        switch (voice) {
            case Voice::bell:
                part = bell(frequency, rate, length, scale);
                break;
            case Voice::pluck:
                part = pluck(frequency, rate, length, scale, noise);
                break;
            case Voice::bass:
                part = bass(frequency, rate, length, scale);
                break;
            case Voice::pulse:
                part = pulse(loop);
                break;
            case Voice::organ:
                part = organ(loop);
                break;
            case Voice::pad:
                part = pad(loop, noise);
                break;
            case Voice::kick:
                part = kick(rate, length, scale, noise);
                break;
            case Voice::snare:
                part = snare(rate, length, scale, noise);
                break;
            case Voice::hat:
                part = hat(rate, length, scale, noise);
                break;
            case Voice::sleigh:
                part = sleigh(rate, length, scale, noise);
                break;
            case Voice::woodblock:
                part = woodblock(rate, length, scale);
                break;
        }
        part.resize(length, 0.0);
        normalise(part);
        for (size_t n = 0; n < length; ++n) mix[n] += part[n];
    }
    if (!traits.looped) {
        const auto fade = static_cast<size_t>(FADE_FRACTION * static_cast<double>(length));
        for (size_t i = 0; i < fade; ++i) {
            const double x = static_cast<double>(i + 1) / static_cast<double>(fade + 1);
            mix[length - 1 - i] *= 0.5 - 0.5 * std::cos(3.14159265358979 * x);
        }
    }
    normalise(mix);

    SampleData sample;
    sample.looped = traits.looped;
    sample.bytes.resize(length);
    for (size_t n = 0; n < length; ++n) {
        sample.bytes[n] = static_cast<int8_t>(std::clamp(std::lround(mix[n] * 127.0), -127L, 127L));
    }
    return sample;
}

}  // namespace compose
