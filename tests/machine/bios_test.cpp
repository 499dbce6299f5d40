/*
 * Checks the BIOS layer of the emulated PC from the outside: what it leaves in memory, in the
 * video chip and in the interrupt controller. Tests on the fixture get a powered-on Machine,
 * disturb its state through ports and memory, call a BIOS service or let virtual time run, and
 * then read the results back. Timer and stray-interrupt tests reach their handlers through the
 * interrupt vector table, so they depend on the stack set up beforehand and on the CPU's interrupt
 * flag. The last two tests need no machine and check the conversion between clock time and timer
 * ticks.
 */
#include "machine/bios.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.hpp"
#include "machine/rom_font.hpp"

namespace machine {
namespace {

// A device's edge on an interrupt line.
void pulse(IrqLine& line) {
    // The line has to drop again, since a line left high would give a later pulse no rising edge.
    line.raise();
    line.lower();
}

using platform::FarPtr;

// GoogleTest builds a new fixture for each test, so vectors, clock and screen start from power-on
// state every time. The `memory` reference is initialised from `pc` and must stay declared after
// it.
struct BiosTest : ::testing::Test {
    Machine pc;
    Memory& memory = pc.memory();

    void SetUp() override {
        // A stack of its own for the interrupt frames.
        pc.load_stack(0x9000, 0xFFF0);
    }
    // A real-mode vector is an offset and a segment, four bytes in all, so vector 0x1C sits at
    // 0000:0070.
    FarPtr vector(unsigned number) { return memory.read_far(FarPtr(0, uint16_t(number * 4))); }
    // Puts code at an address and points a vector at it.
    void install(uint8_t number, FarPtr at, std::function<void()> code) {
        // Code goes in before the vector points at it, so the vector never leads to an address
        // without its handler.
        pc.cpu().place_code(at, std::move(code));
        memory.write_far(FarPtr(0, uint16_t(number * 4)), at);
    }
    // The offset counts bytes, two to a cell: the character in the low byte, its attribute in the
    // high one. 0x0720 is thus a space in attribute 07.
    uint16_t text_cell(uint16_t offset) { return memory.read16(FarPtr(0xB800, offset)); }
};

// --- power-on -----------------------------------------------------------------------------------

TEST_F(BiosTest, PowerOnLeavesVectorsDataAreaFontTimerAndMaskReady) {
    EXPECT_EQ(vector(0x00), Bios::DEFAULT_HANDLER);
    EXPECT_EQ(vector(0x08), Bios::TIMER_HANDLER);
    // IRQ 0 to 7 arrive at vectors 0x08 to 0x0F. The loop starts at 1 because IRQ 0 has the timer
    // handler checked above.
    for (unsigned irq = 1; irq < 8; ++irq) {
        EXPECT_EQ(vector(0x08 + irq), Bios::HARDWARE_DEFAULT_HANDLER) << "IRQ " << irq;
    }
    EXPECT_EQ(vector(0x1C), Bios::DEFAULT_HANDLER);
    EXPECT_EQ(vector(0xFF), Bios::DEFAULT_HANDLER);

    EXPECT_EQ(memory.read16(Bios::MEMORY_SIZE_KIB), 640);
    EXPECT_EQ(memory.read16(Bios::CRTC_BASE), 0x3D4);
    // These two words are the keyboard buffer's head and tail; equal pointers mean an empty
    // buffer.
    EXPECT_EQ(memory.read16(FarPtr(0x40, 0x1A)), Keyboard::BUFFER_START);
    EXPECT_EQ(memory.read16(FarPtr(0x40, 0x1C)), Keyboard::BUFFER_START);
    EXPECT_EQ(memory.read32(Bios::TICK_COUNT), 0u);

    // The font table is packed at eight bytes a character, one per row: row 3 of character 65 is
    // at offset 65 * 8 + 3 = 523.
    for (unsigned character = 0; character < 128; ++character) {
        for (unsigned row = 0; row < 8; ++row) {
            ASSERT_EQ(memory.read8(Bios::FONT_8X8 + uint16_t(character * 8 + row)),
                      ROM_FONT_8X8[character][row])
                << "character " << character << " row " << row;
        }
    }

    // (The timer's rate shows in the tick count over a minute, below.)
    EXPECT_EQ(pc.pic().mask(), Pic::BOOT_MASK);

    EXPECT_EQ(pc.vga().mode(), VideoMode::text);
    EXPECT_EQ(memory.read8(Bios::VIDEO_MODE), 0x03);
    EXPECT_EQ(text_cell(0), 0x0720);
}

// --- INT 10h ------------------------------------------------------------------------------------

TEST_F(BiosTest, ModeSetClearsTheScreenAndResetsTheChipAndDataArea) {
    // One row per supported mode: the number passed in, then the values expected afterwards in the
    // chip and in the data area.
    struct Case {
        uint8_t mode;
        VideoMode video;
        uint16_t columns, page_size;
        uint8_t character_height;
        uint8_t attribute6, mode_control;
    };
    const Case cases[] = {
        {0x13, VideoMode::graphics, 40, 0xFA00, 8, 0x06, 0x41},
        {0x03, VideoMode::text, 80, 0x1000, 16, 0x14, 0x0C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.mode});
        // Disturb everything the mode set puts back.
        for (uint32_t at = 0xA0000; at <= 0xC0000; ++at) memory.write8(at, 0x5A);
        // Port 0x3C8 selects DAC entry 7 and the three writes to 0x3C9 fill its red, green and
        // blue. The pixel mask at 0x3C6 is spoiled separately.
        pc.ports().write(0x3C8, 7);
        for (int i = 0; i < 3; ++i) pc.ports().write(0x3C9, 0x11);
        pc.ports().write(0x3C6, 0x0F);
        pc.vga().set_bright_backgrounds(true);
        pc.vga().set_cursor(5, 5);
        memory.write16(Bios::CURSOR_POSITIONS, 0x0505);

        pc.bios().set_video_mode(c.mode);

        EXPECT_EQ(pc.vga().mode(), c.video);
        if (c.video == VideoMode::text) {
            // The 0x8000 bytes are eight pages of 0x1000, so the hidden pages must be blanked
            // along with the visible one.
            for (uint16_t offset = 0; offset < 0x8000; offset += 2) {
                ASSERT_EQ(text_cell(offset), 0x0720) << "offset " << offset;
            }
            EXPECT_EQ(memory.read8(0xA0000), 0x5A);
            EXPECT_EQ(memory.read8(0xC0000), 0x5A);  // past the 8 text pages
            EXPECT_EQ(pc.vga().dac_entry(7), (std::array<uint8_t, 3>{42, 42, 42}));
        } else {
            // The whole 64 KiB window must be zero, including the 0x600 bytes beyond the 0xFA00
            // that the data area reports as the page size.
            for (uint32_t at = 0xA0000; at < 0xB0000; ++at) {
                ASSERT_EQ(memory.read8(at), 0) << "at " << at;
            }
            EXPECT_EQ(memory.read8(0xB8000), 0x5A);
            EXPECT_EQ(pc.vga().dac_entry(7), (std::array<uint8_t, 3>{42, 42, 42}));
            EXPECT_EQ(pc.vga().dac_entry(0x20), (std::array<uint8_t, 3>{0, 0, 63}));
        }
        EXPECT_EQ(pc.ports().read(0x3C6), 0xFF);
        EXPECT_EQ(pc.vga().attribute_register(6), c.attribute6);
        EXPECT_EQ(pc.vga().attribute_register(Vga::ATTRIBUTE_MODE_CONTROL), c.mode_control);
        const FramePtr picture = pc.vga().frame();
        // Chip and data area hold the cursor separately, and both were moved to 5,5 above, so each
        // is checked for its own reset.
        EXPECT_EQ(picture->cursor_column, 0);
        EXPECT_EQ(picture->cursor_row, 0);

        EXPECT_EQ(memory.read8(Bios::VIDEO_MODE), c.mode);
        EXPECT_EQ(memory.read16(Bios::SCREEN_COLUMNS), c.columns);
        EXPECT_EQ(memory.read16(Bios::PAGE_SIZE_BYTES), c.page_size);
        EXPECT_EQ(memory.read8(Bios::SCREEN_ROWS_MINUS_ONE), 24);
        EXPECT_EQ(memory.read8(Bios::CHARACTER_HEIGHT), c.character_height);
        EXPECT_EQ(memory.read16(Bios::CRTC_BASE), 0x3D4);
        EXPECT_EQ(memory.read16(Bios::CURSOR_POSITIONS), 0);
    }
}

// 0x83 is mode 0x03 with bit 7 set. The bit is not part of the stored mode number; it shows up as
// bit 7 of the video control byte instead.
TEST_F(BiosTest, ModeSetWithBit7KeepsTheScreenButResetsTheChip) {
    memory.write16(FarPtr(0xB800, 0), 0x1F41);
    pc.ports().write(0x3C8, 1);
    for (int i = 0; i < 3; ++i) pc.ports().write(0x3C9, 0);
    pc.bios().set_video_mode(0x83);
    EXPECT_EQ(text_cell(0), 0x1F41);
    // This neighbouring cell still has its power-on blank, so the mode set wrote nothing odd
    // beside the marked cell.
    EXPECT_EQ(text_cell(2), 0x0720);
    EXPECT_EQ(pc.vga().dac_entry(1), (std::array<uint8_t, 3>{0, 0, 42}));
    EXPECT_EQ(memory.read8(Bios::VIDEO_MODE), 0x03);
    EXPECT_NE(memory.read8(Bios::VIDEO_CONTROL) & 0x80, 0);
    // The flag must not stick: a following mode set without bit 7 takes it away again.
    pc.bios().set_video_mode(0x03);
    EXPECT_EQ(memory.read8(Bios::VIDEO_CONTROL) & 0x80, 0);
}

// Bit 3 of the options byte is the switch; it is OR-ed in so that the other options keep their
// values. Entry 1 then keeps 5,5,5 through the change of mode.
TEST_F(BiosTest, ModeSetCanBeToldToLeaveTheDacAlone) {
    memory.write8(Bios::VGA_OPTIONS, memory.read8(Bios::VGA_OPTIONS) | 0x08);
    pc.ports().write(0x3C8, 1);
    for (int i = 0; i < 3; ++i) pc.ports().write(0x3C9, 5);
    pc.bios().set_video_mode(0x13);
    EXPECT_EQ(pc.vga().dac_entry(1), (std::array<uint8_t, 3>{5, 5, 5}));
}

TEST_F(BiosTest, UnsupportedModeChangesNothing) {
    memory.write16(FarPtr(0xB800, 0), 0x1F41);
    // 0x92 is 0x12 with bit 7 set, so an unsupported mode must be refused with that bit too. The
    // marked cell would reveal a screen clear.
    for (uint8_t mode : {0x00, 0x07, 0x12, 0x92}) {
        pc.bios().set_video_mode(mode);
        EXPECT_EQ(pc.vga().mode(), VideoMode::text) << int{mode};
        EXPECT_EQ(memory.read8(Bios::VIDEO_MODE), 0x03) << int{mode};
        EXPECT_EQ(text_cell(0), 0x1F41) << int{mode};
    }
}

// Selector 0 gives bright backgrounds and 1 gives blinking. Selector 2 comes once after each, so
// that its having no effect is shown from both settings.
TEST_F(BiosTest, BlinkSwitchReachesChipDataAreaAndPicture) {
    struct Step {
        uint8_t selector;
        bool bright;
    };
    // Selector 2 is no function: the setting stays.
    const Step steps[] = {{0, true}, {2, true}, {1, false}, {2, false}, {0, true}};
    for (const Step& step : steps) {
        pc.bios().toggle_blink(step.selector);
        SCOPED_TRACE(int{step.selector});
        EXPECT_EQ(pc.vga().frame()->bright_backgrounds, step.bright);
        EXPECT_EQ((memory.read8(Bios::MODE_SELECT) & Bios::MODE_SELECT_BLINK) != 0, !step.bright);
        EXPECT_EQ((pc.vga().attribute_register(Vga::ATTRIBUTE_MODE_CONTROL) & 0x08) != 0,
                  !step.bright);
    }
    // A mode set brings blinking back.
    pc.bios().set_video_mode(0x03);
    EXPECT_FALSE(pc.vga().frame()->bright_backgrounds);
    EXPECT_NE(memory.read8(Bios::MODE_SELECT) & Bios::MODE_SELECT_BLINK, 0);
}

// --- INT 16h ------------------------------------------------------------------------------------

TEST_F(BiosTest, KeyWaitJumpsTimeToTheKeyWithTheClockRunning) {
    for (bool caller_interrupts : {false, true}) {
        SCOPED_TRACE(caller_interrupts);
        pc.cpu().set_interrupt_flag(caller_interrupts);
        const Tick start = pc.now();
        const uint32_t ticks_before = memory.read32(Bios::TICK_COUNT);
        // Three seconds hold 3 * 1193182 / 65536 = 54.6 timer periods, which is why at least 54
        // ticks are expected below.
        const Tick key_at = start + 3 * TICKS_PER_SECOND;
        // The key press is scheduled before the call because read_key itself moves virtual time
        // forward until a key arrives.
        pc.at(key_at, [this] { pc.keyboard().push(KEY_ESCAPE); });
        EXPECT_EQ(pc.bios().read_key(), KEY_ESCAPE);
        EXPECT_EQ(pc.now(), key_at);
        EXPECT_FALSE(pc.keyboard().peek().has_value());  // removed
        // The timer interrupt ran while the BIOS waited, whatever the caller's flag.
        EXPECT_GE(memory.read32(Bios::TICK_COUNT) - ticks_before, 54u);
        // The wait needs interrupts on for the clock to run, so the caller's setting has to be put
        // back afterwards.
        EXPECT_EQ(pc.cpu().interrupt_flag(), caller_interrupts);
    }
}

TEST_F(BiosTest, KeyWaitTakesAWaitingKeyAtOnceAndPeekLeavesItThere) {
    EXPECT_FALSE(pc.bios().peek_key().ready);
    pc.keyboard().push(KEY_ENTER);
    pc.keyboard().push(KEY_SPACE);
    const platform::KeyPeek peek = pc.bios().peek_key();
    EXPECT_TRUE(peek.ready);
    EXPECT_EQ(peek.key, KEY_ENTER);
    EXPECT_EQ(pc.bios().peek_key().key, KEY_ENTER);
    // Both keys are already queued, so the two reads must leave virtual time where it is and
    // return them in order of arrival.
    const Tick before = pc.now();
    EXPECT_EQ(pc.bios().read_key(), KEY_ENTER);
    EXPECT_EQ(pc.bios().read_key(), KEY_SPACE);
    EXPECT_EQ(pc.now(), before);
}

// --- the timer handler --------------------------------------------------------------------------

TEST_F(BiosTest, ClockCounts18Point2TicksASecondAndCallsTheUserHook) {
    unsigned hook_calls = 0;
    // Starts as true, the value the test rejects, so only a hook that really ran with interrupts
    // off can clear it.
    bool hook_saw_interrupts = true;
    install(0x1C, FarPtr(0x5000, 0), [&] {
        ++hook_calls;
        hook_saw_interrupts = pc.cpu().interrupt_flag();
    });
    pc.cpu().set_interrupt_flag(true);
    pc.run_for(60 * Tick{TICKS_PER_SECOND});
    // 60 s x 1193182 / 65536 = 1092.4
    EXPECT_EQ(memory.read32(Bios::TICK_COUNT), 1092u);
    EXPECT_EQ(hook_calls, 1092u);
    EXPECT_FALSE(hook_saw_interrupts);
    EXPECT_EQ(pc.pic().in_service(), 0);  // every tick ended with its EOI
}

TEST_F(BiosTest, ClockWrapsAtMidnightAndSetsTheFlag) {
    // Two ticks short of the end, the first interrupt gives the day's last count and the second
    // wraps it to 0. The extra 10 in the first run stops it just past an interrupt, so the next
    // full period brings exactly one more.
    pc.bios().set_tick_count(Bios::TICKS_PER_DAY - 2);
    pc.cpu().set_interrupt_flag(true);
    pc.run_for(65536 + 10);
    EXPECT_EQ(memory.read32(Bios::TICK_COUNT), Bios::TICKS_PER_DAY - 1);
    EXPECT_EQ(memory.read8(Bios::MIDNIGHT_FLAG), 0);
    pc.run_for(65536);
    EXPECT_EQ(memory.read32(Bios::TICK_COUNT), 0u);
    EXPECT_EQ(memory.read8(Bios::MIDNIGHT_FLAG), 1);
}

TEST_F(BiosTest, StrayHardwareInterruptIsEndedSoLowerLevelsStillArrive) {
    unsigned line5_calls = 0;
    // Vector 0x0D belongs to IRQ 5. Having replaced the default handler, this code must send the
    // end-of-interrupt command, 0x20 to port 0x20, itself.
    install(0x0D, FarPtr(0x5000, 0x10), [&] {
        ++line5_calls;
        pc.ports().write(0x20, 0x20);
    });
    // A zero mask lets all eight lines through.
    pc.ports().write(0x21, 0x00);
    pc.cpu().set_interrupt_flag(true);
    IrqLine& line3 = pc.pic().line(3);
    IrqLine& line5 = pc.pic().line(5);
    pulse(line3);  // nobody claimed IRQ 3
    pc.run_for(1);
    EXPECT_EQ(pc.pic().in_service(), 0);
    pulse(line5);
    pc.run_for(1);
    EXPECT_EQ(line5_calls, 1u);
    EXPECT_EQ(pc.pic().in_service(), 0);
}

// --- time of day --------------------------------------------------------------------------------

TEST(BiosTime, EveryWholeSecondOfTheDayReadsBackAsItself) {
    for (unsigned hour = 0; hour < 24; ++hour) {
        for (unsigned minute = 0; minute < 60; ++minute) {
            for (unsigned second = 0; second < 60; ++second) {
                // A tick lasts about 5.49 hundredths. Rounding up to the next tick keeps the time
                // read back from falling into the previous second, at the price of up to five
                // hundredths.
                const uint32_t ticks =
                    bios_ticks_for_time(uint8_t(hour), uint8_t(minute), uint8_t(second), 0);
                ASSERT_LT(ticks, Bios::TICKS_PER_DAY);
                const platform::DosTime time = bios_time_for_ticks(ticks);
                ASSERT_EQ(time.hour, hour);
                ASSERT_EQ(time.minute, minute);
                ASSERT_EQ(time.second, second);
                ASSERT_LT(time.hundredths, 6);  // within one tick
            }
        }
    }
}

TEST(BiosTime, HundredthsReadBackWithinOneTickAndNeverEarlier) {
    struct Case {
        uint8_t hour, minute, second, hundredths;
        uint32_t ticks;
    };
    // The expected counts pin the rounding up: 65.9 becomes 66, and 824696.4 becomes 824697.
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {0, 0, 0, 1, 1},           // a hundredth is already into the first tick
        {0, 0, 3, 62, 66},         // 362 x 1193182 / 6553600 = 65.9
        {12, 34, 56, 78, 824697},  // 4529678 hundredths
        {23, 59, 59, 99, Bios::TICKS_PER_DAY - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.hundredths});
        const uint32_t ticks = bios_ticks_for_time(c.hour, c.minute, c.second, c.hundredths);
        EXPECT_EQ(ticks, c.ticks);
        if (c.hour == 23) continue;  // the BIOS day ends before the clock's
        const platform::DosTime time = bios_time_for_ticks(ticks);
        EXPECT_EQ(time.second, c.second);
        EXPECT_GE(time.hundredths, c.hundredths);
        EXPECT_LT(time.hundredths, c.hundredths + 6);
    }
    // The last tick of the BIOS day is still the day's last second.
    const platform::DosTime last = bios_time_for_ticks(Bios::TICKS_PER_DAY - 1);
    // The day has fewer whole ticks than its 24 hours would fill, yet its last one must still read
    // as 23:59:59.
    EXPECT_EQ(last.hour, 23);
    EXPECT_EQ(last.minute, 59);
    EXPECT_EQ(last.second, 59);
}

}  // namespace
}  // namespace machine
