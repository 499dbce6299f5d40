// The resampler's frames themselves, behind one seam in two forms: the plain code
// (resampler_frames.cpp), which is the algorithm as it reads, and its vector twin for x86-64
// hosts with AVX2 (resampler_frames_avx2.cpp), which gives the same bits. Tests hold the twin
// to the plain form; bench/sound_benchmarks times both.
//
// Output frame n stands at grid position n x 1193182 / 576000: its coefficients are row p of
// the table plus `fraction` / 2^15 of the slope to row p + 1 (each share rounded as a 16-bit
// rounding multiply-high rounds), times the RESAMPLER_TAPS grid samples of each side about
// that position. The products are added in GROUPS groups, the taps j with the same pair
// j mod 8; each group is shifted down by GROUP_SHIFT and the groups added. tools/resampler-taps
// checks that no group can pass 2^31 with samples up to 32768 in size, so all of it fits 32
// bits in either form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/resampler_taps.hpp"

namespace machine::resampling {

inline constexpr int TAPS = RESAMPLER_TAPS;
inline constexpr int HALF = TAPS / 2;
// Frame n is at grid position n x STEP_NUMERATOR / STEP_DENOMINATOR: 1193182 / 12 / 48000.
inline constexpr uint32_t STEP_DENOMINATOR = 288000;
inline constexpr uint32_t STEP_NUMERATOR = 596591;
inline constexpr uint32_t STEP_WHOLE = STEP_NUMERATOR / STEP_DENOMINATOR;
inline constexpr uint32_t STEP_REMAINDER = STEP_NUMERATOR % STEP_DENOMINATOR;
inline constexpr uint32_t PHASE_WIDTH = STEP_DENOMINATOR / RESAMPLER_PHASES;  // 2250
static_assert(STEP_DENOMINATOR % RESAMPLER_PHASES == 0);
// The fraction between two rows, in 1 / 2^15.
inline constexpr int FRACTION_BITS = 15;
inline constexpr size_t GROUPS = 4;
inline constexpr int GROUP_SHIFT = 2;
static_assert(TAPS % 16 == 0);

// Row p and the slope from it to row p + 1, side by side: one phase's constants for a frame.
struct Phase {
    alignas(32) std::array<int16_t, TAPS> row{};
    // Row p + 1 less row p (none after the last row).
    alignas(32) std::array<int16_t, TAPS> slope{};
};

struct Table {
    Table();
    std::array<Phase, RESAMPLER_PHASES + 1> phases{};
    // How far a position within a phase lies between the two rows, in 1 / 2^15.
    std::array<int16_t, PHASE_WIDTH> fractions{};
};
const Table& table();

// Where the next frame stands: its first tap's index in the buffer, its phase, and how far
// into the phase, in 1 / 288000 of a grid sample.
struct Cursor {
    int64_t position = 0;
    uint32_t phase = 0;
    uint32_t within = 0;

    static Cursor at(int64_t first_tap, uint32_t remainder) {
        return {first_tap, remainder / PHASE_WIDTH, remainder % PHASE_WIDTH};
    }
    uint32_t remainder() const { return phase * PHASE_WIDTH + within; }
    // To the next frame.
    void step() {
        position += STEP_WHOLE;
        phase += STEP_REMAINDER / PHASE_WIDTH;
        within += STEP_REMAINDER % PHASE_WIDTH;
        if (within >= PHASE_WIDTH) {
            within -= PHASE_WIDTH;
            ++phase;
        }
        if (phase >= RESAMPLER_PHASES) {
            phase -= RESAMPLER_PHASES;
            ++position;
        }
    }
};

enum class Sides : uint8_t {
    two,  // each side its own samples
    one,  // the two sides are the same samples over every frame's taps: one side's work
};

// Makes `count` frames from `at` on, left and right interleaved into `out`, reading the
// buffers `left` and `right` from the cursor's position; moves `at` on past them and returns
// where the output ends.
int16_t* frames_plain(Cursor& at, uint64_t count, const int16_t* left, const int16_t* right,
                      Sides sides, int16_t* out);
int16_t* frames_vector(Cursor& at, uint64_t count, const int16_t* left, const int16_t* right,
                       Sides sides, int16_t* out);
// Whether this host can run frames_vector (a build or a processor without it runs the plain
// form there).
bool vector_form_available();

}  // namespace machine::resampling
