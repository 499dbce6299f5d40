// The player's state record as the program loads it.
#include <gtest/gtest.h>

#include <cstddef>

#include "player/effects.hpp"
#include "tests/player/player_fixture.hpp"

namespace player_test {
namespace {

using StateAsLoaded = PlayerTest;

// Nothing is loaded or started before the checks, so they see the record just as the program image
// brings it.
TEST_F(StateAsLoaded, SettingsAndCountersHoldTheirInitialValues) {
    const PlayerState& s = state();
    EXPECT_EQ(s.dsp_play_command, 0x1C);
    EXPECT_EQ(s.dma_mode_byte, 0x59);
    EXPECT_EQ(+s.pattern_paragraphs, 96);
    EXPECT_EQ(s.output_mode, 0);
    EXPECT_EQ(s.volume_lock, 0);
    EXPECT_EQ(s.crossfeed, 0xFF);
    EXPECT_EQ(s.crossfeed_near, 48);
    EXPECT_EQ(s.crossfeed_far, 16);
    EXPECT_EQ(s.stereo, 0xFF);
    EXPECT_EQ(s.use_dma, 0xFF);
    EXPECT_EQ(+s.out_buffer_start, PLAYER_STATE_OFFSET + offsetof(PlayerState, out_buffer_area));
    EXPECT_EQ(+s.mix_rate, 22000);
    EXPECT_EQ(s.tick_countdown, 6);
    EXPECT_EQ(s.speed, 6);
    EXPECT_EQ(+s.player_running, 0);
    EXPECT_EQ(s.playing, 0);
    EXPECT_EQ(+s.pattern_block, 0);
    EXPECT_EQ(+s.play_half, 0);
    // Mixing starts in the half that is not playing: play_half is 0 and mix_half 880, the start of
    // the second half.
    EXPECT_EQ(+s.mix_half, 880);
    EXPECT_EQ(+s.play_position, 878);
    EXPECT_EQ(+s.tick_busy, 0);
    for (const MixChannel& channel : s.channels) EXPECT_EQ(+channel.active, 0);
}

TEST_F(StateAsLoaded, SpeakerCountsFallAsTheSampleRises) {
    struct Case {
        uint8_t buffer_byte;
        uint8_t count;
    };
    // Indexed by the buffer byte XOR 80h, the sample as a signed byte.
    for (const Case& c :
         {Case{0x80, 32}, Case{0x00, 65}, Case{0x7F, 33}, Case{0x81, 31}, Case{0xFF, 1},
          Case{0x80 + 7, 25}, Case{0x80 + 8, 24}, Case{0x80 + 13, 22}, Case{0x80 + 14, 21},
          Case{0x80 - 9, 41}, Case{0x80 - 10, 42}, Case{0x80 - 79, 58}, Case{0x80 - 80, 59}}) {
        // XOR 80h turns the unsigned byte into the signed sample's index: byte 0x80 is silence at
        // index 0 with count 32, byte 0x00 is sample -128 at index 128 with count 65, and byte
        // 0xFF is sample 127 with count 1.
        EXPECT_EQ(state().speaker_table[c.buffer_byte ^ 0x80], c.count)
            << "buffer byte " << int{c.buffer_byte};
    }
    // One above 65, the count of sample -128, so the first comparison has room to pass.
    int previous = 66;
    for (int sample = -128; sample <= 127; ++sample) {
        // The loop runs in signed order while the cast gives the table's order: -128 reads index
        // 128, -1 reads 255, then 0 reads index 0.
        const int count = state().speaker_table[static_cast<uint8_t>(sample)];
        // A count of 0 would not be the shortest pulse: the timer chip takes it as 65536.
        EXPECT_GE(count, 1);
        EXPECT_LE(count, previous) << "sample " << sample;
        previous = count;
    }
}

TEST_F(StateAsLoaded, EffectTablesNameTheirHandlers) {
    using enum EffectHandler;
    const EffectHandler effects[16] = {
        none,          fx_none,          fx_none,         fx_none,
        fx_none,       fx_volume_slide,  fx_volume_slide, fx_none,
        fx_none,       fx_sample_offset, fx_volume_slide, fx_position_jump,
        fx_set_volume, fx_pattern_break, fx_extended,     fx_set_speed};
    for (int effect = 0; effect < 16; ++effect) {
        EXPECT_EQ(+state().effect_table[effect], handler_ref(effects[effect])) << effect;
        // Here the loop variable stands for the extended command, which MOD files keep in the high
        // nibble of effect 0x0E's parameter: parameter 0xA4 picks slot 0x0A.
        const EffectHandler extended = effect == 0x0A   ? fx_fine_volume_up
                                       : effect == 0x0B ? fx_fine_volume_down
                                                        : fx_none;
        EXPECT_EQ(+state().extended_effect_table[effect], handler_ref(extended)) << effect;
    }
}

}  // namespace
}  // namespace player_test
