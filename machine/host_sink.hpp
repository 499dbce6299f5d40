// What the machine offers the world outside it: a picture at every vertical retrace and the
// sound it made. Every method does nothing by default, so a test needs no host at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/scheduler.hpp"

namespace machine {

enum class VideoMode : uint8_t { text = 0x03, graphics = 0x13 };

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// One displayed frame. The pointers look into the machine's memory and are valid only during
// the call that hands the picture over.
struct Picture {
    Tick tick = 0;                  // the retrace this picture was taken at
    uint64_t frame_number = 0;
    VideoMode mode = VideoMode::text;
    const uint8_t* pixels = nullptr;  // graphics: 320 x 200 palette indices (A000:0)
    const uint8_t* cells = nullptr;   // text: 80 x 25 cells of character, attribute (B800:0)
    // Graphics: the 256 DAC entries widened to 8 bits. Text: entries 0..15 are the 16 attribute
    // colours as the attribute controller maps them through the DAC.
    std::array<Rgb, 256> palette{};
    bool bright_backgrounds = false;  // text: attribute bit 7 is a bright background, no blink
    bool blink_visible = true;        // text: blinking characters are in their visible phase
    bool cursor_visible = false;      // text: the hardware cursor is in its lit phase
    uint8_t cursor_column = 0;        // 0-based
    uint8_t cursor_row = 0;
    uint8_t cursor_start_line = 13;   // scan lines of the 16-line cell the cursor covers
    uint8_t cursor_end_line = 14;
};

class HostSink {
public:
    virtual ~HostSink() = default;
    // Called at the start of every vertical retrace (about 70 times a second of virtual time).
    virtual void present(const Picture& picture) { (void)picture; }
    // Sound for the host, already at the host's rate: interleaved left, right frames.
    virtual void audio(const int16_t* frames, size_t frame_count, Tick tick) {
        (void)frames;
        (void)frame_count;
        (void)tick;
    }
};

}  // namespace machine
