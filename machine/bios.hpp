// The machine's BIOS: the vector table and data area at power-on, the video services (INT 10h
// functions 00h and 1003h), the keyboard services (INT 16h functions 00h and 01h), the timer
// handler on INT 08h that counts the ticks at 0040:006Ch, and the 8 x 8 font at F000:FA6Eh.
#pragma once

#include <cstdint>

#include "machine/cpu.hpp"
#include "machine/keyboard.hpp"
#include "machine/memory.hpp"
#include "machine/system_bus.hpp"
#include "machine/vga.hpp"
#include "system/platform.hpp"

namespace machine {

class Bios {
public:
    static constexpr platform::FarPtr FONT_8X8{0xF000, 0xFA6E};
    static constexpr platform::FarPtr TIMER_HANDLER{0xF000, 0xFEA5};
    static constexpr platform::FarPtr DEFAULT_HANDLER{0xF000, 0xFF53};  // a lone IRET
    static constexpr platform::FarPtr TICK_COUNT{0x0040, 0x006C};
    static constexpr platform::FarPtr MIDNIGHT_FLAG{0x0040, 0x0070};
    static constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

    Bios(Memory& memory, Cpu& cpu, SystemBus& bus, Vga& vga, Keyboard& keyboard);

    // Vector table, data area, font, handlers, the timer at 18.2 Hz and mode 03h.
    void power_on();
    void set_tick_count(uint32_t ticks);

    void set_video_mode(uint8_t mode);
    void toggle_blink(uint8_t selector);
    uint16_t read_key();
    platform::KeyPeek peek_key();

private:
    void timer_interrupt();

    Memory& memory_;
    Cpu& cpu_;
    SystemBus& bus_;
    Vga& vga_;
    Keyboard& keyboard_;
};

}  // namespace machine
