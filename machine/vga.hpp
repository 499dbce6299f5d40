// The VGA: text mode 03h at B800h and graphics mode 13h at A000h, the DAC with its default
// palette (ports 3C6h-3C9h), the blink or bright-background switch, and the 70 Hz frame whose
// vertical retrace shows in port 3DAh and hands a picture to the host.
#pragma once

#include <array>
#include <cstdint>

#include "machine/host_sink.hpp"
#include "machine/memory.hpp"
#include "machine/port_bus.hpp"
#include "machine/scheduler.hpp"

namespace machine {

class Vga final : public PortDevice {
public:
    // 25.175 MHz dot clock, 800 x 449 dots a frame: 70.086 frames a second, as PIT ticks.
    static constexpr RationalPeriod FRAME_PERIOD{uint64_t{TICKS_PER_SECOND} * 800 * 449,
                                                 25175000};

    Vga(Memory& memory, Scheduler& scheduler, HostSink& sink);

    uint8_t port_read(uint16_t port) override;
    void port_write(uint16_t port, uint8_t value) override;

    // What the video BIOS does to the chip on a mode set: the mode, the default DAC for it,
    // the PEL mask. (Clearing the screen memory is the BIOS's part.)
    void set_mode(uint8_t mode);
    VideoMode mode() const { return mode_; }
    void set_bright_backgrounds(bool bright);
    bool bright_backgrounds() const { return bright_backgrounds_; }
    void set_cursor(uint8_t column, uint8_t row);

    // DAC entries as 6-bit levels.
    std::array<uint8_t, 3> dac_entry(uint8_t index) const;
    // The picture as it would show now.
    Picture picture() const;
    uint64_t frame_number() const { return frame_number_; }

private:
    void on_retrace();

    Memory& memory_;
    Scheduler& scheduler_;
    HostSink& sink_;
    Timer retrace_timer_;
    Tick first_frame_ = 0;
    uint64_t frame_number_ = 0;
    VideoMode mode_ = VideoMode::text;
    bool bright_backgrounds_ = false;
    uint8_t cursor_column_ = 0;
    uint8_t cursor_row_ = 0;
    std::array<uint8_t, 768> dac_{};
    uint8_t pel_mask_ = 0xFF;
    uint8_t write_index_ = 0;
    uint8_t read_index_ = 0;
    uint8_t component_ = 0;
    bool dac_reading_ = false;
    std::array<uint8_t, 3> pending_{};
};

}  // namespace machine
