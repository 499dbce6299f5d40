// The machine's BIOS: the vector table and data area at power-on, the video services (INT 10h
// functions 00h and 1003h), the keyboard services (INT 16h functions 00h and 01h), the timer
// handler on INT 08h that counts the ticks at 0040:006Ch, and the 8 x 8 font at F000:FA6Eh.
//
// Video modes: only 03h (80 x 25 colour text) and 13h (320 x 200 x 256) exist on this machine.
// A request for any other mode is ignored: the mode, the screen and the data area stay as they
// were.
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
    // Where IRQs 1-7 point until someone claims them: a non-specific EOI, then IRET, so that a
    // stray request never keeps its level (and every level below it) in service.
    static constexpr platform::FarPtr HARDWARE_DEFAULT_HANDLER{0xF000, 0xFF23};
    static constexpr uint8_t TIMER_VECTOR = 0x08;
    static constexpr uint8_t USER_TICK_VECTOR = 0x1C;

    // The data area fields the BIOS keeps (segment 0040h).
    static constexpr platform::FarPtr EQUIPMENT{0x0040, 0x0010};
    static constexpr platform::FarPtr MEMORY_SIZE_KIB{0x0040, 0x0013};
    static constexpr platform::FarPtr VIDEO_MODE{0x0040, 0x0049};
    static constexpr platform::FarPtr SCREEN_COLUMNS{0x0040, 0x004A};
    static constexpr platform::FarPtr PAGE_SIZE_BYTES{0x0040, 0x004C};
    static constexpr platform::FarPtr PAGE_START{0x0040, 0x004E};
    static constexpr platform::FarPtr CURSOR_POSITIONS{0x0040, 0x0050};  // 8 pages: column, row
    static constexpr platform::FarPtr CURSOR_TYPE{0x0040, 0x0060};       // end line, start line
    static constexpr platform::FarPtr ACTIVE_PAGE{0x0040, 0x0062};
    static constexpr platform::FarPtr CRTC_BASE{0x0040, 0x0063};
    static constexpr platform::FarPtr MODE_SELECT{0x0040, 0x0065};  // bit 5: blink
    static constexpr platform::FarPtr TICK_COUNT{0x0040, 0x006C};
    static constexpr platform::FarPtr MIDNIGHT_FLAG{0x0040, 0x0070};
    static constexpr platform::FarPtr SCREEN_ROWS_MINUS_ONE{0x0040, 0x0084};
    static constexpr platform::FarPtr CHARACTER_HEIGHT{0x0040, 0x0085};
    static constexpr platform::FarPtr VIDEO_CONTROL{0x0040, 0x0087};  // bit 7: not cleared
    static constexpr platform::FarPtr VIDEO_SWITCHES{0x0040, 0x0088};
    static constexpr platform::FarPtr VGA_OPTIONS{0x0040, 0x0089};  // bit 3: keep the DAC

    static constexpr uint8_t MODE_SELECT_BLINK = 0x20;
    static constexpr uint8_t VGA_OPTIONS_KEEP_PALETTE = 0x08;
    static constexpr uint8_t MODE_KEEP_MEMORY = 0x80;  // in AL of a mode set
    static constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

    Bios(Memory& memory, Cpu& cpu, SystemBus& bus, Vga& vga, Keyboard& keyboard);

    // Vector table, data area, font, handlers, the timer at 18.2 Hz, the interrupt mask and
    // mode 03h.
    void power_on();
    void set_tick_count(uint32_t ticks);

    // INT 10h function 00h: AL is the mode, bit 7 set to keep the screen memory as it is.
    void set_video_mode(uint8_t mode);
    // INT 10h function 1003h: BL 0 bright backgrounds, 1 blinking; other values do nothing.
    void toggle_blink(uint8_t selector);
    // INT 16h function 00h: waits for a key with interrupts enabled, removes it and returns
    // scan code << 8 | character; the caller's interrupt flag is back as it was afterwards.
    uint16_t read_key();
    // INT 16h function 01h: the next key, left in the buffer.
    platform::KeyPeek peek_key() {
        const auto key = keyboard_.peek();
        return key ? platform::KeyPeek{true, *key} : platform::KeyPeek{};
    }

  private:
    void timer_interrupt();
    void hardware_default_interrupt();

    Memory& memory_;
    Cpu& cpu_;
    SystemBus& bus_;
    Vga& vga_;
    Keyboard& keyboard_;
};

// The BIOS tick count for a time of day, and back; DOS function 2Ch reads the time this way.
//
//   ticks      = ceil(hundredths since midnight x 1193182 / 6553600), at most TICKS_PER_DAY - 1
//   hundredths = floor(ticks x 6553600 / 1193182)
//
// (A tick is 65536 / 1193182 s, 5.49 hundredths.) The time read back is never earlier than the
// time set and less than one tick later, so a start time given in whole seconds, or with
// hundredths below 95, reads back with the same hour, minute and second.
uint32_t bios_ticks_for_time(uint8_t hour, uint8_t minute, uint8_t second, uint8_t hundredths);
platform::DosTime bios_time_for_ticks(uint32_t ticks);

}  // namespace machine
