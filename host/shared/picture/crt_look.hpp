// --look crt: the picture as a VGA monitor shows it, drawn over box pixels already scaled.
// The monitor draws 400 lines a frame in both modes (mode 13h sends each of its 200 rows
// twice), and between its lines the screen is darker: each box row is brightened or darkened by
// where it falls across its line. Over that, a light aperture mask: the box's columns favour
// red, green and blue in turn. Both patterns average to one, so the picture's brightness is
// kept, short of channels near full, which stop there.
//
// Box pixels are 32 bits of four 8-bit channels; the caller says where red, green and blue
// are. Scanlines need room: below two box rows a line they fade out, as they would merge into
// stripes that beat against the lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// --look: how the picture looks.
enum class Look : uint8_t { plain, crt };

class CrtLook {
  public:
    static constexpr unsigned MONITOR_LINES = 400;

    // The byte shifts (0, 8, 16, 24) of red, green and blue in a box pixel.
    struct Channels {
        unsigned red_shift = 0;
        unsigned green_shift = 8;
        unsigned blue_shift = 16;
    };

    // Applies the look to the part of the box from (x, y), `width` x `height` pixels, of a box
    // `box_width` x `box_height` starting at `pixels` with rows `pitch_bytes` apart. Each pixel
    // must be drawn afresh before (the look is not undone).
    void apply(uint32_t* pixels, size_t pitch_bytes, unsigned box_width, unsigned box_height,
               unsigned x, unsigned y, unsigned width, unsigned height, const Channels& channels);

  private:
    void configure(unsigned box_height, const Channels& channels);

    unsigned box_height_ = 0;
    Channels channels_{~0u, ~0u, ~0u};
    // Per box row, its scanline gain in 1/256; per column phase, each byte's mask gain.
    std::vector<uint32_t> row_gain_;
    std::array<std::array<uint32_t, 4>, 3> mask_gain_{};
};

}  // namespace host
