// The VGA: text mode 03h at B800h and graphics mode 13h at A000h, the DAC with its default
// palettes (ports 3C6h-3C9h), the attribute controller (3C0h/3C1h) with its palette registers
// and the blink or bright-background switch, the CRTC's cursor registers (3D4h/3D5h), and the
// 70 Hz frame whose vertical retrace shows in port 3DAh and offers the host a frame.
//
// The frame is counted in dots of the 25.175 MHz clock: 800 dots a line, 449 lines a frame, the
// first 640 dots of the first 400 lines visible, vertical retrace on lines 412 and 413. Mode 03h
// really runs a 28.322 MHz clock with 900-dot lines; its frame rate differs by 1 part in 70,000,
// so both modes share the one timeline and a mode set does not restart it. Where the beam is
// comes from the current tick; only the start of each retrace is scheduled.
//
// Not modelled: the sequencer (3C4h/3C5h), the graphics controller (3CEh/3CFh), the
// miscellaneous output register and the CRTC's timing and start address registers. Their ports
// read FFh and ignore writes; the picture always shows page 0.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "machine/host_sink.hpp"
#include "machine/memory.hpp"
#include "machine/port_bus.hpp"
#include "machine/scheduler.hpp"

namespace machine {

struct Rgb6 {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    friend bool operator==(const Rgb6&, const Rgb6&) = default;
};
using DacPalette = std::array<Rgb6, 256>;

// The DAC contents the video BIOS loads on a mode set.
DacPalette default_text_palette();      // mode 03h: the 64 EGA colours, then black
DacPalette default_graphics_palette();  // mode 13h: colours, greys, then 9 blocks of 24 hues
// A 6-bit DAC level as an 8-bit host level, by repeating its top bits: 63 -> 255, 42 -> 170.
constexpr uint8_t widen_dac_level(uint8_t level) {
    return static_cast<uint8_t>((level << 2) | (level >> 4));
}

class Vga final : public PortDevice {
  public:
    static constexpr uint32_t DOT_CLOCK_HZ = 25175000;
    static constexpr uint32_t DOTS_PER_LINE = 800;
    static constexpr uint32_t LINES_PER_FRAME = 449;
    static constexpr uint32_t DOTS_PER_FRAME = DOTS_PER_LINE * LINES_PER_FRAME;
    static constexpr uint32_t VISIBLE_DOTS = 640;
    static constexpr uint32_t VISIBLE_LINES = 400;
    static constexpr uint32_t RETRACE_FIRST_LINE = 412;
    static constexpr uint32_t RETRACE_LINES = 2;
    // 70.086 frames a second, as PIT ticks.
    static constexpr RationalPeriod FRAME_PERIOD{uint64_t{TICKS_PER_SECOND} * DOTS_PER_FRAME,
                                                 DOT_CLOCK_HZ};
    // Frames per phase of the hardware blink: the cursor, and blinking characters.
    static constexpr uint64_t CURSOR_BLINK_FRAMES = 8;
    static constexpr uint64_t CHARACTER_BLINK_FRAMES = 16;

    // Attribute controller registers.
    static constexpr uint8_t ATTRIBUTE_MODE_CONTROL = 0x10;
    static constexpr uint8_t ATTRIBUTE_OVERSCAN = 0x11;
    static constexpr uint8_t ATTRIBUTE_PLANE_ENABLE = 0x12;
    static constexpr uint8_t ATTRIBUTE_PANNING = 0x13;
    static constexpr uint8_t ATTRIBUTE_COLOUR_SELECT = 0x14;
    static constexpr uint8_t MODE_CONTROL_BLINK = 0x08;
    // CRTC registers.
    static constexpr uint8_t CRTC_MAXIMUM_SCAN_LINE = 0x09;
    static constexpr uint8_t CRTC_CURSOR_START = 0x0A;
    static constexpr uint8_t CRTC_CURSOR_END = 0x0B;
    static constexpr uint8_t CRTC_CURSOR_HIGH = 0x0E;
    static constexpr uint8_t CRTC_CURSOR_LOW = 0x0F;
    static constexpr uint8_t CURSOR_DISABLE = 0x20;  // in the cursor start register

