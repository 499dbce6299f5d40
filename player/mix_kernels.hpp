// The mixer's inner loops behind one seam: the frame loops that read a run of frames through
// the volume table into one side's sums, the clearing of a silent side, and the output stage
// that turns the sums into a half of unsigned bytes. The plain forms are here; a processor's
// own forms (player/mix_kernels_x86.hpp) fill the same table and give the same bytes.
//
// The sums are interleaved, one 16-bit word a side, FRAME_SUM_BYTES a frame: a side's sums are
// every FRAME_SUM_BYTES from its first, and a kernel that writes one side keeps the other's.
#pragma once

#include <cstdint>

namespace mix_kernels {

inline constexpr uint32_t FRAME_SUM_BYTES = 4;

// One channel as the frame loops read it, through a run of frames whose positions all stay
// inside its sample.
struct ChannelRead {
    const uint8_t* data = nullptr;       // the sample's bytes
    const int8_t* volume_row = nullptr;  // the volume table's row for `volume`
    uint32_t position = 0;               // 24.8; moved on by the loops
    uint16_t step = 0;                   // 8.8
    uint8_t volume = 0;                  // 0..64
    // Whether `volume_row` holds what build_volume_table makes for `volume`, so that a form may
    // compute the row's values instead of looking them up.
    bool row_as_built = false;
    // How many bytes after the sample's last one may be read (a form that loads several bytes
    // at once reads a few past the last position).
    uint32_t readable_after = 0;
};

// Crossfeed's two rows: each side is its own sum through `near` plus the other's through `far`.
struct Crossfeed {
    const int8_t* near_row = nullptr;
    const int8_t* far_row = nullptr;
    uint8_t near_volume = 0;
    uint8_t far_volume = 0;
    bool rows_as_built = false;  // both rows hold what build_volume_table makes
};

struct Kernels {
    // `frames` frames of one channel, or of two summed, into one side's sums from `sums` on.
    void (*mix_one)(ChannelRead& channel, uint8_t* sums, uint32_t frames);
    void (*mix_two)(ChannelRead& first, ChannelRead& second, uint8_t* sums, uint32_t frames);
    // Zero sums for `frames` frames of one side.
    void (*clear_side)(uint8_t* sums, uint32_t frames);
    // A tick's FRAMES_PER_TICK frames of sums as HALF_BUFFER_LEN output bytes.
    void (*write_stereo)(const uint8_t* sums, uint8_t* out);
    void (*write_crossfed)(const uint8_t* sums, uint8_t* out, const Crossfeed& crossfeed);
    void (*write_mono)(const uint8_t* sums, uint8_t* out);
};

// The plain forms, which every other form equals.
const Kernels& plain_kernels();

// Whether `row` holds what build_volume_table makes for `volume` (0..64): the high byte of the
// signed product, times 4.
bool row_as_built(const int8_t* row, uint8_t volume);

}  // namespace mix_kernels
