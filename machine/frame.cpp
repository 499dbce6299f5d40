/*
 * Tells whether two frames would look different, splitting by mode before comparing bytes, and
 * recycles frames by their shared pointers' use counts.
 */
#include "machine/frame.hpp"

#include <algorithm>
#include <cstring>

namespace machine {
namespace {

constexpr size_t TEXT_COLOURS = 16;

bool any_blinking_cell(const Frame& frame) {
    // Attributes follow their characters, so the scan reads offsets 1, 3 and so on up to 3999.
    for (size_t at = 1; at < TEXT_BYTES; at += 2) {
        if ((frame.screen[at] & 0x80) != 0) return true;
    }
    return false;
}

}  // namespace

bool shows_differently(const Frame& a, const Frame& b) {
    if (a.mode != b.mode) return true;
    if (a.mode == VideoMode::graphics) {
        return a.palette != b.palette ||
               std::memcmp(a.screen.data(), b.screen.data(), GRAPHICS_BYTES) != 0;
    }
    if (a.bright_backgrounds != b.bright_backgrounds ||
        !std::equal(a.palette.begin(), a.palette.begin() + TEXT_COLOURS, b.palette.begin()) ||
        std::memcmp(a.screen.data(), b.screen.data(), TEXT_BYTES) != 0) {
        return true;
    }
    // The cells are the same from here on.
    if (a.cursor_visible != b.cursor_visible) return true;
    // Both flags are equal by now, so testing one covers both frames.
    if (a.cursor_visible &&
        (a.cursor_column != b.cursor_column || a.cursor_row != b.cursor_row ||
         a.cursor_start_line != b.cursor_start_line || a.cursor_end_line != b.cursor_end_line)) {
        return true;
    }
    // The blink phase shows only on cells that blink.
    return a.blink_visible != b.blink_visible && !a.bright_backgrounds && any_blinking_cell(a);
}

std::shared_ptr<Frame> FramePool::take() {
    for (const std::shared_ptr<Frame>& frame : frames_) {
        // A count of 1 is the pool's own reference; the returned copy makes it 2, which keeps the
        // next call off this frame.
        if (frame.use_count() == 1) return frame;
    }
    frames_.push_back(std::make_shared<Frame>());
    return frames_.back();
}

}  // namespace machine
