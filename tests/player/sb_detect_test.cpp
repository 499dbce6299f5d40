/*
 * Checks how a sound card is found and spoken to: the search over base ports, the probe for its
 * interrupt line, single DSP and mixer writes, and the error line a failed reset prints. A test
 * boots a machine with or without a card, or adds a scripted DSP whose answers and busy time it
 * sets, then calls one driver routine and reads the recorded port traffic and the state. Recording
 * has to begin after boot and before the routine under test.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/player/sound_fixture.hpp"
#include "text/text.hpp"

namespace sound_test {
namespace {

class SbDetectTest : public SoundTest {
  protected:
    // The mask and the four probed vectors as they stood before.
    struct Before {
        uint8_t mask;
        platform::FarPtr vectors[4];
    };
    Before before() {
        Before b{pc().pic().mask(), {}};
        const uint8_t numbers[] = {0x0A, 0x0B, 0x0D, 0x0F};
        for (int i = 0; i < 4; ++i) b.vectors[i] = vector(numbers[i]);
        return b;
    }
    void expect_restored(const Before& b) {
        EXPECT_EQ(pc().pic().mask(), b.mask);
        const uint8_t numbers[] = {0x0A, 0x0B, 0x0D, 0x0F};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(vector(numbers[i]), b.vectors[i]) << +numbers[i];
    }
    // A reset writes 1 and then 0 to base + 6; counting the 1s gives one per reset.
    size_t resets_at(uint16_t base) {
        size_t count = 0;
        for (uint8_t value : recorder().writes_to(static_cast<uint16_t>(base + 6)))
            count += value == 1;
        return count;
    }
};

TEST_F(SbDetectTest, ScansTheUsualPortsInOrderAndStopsAtTheFirstThatAnswers) {
    struct Case {
        machine::MachineConfig config;
        uint16_t found;  // 0: none
    };
    const Case cases[] = {{card_at(0x220, 7), 0x220}, {card_at(0x260, 5), 0x260}, {no_card(), 0}};
    for (const Case& c : cases) {
        boot(c.config);
        record_everything(0x200, 0x27F);
        // A marker no search would store: if it is still there after the search, no card was found
        // and sb_port was left alone.
        state().sb_port = 0x1234;
        sb_detect();
        // Without a card the search runs to its last base, 0x260. With one at 0x220, base 0x210
        // gets a reset and 100 polls, 0x220 a reset, and 0x230 to 0x270 must see no access.
        const uint16_t last_tried = c.found != 0 ? c.found : 0x260;
        for (uint16_t base = 0x210; base <= last_tried; base += 0x10) {
            EXPECT_EQ(resets_at(base), 1u) << std::hex << base;
            // Every port that stays silent is polled its full 100 times.
            if (base != c.found) {
                EXPECT_EQ(recorder().reads_of(base + 0x0E), 100u) << base;
            }
        }
        for (uint16_t base = static_cast<uint16_t>(last_tried + 0x10); base <= 0x270;
             base += 0x10) {
            EXPECT_EQ(recorder().accesses_between(base, base + 0x0F), 0u) << std::hex << base;
        }
        EXPECT_EQ(recorder().accesses_between(0x200, 0x20F), 0u);
        EXPECT_EQ(uint16_t(state().sb_port), c.found != 0 ? c.found : 0x1234);
        EXPECT_EQ(state().output_mode, c.found != 0 ? OUTPUT_SOUND_BLASTER : OUTPUT_SPEAKER);
    }
}

TEST_F(SbDetectTest, TheInterruptProbeFindsLines2357AndRestoresMaskAndVectors) {
    struct Case {
        uint8_t line;
        uint16_t mode;
    };
    const Case cases[] = {{2, OUTPUT_SOUND_BLASTER}, {3, OUTPUT_SOUND_BLASTER},
                          {5, OUTPUT_SOUND_BLASTER}, {7, OUTPUT_SOUND_BLASTER},
                          {4, OUTPUT_SPEAKER},       {6, OUTPUT_SPEAKER}};
    for (const Case& c : cases) {
        boot(card_at(0x240, c.line));
        // Line 4 open before: it stays open; the probe only ever opens 2, 3, 5 and 7.
        platform::port_out(0x21, static_cast<uint8_t>(pc().pic().mask() & ~0x10));
        const Before b = before();
        sb_detect();
        EXPECT_EQ(state().output_mode, c.mode) << +c.line;
        EXPECT_EQ(state().sb_irq, c.mode == OUTPUT_SOUND_BLASTER ? c.line : 0) << +c.line;
        EXPECT_EQ(uint16_t(state().sb_port), 0x240);
        expect_restored(b);
    }
}

TEST_F(SbDetectTest, ADspThatAnswersAWrongByteFirstIsStillFound) {
    boot(no_card());
    ScriptedDsp dsp(pc(), 0x230, 5);
    dsp.reset_answers = {{0x55, 0xAA}};
    sb_detect();
    EXPECT_EQ(uint16_t(state().sb_port), 0x230);
    EXPECT_EQ(state().sb_irq, 5);
    EXPECT_EQ(state().output_mode, OUTPUT_SOUND_BLASTER);
    // 0xF2 asks the DSP to raise its interrupt; it is the one command detection sends, so the
    // probe starts no sound.
    EXPECT_EQ(dsp.written, (std::vector<uint8_t>{0xF2}));
}

TEST_F(SbDetectTest, ADspWriteWaitsForAReadyDspAndSkipsOnlyWhileItStaysBusy) {
    boot(no_card());
    state().sb_port = 0x220;
    ScriptedDsp dsp(pc(), 0x220, 5);
    record_everything(0x220, 0x22F);
    // Puts the recorder in front of the scripted DSP, so its status reads are counted as well as
    // answered.
    recorder().watch(0x220, 0x22F, &dsp);
    // Slow but ready well inside the bound: the byte goes through.
    dsp.busy_reads = 5000;
    ASSERT_TRUE(dsp_write(0xD1));
    ASSERT_TRUE(dsp_write(0xD3));
    EXPECT_EQ(dsp.written, (std::vector<uint8_t>{0xD1, 0xD3}));
    EXPECT_GE(recorder().reads_of(0x22C), 5000u);

    // Busy for good: each write is one bounded wait and nothing is written, the second write
    // waiting as long as the first.
    dsp.always_busy = true;
    recorder().accesses.clear();
    EXPECT_FALSE(dsp_write(0x40));
    EXPECT_EQ(recorder().reads_of(0x22C), DSP_WRITE_POLLS);
    EXPECT_FALSE(dsp_write(0x40));
    // The count runs on from the first write, so twice the bound means the second write polled in
    // full: one timeout does not make later writes give up early.
    EXPECT_EQ(recorder().reads_of(0x22C), 2 * DSP_WRITE_POLLS);
    EXPECT_EQ(dsp.written.size(), 2u);

    // Ready again, with no reset in between: the very next byte goes through, also one the
    // DSP takes only after a wait inside the bound.
    dsp.always_busy = false;
    EXPECT_TRUE(dsp_write(0x41));
    dsp.busy_reads = 3000;
    EXPECT_TRUE(dsp_write(0x42));
    EXPECT_TRUE(dsp_write(0x43));
    EXPECT_EQ(dsp.written, (std::vector<uint8_t>{0xD1, 0xD3, 0x41, 0x42, 0x43}));
}

TEST_F(SbDetectTest, MixerWritesGoToIndexThenData) {
    boot(card_at(0x220, 5));
    record_everything(0x220, 0x22F);
    state().sb_port = 0x220;
    sb_mixer_write(0x0E, 0x22);
    EXPECT_EQ(recorder().accesses,
              (std::vector<PortAccess>{{0x224, 0x0E, true}, {0x225, 0x22, true}}));
}

TEST_F(SbDetectTest, AResetThatFailsWritesTheErrorLineInBlinkingLightRed) {
    boot(no_card());
    state().sb_port = 0x220;
    ScriptedDsp dsp(pc(), 0x220, 5);  // answers no reset
    text_set_cursor(1, 3);
    dsp_reset();
    const std::string expected = " * * * AN ERROR HAS OCCURRED!!! * * * ";
    for (size_t i = 0; i < expected.size(); ++i) {
        // The cursor counts from 1 and takes the column first: column 1, row 3 is row index 2,
        // which starts at 0xB8000 + 320. A cell is a character byte and an attribute byte.
        const uint32_t cell = 0xB8000 + 2 * (2 * 80 + i);
        EXPECT_EQ(pc().memory().read8(cell), static_cast<uint8_t>(expected[i])) << i;
        // 0x8C is the blink bit 0x80 with light red, 0x0C, on black.
        EXPECT_EQ(pc().memory().read8(cell + 1), 0x8C) << i;
    }
    EXPECT_EQ(text_writer_state().attribute, 0x1F);  // bright white on blue, for what follows
    dsp.reset_answers = {{0xAA}};
    dsp_reset();  // success is silent
    EXPECT_EQ(pc().memory().read8(0xB8000 + 2 * (2 * 80 + expected.size())), 0x20);
}

}  // namespace
}  // namespace sound_test
