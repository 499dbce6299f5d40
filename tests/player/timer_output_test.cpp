#include <gtest/gtest.h>

#include "tests/player/sound_fixture.hpp"

namespace sound_test {
namespace {

// Stands in for the BIOS clock: counts the interrupts passed on to it.
int pass_on_calls = 0;
void counting_bios_clock() {
    ++pass_on_calls;
}

class TimerOutputTest : public SoundTest {
  protected:
    // The speaker path as player_start leaves it, without the timer running: the test plays
    // the interrupts itself.
    void speaker_path() {
        boot(no_card());
        player_prepare_output();
        state().output_mode = OUTPUT_SPEAKER;
        record_everything(0x220, 0x22F);
    }
    uint8_t* playing_half() {
        return platform::address_of(platform::data_address(
            static_cast<uint16_t>(state().out_buffer_start + state().play_half)));
    }
    void interrupt() {
        platform::disable_interrupts();  // as on interrupt entry
        timer_output_isr();
    }
};

TEST_F(TimerOutputTest, EachFrameBecomesOnePulseWidthFromTheSpeakerTable) {
    speaker_path();
    struct Case {
        uint8_t first;
        uint8_t second;
        uint8_t count;
    };
    const Case cases[] = {
        {0x80, 0x80, 32}, {0x00, 0x00, 65}, {0x7F, 0x7F, 33},
        {0x81, 0x81, 31}, {0xFF, 0xFF, 1},  {0x00, 0xFF, 33},  // the two sides combined: 7Fh
        {0x70, 0x90, 32},
    };
    state().play_half = 0;
    state().play_position = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        playing_half()[2 * i] = cases[i].first;
        playing_half()[2 * i + 1] = cases[i].second;
    }
    for (size_t i = 0; i < std::size(cases); ++i) interrupt();
    const std::vector<uint8_t> sent = recorder().writes_to(0x42);
    ASSERT_EQ(sent.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(sent[i], cases[i].count) << i;
}

TEST_F(TimerOutputTest, AHalfLasts440InterruptsAndTheTickComesWithItsLastFrame) {
    speaker_path();
    // player_start leaves play_position two bytes before the end of the first half: the first
    // interrupt sends its last frame and asks for the tick.
    std::vector<int> switches;
    uint16_t half = state().play_half;
    for (int n = 1; n <= 1 + 3 * 440; ++n) {
        interrupt();
        if (state().play_half != half) {
            switches.push_back(n);
            half = state().play_half;
        }
    }
    EXPECT_EQ(switches, (std::vector<int>{1, 441, 881, 1321}));
    EXPECT_EQ(recorder().writes_to(0x42).size(), 1u + 3 * 440);
}

TEST_F(TimerOutputTest, AHalfUsedUpWhileTheTickIsBusyHoldsItsLastFrameAndSwitchesLater) {
    speaker_path();
    state().play_half = 0;
    state().play_position = 870;
    for (uint16_t i = 0; i < HALF_BUFFER_LEN; ++i) playing_half()[i] = static_cast<uint8_t>(i);
    state().tick_busy = 0xFFFF;  // a tick that takes too long
    for (int n = 0; n < 10; ++n) interrupt();
    EXPECT_EQ(uint16_t(state().play_half), 0);
    EXPECT_EQ(uint16_t(state().play_position), 880);
    const std::vector<uint8_t> sent = recorder().writes_to(0x42);
    // Frames 870-879 once each, then frame 878-879 again: never a byte past the half.
    const uint8_t last = state().speaker_table[static_cast<uint8_t>((878 + 879) / 2 % 256) ^ 0x80];
    EXPECT_EQ(sent.back(), last);
    state().tick_busy = 0;
    interrupt();
    EXPECT_EQ(uint16_t(state().play_half), HALF_BUFFER_LEN);
}

TEST_F(TimerOutputTest, TheBiosClockGetsExactlyTimerDivisorOf65536Interrupts) {
    for (uint16_t rate : {22000, 13969, 13968}) {
        speaker_path();
        state().mix_rate = rate;
        player_prepare_output();
        EXPECT_EQ(uint16_t(state().timer_divisor), rate == 22000 ? 54 : 85);
        state().saved_timer_vector = platform::code_address(counting_bios_clock);
        state().bios_tick_accumulator = 0x7F00;  // carried over from an earlier start
        // The machine's own 18.2 Hz clock kept out, so the only ends of interrupt are ours.
        platform::port_out(0x21, pc().pic().mask() | 0x01);
        pass_on_calls = 0;
        const size_t eoi_before = recorder().writes_to(0x20).size();
        for (int n = 0; n < 65536; ++n) interrupt();
        EXPECT_EQ(pass_on_calls, state().timer_divisor + 0) << rate;
        // Every other interrupt ends with its own end of interrupt (the ticks add theirs).
        const size_t ticks = (65536 - 1) / 440 + 1;
        EXPECT_EQ(recorder().writes_to(0x20).size() - eoi_before,
                  65536 - state().timer_divisor + ticks)
            << rate;
    }
}

TEST_F(TimerOutputTest, StartAndStopSetTheTimerTheVectorAndTheSpeakerGate) {
    boot(no_card());
    const platform::FarPtr bios_clock = vector(0x08);
    player_prepare_output();
    state().output_mode = OUTPUT_SPEAKER;
    timer_output_start();
    EXPECT_EQ(vector(0x08), platform::code_address(timer_output_isr));
    EXPECT_EQ(state().saved_timer_vector, bios_clock);
    EXPECT_EQ(pc().pit().counter(0).reload, 54u);
    EXPECT_EQ(pc().pit().counter(0).mode, 3);
    EXPECT_EQ(pc().pit().system_control() & 0x03, 0x03);
    EXPECT_EQ(pc().pit().counter(2).mode, 0);
    // A second: 22096 interrupts, some fifty halves, and the BIOS clock at its own pace.
    const uint32_t bios_ticks = pc().memory().read32(machine::Bios::TICK_COUNT);
    const uint16_t half = state().play_half;
    pc().run_for(machine::TICKS_PER_SECOND);
    EXPECT_NE(uint16_t(state().play_half), half);
    EXPECT_NEAR(pc().memory().read32(machine::Bios::TICK_COUNT) - bios_ticks, 18.2, 1.0);

    timer_output_stop();
    EXPECT_EQ(vector(0x08), bios_clock);
    EXPECT_EQ(pc().pit().counter(0).reload, 0x10000u);
    EXPECT_EQ(pc().pit().counter(0).mode, 3);
    EXPECT_EQ(pc().pit().system_control() & 0x03, 0);
}

TEST_F(TimerOutputTest, TheDirectDacPathSendsEachFrameAfter10h) {
    boot(card_at(0x220, 5));
    sb_detect();
    player_prepare_output();
    state().use_dma = 0;
    record_everything(0x220, 0x22F);
    state().play_half = 0;
    state().play_position = 0;
    playing_half()[0] = 0x90;
    playing_half()[1] = 0xA0;
    playing_half()[2] = 0x10;
    playing_half()[3] = 0x20;
    interrupt();
    interrupt();
    EXPECT_EQ(recorder().writes_to(0x22C), (std::vector<uint8_t>{0x10, 0x98, 0x10, 0x18}));
    EXPECT_TRUE(recorder().writes_to(0x42).empty());
}

}  // namespace
}  // namespace sound_test
