// What the screen shows at one vertical retrace, as a value of its own: the mode, the screen
// bytes, the palette as the monitor's colours, and the text state that decides what the cells
// look like. The VGA builds one per retrace that a host asks for, from a small pool, and hands
// it out by shared pointer, so a host keeps a frame as long as it likes without copying it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "machine/scheduler.hpp"

namespace machine {

enum class VideoMode : uint8_t { text = 0x03, graphics = 0x13 };

// The screen's sizes: mode 03h's 80 x 25 cells of character and attribute at B800:0, mode
// 13h's 320 x 200 palette indices at A000:0.
inline constexpr unsigned TEXT_COLUMNS = 80;
inline constexpr unsigned TEXT_ROWS = 25;
inline constexpr size_t TEXT_BYTES = size_t{TEXT_COLUMNS} * TEXT_ROWS * 2;
inline constexpr unsigned GRAPHICS_WIDTH = 320;
inline constexpr unsigned GRAPHICS_HEIGHT = 200;
inline constexpr size_t GRAPHICS_BYTES = size_t{GRAPHICS_WIDTH} * GRAPHICS_HEIGHT;
inline constexpr uint32_t TEXT_MEMORY = 0xB8000;
inline constexpr uint32_t GRAPHICS_MEMORY = 0xA0000;
inline constexpr size_t DAC_BYTES = 256 * 3;

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Frame {
    Tick tick = 0;  // the retrace this frame was taken at
    uint64_t frame_number = 0;
    VideoMode mode = VideoMode::text;
    // Graphics: the 256 DAC entries as the pixels show them, widened to 8 bits. Text: entries
    // 0..15 are the 16 attribute colours as the attribute controller maps them through the DAC.
    std::array<Rgb, 256> palette{};
    // The DAC's own 256 entries in its 6-bit levels, red, green, blue.
    std::array<uint8_t, DAC_BYTES> dac{};
    bool bright_backgrounds = false;  // text: attribute bit 7 is a bright background, no blink
    bool blink_visible = true;        // text: blinking characters are in their visible phase
    bool cursor_visible = false;      // text: the hardware cursor is in its lit phase
    uint8_t cursor_column = 0;        // 0-based
    uint8_t cursor_row = 0;
    uint8_t cursor_start_line = 13;  // scan lines of the 16-line cell the cursor covers
    uint8_t cursor_end_line = 14;
    // The screen memory of the mode: the first TEXT_BYTES in text mode, all of it in graphics.
    std::array<uint8_t, GRAPHICS_BYTES> screen{};

    const uint8_t* pixels() const { return screen.data(); }
    const uint8_t* cells() const { return screen.data(); }
    std::span<const uint8_t> screen_bytes() const {
        return {screen.data(), mode == VideoMode::graphics ? GRAPHICS_BYTES : TEXT_BYTES};
    }
};

using FramePtr = std::shared_ptr<const Frame>;

// Whether a monitor would show `a` and `b` differently: the one rule for every host that skips
// frames which change nothing. It may say yes to a change nobody could see (a palette entry no
// dot uses), never no to one they could: a hidden cursor, a blink phase with nothing blinking
// and the colours past the 16 of text mode do not count.
bool shows_differently(const Frame& a, const Frame& b);

// Frames to build into, given back for reuse once nobody holds them any more.
class FramePool {
  public:
    // A frame nobody else holds, its contents whatever they were. Allocates only while the
    // hosts hold more frames than ever before.
    std::shared_ptr<Frame> take();
    size_t size() const { return frames_.size(); }

  private:
    std::vector<std::shared_ptr<Frame>> frames_;
};

}  // namespace machine
