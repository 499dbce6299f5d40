#include "host/shared/picture/crt_look.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace host {
namespace {

// How far the screen darkens between lines and brightens on them: a quarter either way.
constexpr double SCANLINE_DEPTH = 0.25;
// The mask: a column's own colour at 1.12, the others at 0.94 (a mean of one).
constexpr uint32_t MASK_OWN = 287;    // 1.12 x 256
constexpr uint32_t MASK_OTHER = 241;  // 0.94 x 256
constexpr uint32_t UNIT = 256;

}  // namespace

void CrtLook::configure(unsigned box_height, const Channels& channels) {
    box_height_ = box_height;
    channels_ = channels;
    // Box rows a monitor line: below 1.5 the scanlines are gone, from 2.5 at full depth.
    const double rows_per_line = double(box_height) / MONITOR_LINES;
    const double depth = SCANLINE_DEPTH * std::clamp(rows_per_line - 1.5, 0.0, 1.0);
    row_gain_.resize(box_height);
    for (unsigned row = 0; row < box_height; ++row) {
        // Where the row's centre lies across its line: 0 at the line's centre, 1/2 between.
        const double position = (row + 0.5) / rows_per_line;
        const double across = position - std::floor(position) - 0.5;
        const double gain = 1.0 + depth * std::cos(2 * std::numbers::pi * across);
        row_gain_[row] = static_cast<uint32_t>(std::lround(gain * UNIT));
    }
    const unsigned shifts[3] = {channels.red_shift, channels.green_shift, channels.blue_shift};
    for (unsigned phase = 0; phase < 3; ++phase) {
        mask_gain_[phase].fill(UNIT);  // the fourth byte (alpha, or nothing) is kept
        for (unsigned channel = 0; channel < 3; ++channel) {
            mask_gain_[phase][shifts[channel] / 8 % 4] = channel == phase ? MASK_OWN : MASK_OTHER;
        }
    }
}

void CrtLook::apply(uint32_t* pixels, size_t pitch_bytes, unsigned box_width, unsigned box_height,
                    unsigned x, unsigned y, unsigned width, unsigned height,
                    const Channels& channels) {
    if (box_height != box_height_ || channels.red_shift != channels_.red_shift ||
        channels.green_shift != channels_.green_shift ||
        channels.blue_shift != channels_.blue_shift) {
        configure(box_height, channels);
    }
    const unsigned right = std::min(x + width, box_width);
    const unsigned bottom = std::min(y + height, box_height);
    // A row's three column phases, each byte's gain with the row's folded in, in 1/65536.
    std::array<std::array<uint32_t, 4>, 3> gains{};
    for (unsigned row = y; row < bottom; ++row) {
        for (unsigned phase = 0; phase < 3; ++phase) {
            for (unsigned byte = 0; byte < 4; ++byte) {
                gains[phase][byte] = byte == channels_.red_shift / 8 % 4 ||
                                             byte == channels_.green_shift / 8 % 4 ||
                                             byte == channels_.blue_shift / 8 % 4
                                         ? mask_gain_[phase][byte] * row_gain_[row]
                                         : UNIT * UNIT;
            }
        }
        auto* line =
            reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + row * pitch_bytes);
        unsigned phase = x % 3;
        for (unsigned column = x; column < right; ++column) {
            const uint32_t pixel = line[column];
            const auto& gain = gains[phase];
            uint32_t result = 0;
            for (unsigned byte = 0; byte < 4; ++byte) {
                const uint32_t value = (pixel >> (8 * byte)) & 0xFF;
                result |= std::min<uint32_t>((value * gain[byte]) >> 16, 0xFF) << (8 * byte);
            }
            line[column] = result;
            phase = phase == 2 ? 0 : phase + 1;
        }
    }
}

}  // namespace host