    // Input status 1 (3DAh).
    static constexpr uint8_t STATUS_DISPLAY_DISABLED = 0x01;
    static constexpr uint8_t STATUS_VERTICAL_RETRACE = 0x08;

    // `after_retrace` runs at each retrace once the sink has had its frame (the machine asks
    // its host's input there).
    Vga(Memory& memory, Scheduler& scheduler, HostSink& sink,
        std::function<void()> after_retrace = {});

    uint8_t port_read(uint16_t port) override;
    void port_write(uint16_t port, uint8_t value) override;

    // What the video BIOS does to the chip on a mode set: the mode, the attribute controller
    // and PEL mask defaults, the cursor at (0, 0) with its default shape. The DAC is loaded
    // apart (`load_default_palette`), since the BIOS may be told to leave it alone.
    void set_mode(VideoMode mode);
    VideoMode mode() const { return mode_; }
    void load_default_palette(VideoMode mode);
    void set_bright_backgrounds(bool bright);
    bool bright_backgrounds() const;
    // The hardware cursor, 0-based, as the BIOS writes it to CRTC 0Eh/0Fh.
    void set_cursor(uint8_t column, uint8_t row);
    void set_cursor_shape(uint8_t start_line, uint8_t end_line);

    // DAC entries as 6-bit levels.
    std::array<uint8_t, 3> dac_entry(uint8_t index) const;
    uint8_t attribute_register(uint8_t index) const { return attribute_[index & 0x1F]; }
    uint8_t crtc_register(uint8_t index) const { return crtc_[index & 0x1F]; }

    // Input status 1 at tick t: retrace and display-disabled bits from where the beam is.
    uint8_t input_status(Tick t) const;
    // The tick at which frame `frame`'s vertical retrace starts (frame 0 is the first).
    static Tick retrace_start(uint64_t frame);

    // The frame as it would show now, from the pool: it allocates only while the hosts hold
    // more frames than before, and converts the palette only when the registers behind it
    // have changed since the last frame.
    FramePtr frame();
    // Retraces so far; the count the blink phases run on.
    uint64_t frame_number() const { return frame_number_; }

  private:
    void on_retrace();
    void write_attribute(uint8_t value);
    uint8_t read_dac_data();
    void write_dac_data(uint8_t value);
    // The DAC entry an attribute colour (text) or a pixel nibble pair (graphics) shows.
    uint8_t text_dac_index(uint8_t colour) const;
    uint8_t graphics_dac_index(uint8_t pixel) const;
    Rgb widened(uint8_t dac_index) const;
    void convert_palette();

    Memory& memory_;
    Scheduler& scheduler_;
    HostSink& sink_;
    std::function<void()> after_retrace_;
    Timer retrace_timer_;
    FramePool frames_;
    // The palette as the monitor shows it, kept from one frame to the next; `palette_stale_`
    // says a register behind it (DAC, PEL mask, attribute controller, mode) has been written.
    std::array<Rgb, 256> shown_palette_{};
    bool palette_stale_ = true;
    uint64_t frame_number_ = 0;
    VideoMode mode_ = VideoMode::text;

    // DAC. One address register serves reads and writes, as on IBM's VGA: a read-index write
    // leaves it one past the entry being read, and reads fetch the entry before it.
    std::array<uint8_t, 768> dac_{};
    uint8_t pel_mask_ = 0xFF;
    uint8_t dac_address_ = 0;
    uint8_t dac_component_ = 0;  // 0 red, 1 green, 2 blue
    bool dac_reading_ = false;
    std::array<uint8_t, 3> dac_pending_{};

    // Attribute controller: 21 registers behind an index/data flip-flop at 3C0h.
    std::array<uint8_t, 32> attribute_{};
    uint8_t attribute_address_ = 0x20;  // bit 5: the palette drives the screen
    bool attribute_data_next_ = false;

    // CRTC register file.
    std::array<uint8_t, 32> crtc_{};
    uint8_t crtc_index_ = 0;
};

}  // namespace machine
