// The effect commands, each run through effect_table as the sequencer runs it, with a table of
// parameters per effect.
#include <gtest/gtest.h>

#include <cstring>

#include "player/effects.hpp"
#include "tests/player/player_fixture.hpp"

namespace player_test {
namespace {

// Every test starts from the song state that SetUp writes, and those that call run() act on
// channel 1 alone.
class Effects : public PlayerTest {
  protected:
    // Position 3 and row 7 differ from what the jump test expects afterwards, so a write shows.
    // 0xFF in break_row means that no break is waiting; a refused break has to leave it so.
    void SetUp() override {
        state().song_length = 10;
        state().song_position = 3;
        state().row = 7;
        state().break_row = 0xFF;
    }

    // Runs effect `effect` with `param` on channel 1, whose volume is `volume`.
    MixChannel& run(uint8_t effect, uint8_t param, uint8_t volume = 32) {
        // The volume is written before the effect runs, because slides start from it. slide and
        // tick_effect are not reset here, so a test that expects them untouched clears them first.
        // The returned reference is the live channel and follows later runs.
        MixChannel& channel = state().channels[1];
        channel.volume = volume;
        effect_run(state().effect_table[effect], param, 1);
        return channel;
    }
};

TEST_F(Effects, VolumeSlideMovesOnceNowAndSetsTheTickStep) {
    struct Case {
        uint8_t param;
        uint8_t volume;
        int8_t slide;
        uint8_t after;
    };
    for (const uint8_t effect : {0x0A, 0x05, 0x06}) {
        // A low nibble slides down and wins when both are set: 0x23 gives -3, so 32 becomes 29.
        // The slide keeps its full size where the volume is cut off: 5 - 15 ends at 0 with slide
        // -15, and 60 + 15 ends at 64.
        for (const Case& c :
             {Case{0x0F, 32, -15, 17}, Case{0xF0, 32, 15, 47}, Case{0x23, 32, -3, 29},
              Case{0x00, 32, 0, 32}, Case{0x0F, 5, -15, 0}, Case{0xF0, 60, 15, 64}}) {
            MixChannel& channel = run(effect, c.param, c.volume);
            EXPECT_EQ(channel.slide, c.slide) << int{effect} << " " << int{c.param};
            EXPECT_EQ(channel.volume, c.after) << int{effect} << " " << int{c.param};
            EXPECT_EQ(+channel.tick_effect, handler_ref(EffectHandler::volume_slide_step));
        }
    }
}

TEST_F(Effects, EffectsWithoutAHandlerChangeNothing) {
    MixChannel& channel = state().channels[1];
    // Nearly every field gets a nonzero value, so that a handler clearing one would show in the
    // byte comparison with the copy taken before each effect.
    channel = MixChannel{0xFFFF, 3, 0x123, 77, 9, 30, 0, 2};
    for (const uint8_t effect : {0, 1, 2, 3, 4, 7, 8}) {
        const MixChannel before = channel;
        const uint8_t speed = state().speed;
        effect_run(state().effect_table[effect], 0x37, 1);
        EXPECT_EQ(std::memcmp(&channel, &before, sizeof channel), 0) << int{effect};
        EXPECT_EQ(state().speed, speed);
        EXPECT_EQ(state().song_position, 3);
        EXPECT_EQ(state().break_row, 0xFF);
    }
}

TEST_F(Effects, SetVolumeIsHeldAt64) {
    // 0x50 is 80, above the top volume of 64.
    EXPECT_EQ(run(0x0C, 0x50).volume, 64);
    EXPECT_EQ(run(0x0C, 0x20).volume, 32);
    EXPECT_EQ(run(0x0C, 0x00, 50).volume, 0);
}

TEST_F(Effects, PatternBreakReadsTwoDecimalDigits) {
    struct Case {
        uint8_t param;
        uint8_t break_row;
    };
    // The row is the high nibble times ten plus the low one, even when the low one is no decimal
    // digit: 0x1F is 10 + 15 = 25. Row 63 is the last accepted; 0x64 gives 64 and leaves break_row
    // at 0xFF.
    for (const Case& c : {Case{0x16, 16}, Case{0x63, 63}, Case{0x1F, 25}, Case{0x00, 0},
                          Case{0x64, 0xFF}, Case{0x99, 0xFF}, Case{0xF0, 0xFF}}) {
        // An accepted case leaves its row behind, which a refused one after it would otherwise
        // find.
        state().break_row = 0xFF;
        run(0x0D, c.param);
        EXPECT_EQ(state().break_row, c.break_row) << int{c.param};
    }
}

TEST_F(Effects, SetSpeedTakesTicksOrATempo) {
    struct Case {
        uint8_t param;
        uint8_t speed;
    };
    // Up to 0x1F the parameter is the speed itself. From 0x20 on it is a tempo, and the expected
    // speeds equal 750 / tempo rounded down: 750 / 32 is 23, 750 / 125 is 6, 750 / 255 is 2.
    for (const Case& c : {Case{0x00, 0}, Case{0x01, 1}, Case{0x1F, 31}, Case{0x20, 23},
                          Case{0x7D, 6}, Case{0x96, 5}, Case{0xFF, 2}}) {
        run(0x0F, c.param);
        EXPECT_EQ(state().speed, c.speed) << int{c.param};
    }
}

TEST_F(Effects, SampleOffsetCounts512ByteStepsAndWraps) {
    struct Case {
        uint8_t param;
        uint16_t position;
    };
    // The product is kept in 16 bits: 0x7F * 512 is 0xFE00, 0x80 * 512 is 65536 and wraps to 0,
    // and 0x81 lands on 512 again.
    for (const Case& c : {Case{0x10, 8192}, Case{0x01, 512}, Case{0x7F, 0xFE00}, Case{0x80, 0},
                          Case{0x81, 512}, Case{0xFF, 0xFE00}}) {
        MixChannel& channel = state().channels[1];
        channel.fraction = 0x42;
        channel.active = 0;
        run(0x09, c.param);
        EXPECT_EQ(+channel.position, c.position) << int{c.param};
        EXPECT_EQ(channel.fraction, 0x42);
        EXPECT_EQ(+channel.active, 0) << "the offset starts nothing";
    }
}

TEST_F(Effects, PositionJumpOnlyWithinTheSong) {
    // Positions run from 0 to 9. The refused jump comes first, while position and row still hold
    // their SetUp values.
    run(0x0B, 10);  // the song has 10 positions
    EXPECT_EQ(state().song_position, 3);
    EXPECT_EQ(state().row, 7);
    run(0x0B, 9);
    EXPECT_EQ(state().song_position, 9);
    EXPECT_EQ(state().row, 0xFF) << "a jump is pending";
}

TEST_F(Effects, ExtendedEffectsFineVolumeOnceAndNothingElse) {
    struct Case {
        uint8_t param;
        uint8_t after;
    };
    for (const Case& c : {Case{0xA5, 37}, Case{0xB5, 27}, Case{0xAF, 47}, Case{0xB0, 32},
                          Case{0x14, 32}, Case{0xE2, 32}, Case{0x0A, 32}, Case{0xC3, 32}}) {
        MixChannel& channel = state().channels[1];
        channel.tick_effect = 0;
        run(0x0E, c.param);
        EXPECT_EQ(channel.volume, c.after) << int{c.param};
        EXPECT_EQ(+channel.tick_effect, 0) << "once per row, not per tick";
    }
    EXPECT_EQ(run(0x0E, 0xAF, 60).volume, 64);
    EXPECT_EQ(run(0x0E, 0xBF, 3).volume, 0);
}

TEST_F(Effects, VolumeLockLeavesEveryVolumeEffectOut) {
    state().volume_lock = 0xFF;
    struct Case {
        uint8_t effect;
        uint8_t param;
    };
    // Without the lock each of these would move the volume away from 40, for instance to 36 for
    // 0x05 with 0x04 and to 45 for 0x0E with 0xA5.
    for (const Case& c : {Case{0x05, 0x04}, Case{0x06, 0x40}, Case{0x0A, 0x0F}, Case{0x0C, 0x10},
                          Case{0x0E, 0xA5}, Case{0x0E, 0xB5}}) {
        MixChannel& channel = state().channels[1];
        channel.tick_effect = 0;
        channel.slide = 0;
        EXPECT_EQ(run(c.effect, c.param, 40).volume, 40) << int{c.effect} << " " << int{c.param};
        EXPECT_EQ(+channel.tick_effect, 0);
        EXPECT_EQ(channel.slide, 0);
    }
}

TEST_F(Effects, SlideOfARowTakesSpeedSteps) {
    // Row 0: a note at volume 64 sliding down by 4; at speed 6 it ends the row at 40.
    ModuleBuilder module;
    module.sample(1, {.data = constant_bytes(64, 10), .loop_length = 32})
        .cell(0, 0, 0, {.period = 428, .sample = 1, .effect = 0x0A, .param = 0x04})
        .cell(0, 1, 1, {.period = 428, .sample = 1, .effect = 0x05, .param = 0x20})
        .cell(0, 2, 1, {.effect = 0x06, .param = 0x01});
    start(module);
    const MixChannel& first = state().channels[0];
    const MixChannel& second = state().channels[1];
    play_rows(1);
    EXPECT_EQ(first.volume, 60) << "the row's own tick";
    ticks(5);
    EXPECT_EQ(first.volume, 40);
    play_rows(1);
    EXPECT_EQ(+first.tick_effect, 0) << "the next row clears it";
    EXPECT_EQ(first.volume, 40);
    ticks(5);
    // Row 1 adds 2 on each of its six ticks to a volume that starts at 64.
    EXPECT_EQ(second.volume, 64) << "held at 64";
    EXPECT_EQ(+second.step, +state().step_table[428]) << "effect 5 leaves the pitch alone";
    play_rows(1);
    ticks(5);
    // Row 2 takes off 1 on its own tick and on each of the five after it: 64 - 6 = 58.
    EXPECT_EQ(second.volume, 58);
}

}  // namespace
}  // namespace player_test
