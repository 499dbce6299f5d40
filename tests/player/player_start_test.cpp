/*
 * Starts and stops the player on a simulated machine that has a sound card, none, or a scripted
 * DSP, and checks which output it picks and what it leaves behind. A test boots its machine first
 * and, where port traffic matters, begins recording before player_start. The evidence is the
 * recorded port writes, the interrupt vectors and mask, and the fields of the player's state. A
 * start without a card has to end on the speaker, driven by the timer interrupt.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/player/sound_fixture.hpp"

namespace sound_test {
namespace {

class PlayerStartTest : public SoundTest {
  protected:
    // Counts card searches by the 1 that begins a DSP reset at base 0x210, whose reset port is
    // 0x216. That base is tried first, so a search touches it even when the card sits at 0x220;
    // the 0 that ends a reset is not counted.
    size_t scans() {
        size_t count = 0;
        for (uint8_t value : recorder().writes_to(0x216)) count += value == 1;
        return count;
    }
};

TEST_F(PlayerStartTest, ASecondStartAndALoneStopDoNothing) {
    boot(card_at(0x220, 5));
    record_everything();
    EXPECT_EQ(player_stop(), 0);
    EXPECT_TRUE(recorder().accesses.empty());

    player_start();
    EXPECT_EQ(uint16_t(state().player_running), 0xFFFF);
    EXPECT_EQ(state().output_mode, OUTPUT_SOUND_BLASTER);
    const platform::FarPtr card_vector = vector(0x0D);
    const size_t accesses = recorder().accesses.size();
    player_start();
    EXPECT_EQ(recorder().accesses.size(), accesses);
    EXPECT_EQ(vector(0x0D), card_vector);
    EXPECT_EQ(player_stop(), 0);
    EXPECT_EQ(uint16_t(state().player_running), 0);
}

TEST_F(PlayerStartTest, EveryStartLooksForTheCardAgainUntilOneFindsNone) {
    for (const bool card : {true, false}) {
        boot(card ? card_at(0x220, 7) : no_card());
        record_everything();
        for (int scene = 0; scene < 3; ++scene) {
            player_start();
            pc().run_for(machine::TICKS_PER_SECOND / 20);
            player_stop();
        }
        // With a card, three starts make three searches. Without one, the first start settles on
        // the speaker and the later two do not search again.
        EXPECT_EQ(scans(), card ? 3u : 1u);
        EXPECT_EQ(state().output_mode, card ? OUTPUT_SOUND_BLASTER : OUTPUT_SPEAKER);
    }
}

TEST_F(PlayerStartTest, TheCardPathStartsDmaAndItsStopResetsDspAndMixer) {
    boot(card_at(0x220, 5));
    const platform::FarPtr card_vector = vector(0x0D);
    const uint8_t mask_before = pc().pic().mask();
    record_everything();
    player_start();
    // Each pair is a register index and its data. Register 0 resets the mixer and has to come
    // before 0x0E, whose bit 1 turns stereo on, because a reset turns stereo off again, as the
    // stop below shows.
    EXPECT_EQ(
        recorder().writes_among({0x224, 0x225}),
        (std::vector<PortAccess>{
            {0x224, 0x00, true}, {0x225, 0x00, true}, {0x224, 0x0E, true}, {0x225, 0x22, true}}));
    EXPECT_TRUE(pc().sound_blaster()->dma_running());
    EXPECT_TRUE(pc().sound_blaster()->stereo());
    pc().run_for(machine::TICKS_PER_SECOND / 10);
    recorder().accesses.clear();
    EXPECT_EQ(player_stop(), 0);
    EXPECT_EQ(recorder().writes_to(0x22C), (std::vector<uint8_t>{0xD0, 0xD3}));
    EXPECT_EQ(recorder().writes_to(0x226), (std::vector<uint8_t>{0x01, 0x00}));
    EXPECT_EQ(recorder().writes_among({0x224, 0x225}),
              (std::vector<PortAccess>{{0x224, 0x00, true}, {0x225, 0x00, true}}));
    EXPECT_FALSE(pc().sound_blaster()->stereo());
    EXPECT_EQ(vector(0x0D), card_vector);
    EXPECT_EQ(pc().pic().mask(), mask_before | 0x20);
}

TEST_F(PlayerStartTest, ADspThatFailsTheResetAfterDetectionPrintsTheErrorLineAndStartGoesOn) {
    boot(no_card());
    ScriptedDsp dsp(pc(), 0x250, 3);
    dsp.reset_answers = {{0xAA}};  // detection's reset only
    player_start();
    EXPECT_EQ(state().output_mode, OUTPUT_SOUND_BLASTER);
    EXPECT_EQ(state().sb_irq, 3);
    const std::string expected = "AN ERROR HAS OCCURRED!!!";
    std::string screen;
    for (uint32_t cell = 0; cell < 80 * 25; ++cell) {
        screen.push_back(static_cast<char>(pc().memory().read8(0xB8000 + 2 * cell)));
    }
    EXPECT_NE(screen.find(expected), std::string::npos);
    // The DMA set-up still runs; its own reset fails quietly and the DSP is never started.
    EXPECT_EQ(vector(0x0B), platform::code_address(sb_dma_isr));
    EXPECT_EQ(std::count(dsp.written.begin(), dsp.written.end(), 0x1C), 0);
    EXPECT_EQ(player_stop(), 0);
}

TEST_F(PlayerStartTest, TheSpeakerPathPlaysWhateverUseDmaHolds) {
    boot(no_card());
    record_everything();
    player_start();
    EXPECT_EQ(state().output_mode, OUTPUT_SPEAKER);
    EXPECT_EQ(vector(0x08), platform::code_address(timer_output_isr));
    std::set<uint16_t> halves;
    for (int step = 0; step < 100; ++step) {
        pc().run_for(machine::TICKS_PER_SECOND / 1000);
        halves.insert(uint16_t(state().play_half));
    }
    // 1193182 / 54 is about 22096 interrupts a second, so 2209.6 in the 100 steps of a
    // millisecond, with one write to port 0x42 each.
    EXPECT_NEAR(static_cast<double>(recorder().writes_to(0x42).size()), 2209.6,
                3.0);  // 1193182 / 54 a second
    EXPECT_EQ(halves, (std::set<uint16_t>{0, HALF_BUFFER_LEN}));
    player_stop();
    // A reload of 0x10000 is the timer's full count, the BIOS rate of about 18.2 ticks a second.
    EXPECT_EQ(pc().pit().counter(0).reload, 0x10000u);
}

}  // namespace
}  // namespace sound_test
