/*
 * Plays the part of a PC's system BIOS: native code placed at the handler addresses, working on a
 * data area in the machine's own memory. power_on lays out the interrupt vectors, data area, font,
 * timer and interrupt mask, and ends with a text mode set; the video, keyboard and timer services
 * build on that state. The tick count and the video fields live in machine memory rather than in
 * members, so programs that access them there share them with these methods. Two free functions
 * convert between tick counts and times of day.
 */
#include "machine/bios.hpp"

#include <algorithm>

#include "machine/pic.hpp"
#include "machine/rom_font.hpp"

namespace machine {

namespace {

constexpr uint16_t PIC_COMMAND = 0x20;
constexpr uint16_t PIC_MASK = 0x21;
constexpr uint8_t NON_SPECIFIC_EOI = 0x20;
constexpr uint16_t PIT_COUNTER0 = 0x40;
constexpr uint16_t PIT_CONTROL = 0x43;
constexpr uint8_t COUNTER0_MODE3_BOTH_BYTES = 0x36;

constexpr uint16_t TEXT_SEGMENT = 0xB800;
constexpr uint16_t TEXT_MEMORY_BYTES = 0x8000;  // 8 pages of 1000h bytes
constexpr uint16_t BLANK_CELL = 0x0720;         // a space, light grey on black
constexpr uint16_t GRAPHICS_SEGMENT = 0xA000;

constexpr uint16_t EQUIPMENT_COLOUR_80 = 0x0020;  // initial video: 80 x 25 colour
constexpr uint16_t CONVENTIONAL_MEMORY_KIB = 640;
constexpr uint16_t CRTC_COLOUR_PORT = 0x3D4;
constexpr uint8_t MODE_SELECT_TEXT = 0x29;        // 80 columns, video on, blink
constexpr uint16_t DEFAULT_CURSOR_TYPE = 0x0607;  // lines 6-7 of an 8-line cell
constexpr uint8_t DEFAULT_VIDEO_CONTROL = 0x60;
constexpr uint8_t DEFAULT_VIDEO_SWITCHES = 0x09;
constexpr uint8_t DEFAULT_VGA_OPTIONS = 0x11;  // VGA active, 400 lines

// A tick lasts 65536 / PIT_INPUT_HZ seconds, so hundredths are ticks x 6553600 / PIT_INPUT_HZ.
// Both conversions divide last, so no rounded tick length adds up over the day.
constexpr uint64_t HUNDREDTHS_PER_TICK_NUMERATOR = 6553600;  // 65536 x 100
constexpr uint8_t VECTOR_COUNT_IRQ = 8;

// Each entry of the table at 0:0 is a four-byte far pointer: vector 8 lies at 0:0020h.
platform::FarPtr vector_address(unsigned vector) {
    return platform::FarPtr(0, static_cast<uint16_t>(vector * 4));
}

// What the data area says about each mode.
struct ModeFacts {
    uint16_t columns;
    uint16_t page_size_bytes;
    uint8_t rows_minus_one;
    uint8_t character_height;
};
// A text page holds 80 x 25 x 2 = 4000 bytes of cells but takes up 1000h (4096); the graphics page
// is 320 x 200 = FA00h bytes, seen as 40 x 25 cells of 8 x 8 pixels.
constexpr ModeFacts TEXT_FACTS{80, 0x1000, 24, 16};
constexpr ModeFacts GRAPHICS_FACTS{40, 0xFA00, 24, 8};

}  // namespace

Bios::Bios(Memory& memory, Cpu& cpu, SystemBus& bus, Vga& vga, Keyboard& keyboard)
    : memory_(memory), cpu_(cpu), bus_(bus), vga_(vga), keyboard_(keyboard) {}

void Bios::power_on() {
    // Must come before the specific vectors, which overwrite their entries. An interrupt left on
    // the default handler does nothing.
    for (unsigned vector = 0; vector < 256; ++vector) {
        memory_.write_far(vector_address(vector), DEFAULT_HANDLER);
    }
    memory_.write_far(vector_address(TIMER_VECTOR), TIMER_HANDLER);
    // Starts at 1 because IRQ 0 is the timer's. These lines need a handler of their own, since the
    // default one sends no end of interrupt.
    for (unsigned irq = 1; irq < VECTOR_COUNT_IRQ; ++irq) {
        memory_.write_far(vector_address(Pic::VECTOR_BASE + irq), HARDWARE_DEFAULT_HANDLER);
    }
    cpu_.place_code(DEFAULT_HANDLER, [] {});
    cpu_.place_code(TIMER_HANDLER, [this] { timer_interrupt(); });
    cpu_.place_code(HARDWARE_DEFAULT_HANDLER, [this] { hardware_default_interrupt(); });

    // Clears 400h to 4FFh before any field is filled in; done later, it would wipe them.
    for (uint16_t offset = 0; offset < 0x100; ++offset) memory_.write8(0x400u + offset, 0);
    memory_.write16(EQUIPMENT, EQUIPMENT_COLOUR_80);
    memory_.write16(MEMORY_SIZE_KIB, CONVENTIONAL_MEMORY_KIB);
    memory_.write8(VIDEO_CONTROL, DEFAULT_VIDEO_CONTROL);
    memory_.write8(VIDEO_SWITCHES, DEFAULT_VIDEO_SWITCHES);
    memory_.write8(VGA_OPTIONS, DEFAULT_VGA_OPTIONS);
    keyboard_.reset();

    for (unsigned character = 0; character < ROM_FONT_8X8.size(); ++character) {
        for (unsigned row = 0; row < 8; ++row) {
            memory_.write8(FONT_8X8 + static_cast<uint16_t>(character * 8 + row),
                           ROM_FONT_8X8[character][row]);
        }
    }

    // Counter 0 at its slowest, 65536 input clocks a tick: 18.2 Hz.
    bus_.out(PIT_CONTROL, COUNTER0_MODE3_BOTH_BYTES);
    // The count goes in low byte first, then high byte, and the counter takes 0 as 65536.
    bus_.out(PIT_COUNTER0, 0x00);
    bus_.out(PIT_COUNTER0, 0x00);
    bus_.out(PIC_MASK, Pic::BOOT_MASK);

    // Comes last because the mode set reads VGA_OPTIONS and VIDEO_CONTROL, which need their
    // defaults by then.
    set_video_mode(0x03);
}

void Bios::set_tick_count(uint32_t ticks) {
    memory_.write32(TICK_COUNT, ticks);
}

// --- video --------------------------------------------------------------------------------------

void Bios::set_video_mode(uint8_t mode_and_flag) {
    const auto number = static_cast<uint8_t>(mode_and_flag & ~MODE_KEEP_MEMORY);
    if (number != static_cast<uint8_t>(VideoMode::text) &&
        number != static_cast<uint8_t>(VideoMode::graphics)) {
        // An unsupported mode changes nothing, neither the display nor the data area.
        return;
    }
    const auto mode = static_cast<VideoMode>(number);
    const bool keep_memory = (mode_and_flag & MODE_KEEP_MEMORY) != 0;

    vga_.set_mode(mode);
    if ((memory_.read8(VGA_OPTIONS) & VGA_OPTIONS_KEEP_PALETTE) == 0) {
        vga_.load_default_palette(mode);
    }
    if (!keep_memory) {
        if (mode == VideoMode::text) {
            for (uint32_t offset = 0; offset < TEXT_MEMORY_BYTES; offset += 2) {
                memory_.write16(platform::FarPtr(TEXT_SEGMENT, static_cast<uint16_t>(offset)),
                                BLANK_CELL);
            }
        } else {
            // The offset is 32 bits wide because a 16-bit one would wrap to 0 before reaching
            // 10000h, and the loop would never end.
            for (uint32_t offset = 0; offset < 0x10000; ++offset) {
                memory_.write8(platform::FarPtr(GRAPHICS_SEGMENT, static_cast<uint16_t>(offset)),
                               0);
            }
        }
    }

    const ModeFacts& facts = mode == VideoMode::text ? TEXT_FACTS : GRAPHICS_FACTS;
    memory_.write8(VIDEO_MODE, number);
    memory_.write16(SCREEN_COLUMNS, facts.columns);
    memory_.write16(PAGE_SIZE_BYTES, facts.page_size_bytes);
    memory_.write16(PAGE_START, 0);
    for (uint16_t page = 0; page < 8; ++page) {
        memory_.write16(CURSOR_POSITIONS + static_cast<uint16_t>(page * 2), 0);
    }
    memory_.write16(CURSOR_TYPE, DEFAULT_CURSOR_TYPE);
    memory_.write8(ACTIVE_PAGE, 0);
    memory_.write16(CRTC_BASE, CRTC_COLOUR_PORT);
    if (mode == VideoMode::text) memory_.write8(MODE_SELECT, MODE_SELECT_TEXT);
    memory_.write8(SCREEN_ROWS_MINUS_ONE, facts.rows_minus_one);
    memory_.write8(CHARACTER_HEIGHT, facts.character_height);
    const uint8_t control = memory_.read8(VIDEO_CONTROL);
    // The keep-memory flag has the same bit here as in the requested mode; the other control bits
    // stay as they were.
    memory_.write8(VIDEO_CONTROL, static_cast<uint8_t>((control & ~MODE_KEEP_MEMORY) |
                                                       (keep_memory ? MODE_KEEP_MEMORY : 0)));
}

void Bios::toggle_blink(uint8_t selector) {
    if (selector > 1) return;
    const bool blink = selector == 1;
    // The display and the MODE_SELECT copy change together, so a program reading the data area
    // sees the setting in force.
    vga_.set_bright_backgrounds(!blink);
    const uint8_t select = memory_.read8(MODE_SELECT);
    memory_.write8(MODE_SELECT, static_cast<uint8_t>(blink ? (select | MODE_SELECT_BLINK)
                                                           : (select & ~MODE_SELECT_BLINK)));
}

// --- keyboard -----------------------------------------------------------------------------------

uint16_t Bios::read_key() {
    // The BIOS waits with interrupts enabled, so the clock keeps ticking while nobody types.
    struct RestoreInterruptFlag {
        Cpu& cpu;
        bool was_enabled;
        // Runs on return, and also if idle throws, so the caller gets its own interrupt flag back.
        ~RestoreInterruptFlag() { cpu.set_interrupt_flag(was_enabled); }
    } restore{cpu_, cpu_.interrupt_flag()};
    cpu_.set_interrupt_flag(true);
    for (;;) {
        if (const auto key = keyboard_.pop()) return *key;
        bus_.idle();
    }
}

// --- interrupt handlers -------------------------------------------------------------------------

void Bios::timer_interrupt() {
    uint32_t ticks = memory_.read32(TICK_COUNT) + 1;
    // Tests for at least a day, not equality, since a count stored from outside may already lie
    // past it; such a count goes to 0 at the next tick.
    if (ticks >= TICKS_PER_DAY) {
        ticks = 0;
        memory_.write8(MIDNIGHT_FLAG, 1);
    }
    memory_.write32(TICK_COUNT, ticks);
    // The user's tick handler runs before the end of interrupt, so the controller holds back
    // further timer interrupts until it returns.
    cpu_.interrupt(USER_TICK_VECTOR);
    bus_.out(PIC_COMMAND, NON_SPECIFIC_EOI);
}

void Bios::hardware_default_interrupt() {
    // Without this the controller would keep the line in service and block it and those of lower
    // priority.
    bus_.out(PIC_COMMAND, NON_SPECIFIC_EOI);
}

// --- time of day --------------------------------------------------------------------------------

uint32_t bios_ticks_for_time(uint8_t hour, uint8_t minute, uint8_t second, uint8_t hundredths) {
    const uint64_t since_midnight =
        ((uint64_t{hour} * 60 + minute) * 60 + second) * 100 + hundredths;
    // Rounds up, so that reading the time back never gives an earlier one, short of the day's end.
    // One second is 18.2 ticks: 19 read back as 1.04 s, where 18 would give 0.98 s. The product
    // needs 64 bits.
    const uint64_t ticks =
        (since_midnight * platform::PIT_INPUT_HZ + HUNDREDTHS_PER_TICK_NUMERATOR - 1) /
        HUNDREDTHS_PER_TICK_NUMERATOR;
    // The BIOS day is 1800B0h ticks, a fifth of a second short of 24 hours: times in that
    // last fifth all give the day's last tick (which reads back as 23:59:59.79).
    return static_cast<uint32_t>(std::min<uint64_t>(ticks, Bios::TICKS_PER_DAY - 1));
}

platform::DosTime bios_time_for_ticks(uint32_t ticks) {
    const uint64_t since_midnight =
        uint64_t{ticks} * HUNDREDTHS_PER_TICK_NUMERATOR / platform::PIT_INPUT_HZ;
    platform::DosTime time;
    time.hundredths = static_cast<uint8_t>(since_midnight % 100);
    time.second = static_cast<uint8_t>(since_midnight / 100 % 60);
    time.minute = static_cast<uint8_t>(since_midnight / 6000 % 60);
    // Not reduced modulo 24, so the count must be below TICKS_PER_DAY for a valid hour.
    time.hour = static_cast<uint8_t>(since_midnight / 360000);
    return time;
}

}  // namespace machine
