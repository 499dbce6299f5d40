/*
 * Builds the coefficient table once from the stored half, then makes output frames from it one at
 * a time in scalar integers. Each frame takes its phase's row and slope, blends them by the
 * cursor's fraction, sums the products in groups and rounds to 16 bits. The vector form reads the
 * same table and must match these bits, so rounding and shift order are part of the contract.
 */
#include "machine/resampler_frames.hpp"

#include <algorithm>

namespace machine::resampling {

Table::Table() {
    for (uint32_t k = 0; k < PHASE_WIDTH; ++k) {
        // The largest k, 2249, gives 32753, so the fraction stays below 2^15 and fits int16_t.
        fractions[k] = static_cast<int16_t>(k * (uint32_t{1} << FRACTION_BITS) / PHASE_WIDTH);
    }
    for (int p = 0; p <= RESAMPLER_PHASES / 2; ++p) {
        for (int j = 0; j < TAPS; ++j) {
            const auto tap = static_cast<int16_t>(RESAMPLER_HALF_TABLE[p][j]);
            phases[static_cast<size_t>(p)].row[static_cast<size_t>(j)] = tap;
            phases[static_cast<size_t>(RESAMPLER_PHASES - p)]
                .row[static_cast<size_t>(TAPS - 1 - j)] = tap;
        }
    }
    // Needs every row in place first, mirrored ones included; the last row's slope stays zero.
    for (size_t p = 0; p < RESAMPLER_PHASES; ++p) {
        for (size_t j = 0; j < TAPS; ++j) {
            phases[p].slope[j] = static_cast<int16_t>(phases[p + 1].row[j] - phases[p].row[j]);
        }
    }
}

const Table& table() {
    static const Table instance;
    return instance;
}

namespace {

// A frame's coefficient: the row's plus the rounded share `fraction` of the slope.
int32_t coefficient(int16_t row, int16_t slope, int16_t fraction) {
    // Halves round up: slope -3 at fraction 16384 is -1.5 and gives -1.
    return row + ((int32_t{slope} * fraction + (1 << 14)) >> 15);
}

// The frame's coefficients sum to the tap scale plus the slope shares' sum: the centre tap
// gives that back, so every frame passes a steady level exactly.
int16_t to_sample(int32_t group_sum, int32_t slope_sum, int16_t centre) {
    const int64_t sum = (int64_t{group_sum} << GROUP_SHIFT) - int64_t{slope_sum} * centre;
    const int64_t rounded = (sum + (int64_t{1} << 15)) >> 16;
    return static_cast<int16_t>(std::clamp<int64_t>(rounded, -32768, 32767));
}

}  // namespace

// Both sides are always computed, so equal inputs need no special case. The caller must supply
// TAPS samples from each frame's position.
int16_t* frames_plain(Cursor& at, uint64_t count, const int16_t* left, const int16_t* right,
                      Sides /*sides*/, int16_t* out) {
    const Table& t = table();
    for (uint64_t n = 0; n < count; ++n, at.step(), out += 2) {
        const Phase& phase = t.phases[at.phase];
        const int16_t fraction = t.fractions[at.within];
        const int16_t* l = left + at.position;
        const int16_t* r = right + at.position;
        std::array<int32_t, GROUPS> in_left{};
        std::array<int32_t, GROUPS> in_right{};
        int32_t slope_sum = 0;
        for (size_t j = 0; j < TAPS; ++j) {
            const int32_t c = coefficient(phase.row[j], phase.slope[j], fraction);
            slope_sum += c - phase.row[j];
            const size_t group = (j % 8) / 2;
            in_left[group] += l[j] * c;
            in_right[group] += r[j] * c;
        }
        int32_t sum_left = 0;
        int32_t sum_right = 0;
        for (size_t group = 0; group < GROUPS; ++group) {
            // Shifting each group before adding keeps the total in 32 bits; shifting after would
            // change low bits.
            sum_left += in_left[group] >> GROUP_SHIFT;
            sum_right += in_right[group] >> GROUP_SHIFT;
        }
        // Tap HALF - 1 is the grid sample at or before the frame's position.
        out[0] = to_sample(sum_left, slope_sum, l[HALF - 1]);
        out[1] = to_sample(sum_right, slope_sum, r[HALF - 1]);
    }
    return out;
}

}  // namespace machine::resampling
