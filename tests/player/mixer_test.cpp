// The mixer's tables and one mix_tick: resampling, volume, the two sides, crossfeed, mono, and
// the channels that cannot be read where they stand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/player/player_fixture.hpp"

namespace player_test {
namespace {

// Byte i holds 4 i (i < 32): at volume 64 the table gives every byte back unchanged, so a
// frame's sum names the position it read.
std::string position_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    // The largest value is 4 * 31 = 124, which fits a signed byte, and multiples of 4 lose nothing
    // to the volume table's rounding. Byte 32 starts again at 0, so a sum names its position
    // without doubt only in the first 32 bytes.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(4 * (i % 32));
    return bytes;
}

// Two runs of 0 to 255, so the byte at position p is p & 0xFF and a test can work out what a frame
// reads without keeping a copy of the sample.
std::string every_byte() {
    std::string bytes(512, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
    return bytes;
}

// Loads one module with the samples below and prepares the output before each test. Tests then
// write channels straight into the player state with sound(), call mix_tick, and look at the sums,
// the output bytes or the channel itself.
class Mixer : public PlayerTest {
  protected:
    enum Sample : uint8_t {
        ONE_SHOT = 1,       // 20 position bytes
        LOOPING = 2,        // 10 position bytes, loop from 4
        CONSTANT = 3,       // 64 bytes of 100, looping
        LOOP_PAST_END = 4,  // 8 position bytes, loop start 30
        // SetUp gives this number no recipe, so the builder's default of no data and length 0
        // stands.
        EMPTY = 5,          // no bytes
        EVERY_BYTE = 6,     // 0, 1, ... 255, 0, 1, ..., looping
    };

    void SetUp() override {
        ModuleBuilder module;
        // Loop lengths are in words: LOOPING's 3 words are 6 bytes, which from byte 4 reach the
        // sample's end at 10. LOOP_PAST_END asks for a loop start of 30 in a sample of 8 bytes.
        module.sample(ONE_SHOT, {.data = position_bytes(20)})
            .sample(LOOPING, {.data = position_bytes(10), .loop_start = 4, .loop_length = 3})
            .sample(CONSTANT, {.data = constant_bytes(64, 100), .loop_length = 32})
            .sample(LOOP_PAST_END, {.data = position_bytes(8), .loop_start = 30, .loop_length = 2})
            .sample(EVERY_BYTE, {.data = every_byte(), .loop_length = 512});
        // A fatal failure in SetUp keeps the test body from running, so no test mixes a module
        // that did not load.
        ASSERT_EQ(load(module.bytes()), 0);
        player_prepare_output();
    }

    // Starts a channel without going through the note code. The step is 8.8 fixed point, so 0x100
    // is one byte a frame and 0x180 one and a half. The whole channel is reset first, which also
    // zeroes the fraction; a test that needs one sets it through the returned reference. Other
    // channels keep playing as they were.
    MixChannel& sound(int number, uint16_t sample, uint16_t step, uint16_t position = 0,
                      uint8_t volume = 64) {
        MixChannel& channel = state().channels[number];
        channel = MixChannel{};
        channel.sample = sample;
        channel.step = step;
        channel.position = position;
        channel.volume = volume;
        channel.active = 0xFFFF;
        return channel;
    }

    // The first-side sums of frames 0..count - 1.
    std::vector<int> first_side(int count) {
        std::vector<int> sums;
        for (int frame = 0; frame < count; ++frame) sums.push_back(mix_sum(frame, 0));
        return sums;
    }
};

TEST_F(Mixer, StepTableFollowsTheRate) {
    EXPECT_EQ(+state().step_constant, 41610);
    struct Case {
        uint16_t period;
        uint16_t step;
    };
    // Each step is the constant divided by the period, rounded down: 41610 / 3 = 13870 and 41610 /
    // 856 = 48.6, giving 48. Periods 0 to 2 hold 0 instead of a quotient, though 41610 / 2 would
    // still fit.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{3, 13870}, Case{856, 48},
                          Case{428, 97}, Case{214, 194}, Case{113, 368}, Case{2022, 20}}) {
        EXPECT_EQ(+state().step_table[c.period], c.step) << "period " << c.period;
    }
    // The lowest rate whose constant fits 16 bits; below it the rate is raised first.
    state().mix_rate = 13968;
    player_prepare_output();
    EXPECT_EQ(+state().mix_rate, 13969);
    EXPECT_EQ(+state().step_constant, 65532);
    EXPECT_EQ(+state().timer_divisor, 85);
}

TEST_F(Mixer, VolumeTableScalesAndRoundsDown) {
    struct Case {
        int volume;
        uint8_t byte;
        int8_t scaled;
    };
    // The product is divided by 64 and then taken down to a multiple of 4, towards minus infinity:
    // 127 * 48 / 64 = 95.25 gives 92, and -1 at volume 1 gives -4, not 0.
    for (const Case& c : {Case{64, 0x7F, 124}, Case{64, 0x80, -128}, Case{64, 0xFF, -4},
                          Case{64, 0x03, 0}, Case{48, 0x7F, 92}, Case{16, 0x7F, 28},
                          Case{0, 0x80, 0}, Case{1, 0xFF, -4}, Case{1, 0x01, 0}}) {
        EXPECT_EQ(state().volume_table[c.volume][c.byte], c.scaled)
            << "volume " << c.volume << ", byte " << int{c.byte};
    }
    // This range is what lets two voices share a side: their sum lies in -256 to 248, and half of
    // it fits a signed byte again.
    for (int volume = 0; volume <= 64; ++volume) {
        for (int byte = 0; byte < 256; ++byte) {
            const int scaled = state().volume_table[volume][byte];
            ASSERT_TRUE(scaled % 4 == 0 && scaled >= -128 && scaled <= 124)
                << volume << " " << byte;
        }
    }
}

TEST_F(Mixer, SilenceIs80hInEveryByteOfTheHalfAndNothingElseIsWritten) {
    for (const uint8_t stereo : {uint8_t{0xFF}, uint8_t{0}}) {
        state().stereo = stereo;
        const uint16_t start = state().out_buffer_start;
        // One guard byte on each side of the half: it covers offsets 880 to 1759, so 879 and 1760
        // must keep their marks. Both are written anew for each stereo setting.
        platform::poke8(platform::data_address(static_cast<uint16_t>(start + 879)), 0x11);
        platform::poke8(platform::data_address(static_cast<uint16_t>(start + 880 + 880)), 0x22);
        mix_tick(880);
        EXPECT_EQ(output_half(880), std::vector<uint8_t>(880, 0x80)) << int{stereo};
        EXPECT_EQ(platform::peek8(platform::data_address(static_cast<uint16_t>(start + 879))),
                  0x11);
        EXPECT_EQ(platform::peek8(platform::data_address(static_cast<uint16_t>(start + 1760))),
                  0x22);
    }
}

TEST_F(Mixer, SidesCrossfeedAndMonoOfOneFrame) {
    // Channels 0 and 2 each give 100 a frame: first side 200, second side 0.
    sound(0, CONSTANT, 0x100);
    sound(2, CONSTANT, 0x100);
    mix_tick(0);
    EXPECT_EQ(mix_sum(0, 0), 200);
    EXPECT_EQ(mix_sum(0, 1), 0);
    struct Case {
        uint8_t stereo;
        uint8_t crossfeed;
        uint8_t first;
        uint8_t second;
    };
    // The sum 200 is halved to 100 and its top bit flipped, giving 228, while silence gives 128.
    // Crossfeed through rows 48 and 16 turns 100 into 72 and 24, hence 200 and 152. Mono adds the
    // halves of both bytes, 114 + 64 = 178, whatever the crossfeed flag says.
    for (const Case& c :
         {Case{0xFF, 0xFF, 200, 152}, Case{0xFF, 0, 228, 128}, Case{0, 0xFF, 178, 178}}) {
        state().stereo = c.stereo;
        state().crossfeed = c.crossfeed;
        sound(0, CONSTANT, 0x100);
        sound(2, CONSTANT, 0x100);
        mix_tick(0);
        const std::vector<uint8_t> half = output_half(0);
        EXPECT_EQ(half[0], c.first) << int{c.stereo} << " " << int{c.crossfeed};
        EXPECT_EQ(half[1], c.second) << int{c.stereo} << " " << int{c.crossfeed};
        // Bytes 878 and 879 are frame 439, the last of the half; the looping sample must still
        // sound there.
        EXPECT_EQ(half[878], c.first);
        EXPECT_EQ(half[879], c.second);
    }
}

// The output stage, however it is computed, gives each frame the bytes of the rule written
// one frame at a time with the record's own volume rows: for sums of every sign and size, for
// each crossfeed setting, and for a volume row that no longer holds what the table built.
TEST_F(Mixer, OutputStageGivesTheBytesOfTheRowLookupsForEverySum) {
    struct Setting {
        uint8_t stereo;
        uint8_t crossfeed;
        uint8_t near;
        uint8_t far;
        bool altered_row;
    };
    for (const Setting& c : {Setting{0xFF, 0xFF, 48, 16, false}, Setting{0xFF, 0xFF, 64, 0, false},
                             Setting{0xFF, 0xFF, 17, 63, false},
                             Setting{0xFF, 0xFF, 90, 200, false}, Setting{0xFF, 0xFF, 48, 16, true},
                             Setting{0xFF, 0, 48, 16, false}, Setting{0, 0xFF, 48, 16, false}}) {
        SCOPED_TRACE(::testing::Message()
                     << int{c.stereo} << " " << int{c.crossfeed} << " " << int{c.near} << "/"
                     << int{c.far} << (c.altered_row ? " altered" : ""));
        // Undoes the altered cell of an earlier case, which would otherwise carry over into this
        // one.
        build_volume_table();
        // 77 is not a multiple of 4, so no built row can hold it. Output worked out by arithmetic
        // instead of read from the row would miss it wherever the near side's half sum is -64,
        // which is index 0xC0.
        if (c.altered_row) state().volume_table[48][0xC0] = 77;
        state().stereo = c.stereo;
        state().crossfeed = c.crossfeed;
        state().crossfeed_near = c.near;
        state().crossfeed_far = c.far;
        // Unequal steps, starts and volumes make the voices drift against each other, so the two
        // sides pass through many different pairs of sums.
        sound(0, EVERY_BYTE, 0x1A3, 0, 64);
        sound(2, EVERY_BYTE, 0x2F1, 7, 50);
        sound(1, EVERY_BYTE, 0x100, 100, 64);
        sound(3, EVERY_BYTE, 0x0C5, 300, 64);
        mix_tick(0);
        const std::vector<uint8_t> half = output_half(0);
        // Settings above 64 use row 64, so 90/200 must give the same bytes as 64/64.
        const int8_t* near = state().volume_table[std::min<uint8_t>(c.near, 64)];
        const int8_t* far = state().volume_table[std::min<uint8_t>(c.far, 64)];
        for (int frame = 0; frame < 440; ++frame) {
            // The shift keeps the sign, and the cast makes the result a row index: a sum of -128
            // becomes -64, index 0xC0. Flipping the top bit below turns signed values into
            // unsigned ones around 0x80.
            const auto first = static_cast<uint8_t>(mix_sum(frame, 0) >> 1);
            const auto second = static_cast<uint8_t>(mix_sum(frame, 1) >> 1);
            uint8_t expected[2] = {static_cast<uint8_t>(first ^ 0x80),
                                   static_cast<uint8_t>(second ^ 0x80)};
            if (c.stereo == 0) {
                // Each byte is halved before the addition, so the total is at most 127 + 127 = 254
                // and cannot overflow a byte.
                expected[0] = expected[1] =
                    static_cast<uint8_t>((expected[0] >> 1) + (expected[1] >> 1));
            } else if (c.crossfeed != 0) {
                // The sum of the two rows is cut to a byte before the flip, so it wraps and does
                // not saturate: with both rows at 64 and both sides at 100, 200 flips to 72.
                expected[0] =
                    static_cast<uint8_t>(static_cast<uint8_t>(near[first] + far[second]) ^ 0x80);
                expected[1] =
                    static_cast<uint8_t>(static_cast<uint8_t>(near[second] + far[first]) ^ 0x80);
            }
            ASSERT_EQ(half[2 * frame], expected[0]) << "frame " << frame;
            ASSERT_EQ(half[2 * frame + 1], expected[1]) << "frame " << frame;
        }
    }
    build_volume_table();
}

// Every frame's sum is the row values of the bytes its voices' positions name, on either side,
// one voice or two, for steps on both sides of 1.0 and of the widest step eight frames can be
// taken from one load at once, any volume, and a row that is no longer as built.
TEST_F(Mixer, EveryFrameReadsTheBytesItsPositionsName) {
    struct Case {
        uint16_t first_step;
        uint16_t second_step;  // 0xFFFF: the second channel is silent
        uint8_t first_volume;
        uint8_t second_volume;
        bool altered_row;
    };
    const Case cases[] = {
        {0x001, 0xFFFF, 64, 64, false}, {0x0FF, 0x100, 64, 37, false},
        {0x1FF, 0x200, 50, 64, false},  {0x200, 0xFFFF, 13, 64, false},
        {0x2F1, 0x0C5, 64, 1, false},   {0x1A3, 0x1FF, 37, 37, true},
        {0x180, 0x07F, 0, 64, false},   {0x3FF, 0x1FE, 64, 64, false},
    };
    // Positions are kept here as 8.8 values in 32 bits, because the end, 512 * 256 = 131072, does
    // not fit in 16.
    constexpr uint32_t end = 512u << 8;
    for (const Case& c : cases) {
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(::testing::Message()
                         << std::hex << c.first_step << " " << c.second_step << std::dec
                         << " volumes " << int{c.first_volume} << "/" << int{c.second_volume}
                         << " side " << side << (c.altered_row ? " altered" : ""));
            build_volume_table();
            // The altered case plays both voices at volume 37, so either of them can meet this
            // cell.
            if (c.altered_row) state().volume_table[37][0x85] = 99;
            // The looping voices of the side tested before would still be sounding and would break
            // the check that the other side stays at 0.
            for (int channel = 0; channel < 4; ++channel) state().channels[channel] = MixChannel{};
            MixChannel& first = sound(side, EVERY_BYTE, c.first_step, 3, c.first_volume);
            first.fraction = 0xC1;
            const bool two = c.second_step != 0xFFFF;
            // Starting at 500 brings the wrap early: at step 0x100 this voice reaches 512 after 12
            // frames.
            if (two) sound(side + 2, EVERY_BYTE, c.second_step, 500, c.second_volume);
            mix_tick(0);
            // The loop covers the whole sample: a position that reaches the end goes back to
            // the start, keeping its fraction.
            uint32_t at[2] = {3u << 8 | 0xC1, 500u << 8};
            const uint16_t steps[2] = {c.first_step, c.second_step};
            const uint8_t volumes[2] = {c.first_volume, c.second_volume};
            for (int frame = 0; frame < 440; ++frame) {
                int expected = 0;
                for (int voice = 0; voice < (two ? 2 : 1); ++voice) {
                    const auto byte = static_cast<uint8_t>(at[voice] >> 8);
                    expected += state().volume_table[volumes[voice]][byte];
                    at[voice] += steps[voice];
                    // Whole bytes of overshoot are dropped along with the position: 511.0 plus
                    // step 0x3FF passes the end by almost three bytes, yet goes on at 0 with
                    // fraction 0xFF.
                    if (at[voice] >= end) at[voice] &= 0xFF;
                }
                ASSERT_EQ(mix_sum(frame, side), expected) << "frame " << frame;
                ASSERT_EQ(mix_sum(frame, 1 - side), 0) << "frame " << frame;
            }
        }
    }
    build_volume_table();
}

TEST_F(Mixer, ChannelsOneAndThreeMakeTheSecondSide) {
    sound(1, CONSTANT, 0x100, 0, 32);
    sound(3, CONSTANT, 0x100, 0, 16);
    mix_tick(0);
    EXPECT_EQ(mix_sum(439, 0), 0);
    // 100 at volume 32 is 50, rounded down to 48; at volume 16 it is 25, rounded down to 24.
    EXPECT_EQ(mix_sum(439, 1), 48 + 24);
}

TEST_F(Mixer, TwoChannelsOfASideAddUpWhicheverEndsOrNeverStarts) {
    struct Voice {
        uint16_t sample;
        uint16_t position;
    };
    struct Case {
        const char* what;
        Voice channel0;
        Voice channel2;
        int sums[5];  // frames 0, 9, 10, 19, 20
    };
    // The frames sit on either side of each end. In "both end", the voice from 10 gives 40 + 4 a
    // frame and stops after frame 9, where the sum is 36 + 76 = 112; the other goes on alone to
    // frame 19. Sample number 40 is above 31 and counts as no sample.
    const Case cases[] = {
        {"first ends", {ONE_SHOT, 0}, {CONSTANT, 0}, {100, 136, 140, 176, 100}},
        {"second ends", {CONSTANT, 0}, {ONE_SHOT, 0}, {100, 136, 140, 176, 100}},
        {"both end", {ONE_SHOT, 0}, {ONE_SHOT, 10}, {40, 112, 40, 76, 0}},
        {"first has no sample", {0, 0}, {CONSTANT, 0}, {100, 100, 100, 100, 100}},
        {"second has no sample", {CONSTANT, 0}, {40, 0}, {100, 100, 100, 100, 100}},
    };
    for (const Case& c : cases) {
        sound(0, c.channel0.sample, 0x100, c.channel0.position);
        sound(2, c.channel2.sample, 0x100, c.channel2.position);
        mix_tick(0);
        const int frames[5] = {0, 9, 10, 19, 20};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(mix_sum(frames[i], 0), c.sums[i]) << c.what << ", frame " << frames[i];
            EXPECT_EQ(mix_sum(frames[i], 1), 0) << c.what;
        }
        EXPECT_EQ(mix_sum(439, 0), c.sums[4]) << c.what;
    }
}

TEST_F(Mixer, OneShotEndsInTheFrameThatReachesItsLength) {
    struct Case {
        uint16_t step;
        uint16_t start;
        int last_frame;  // the last frame it sounds in
    };
    // 20 bytes: at one byte a frame from 0 the advance of frame 19 reaches 20.
    for (const Case& c : {Case{0x100, 0, 19}, Case{0x200, 0, 9}, Case{0x180, 0, 13},
                          Case{0x100, 15, 4}, Case{0x1400, 0, 0}}) {
        MixChannel& channel = sound(0, ONE_SHOT, c.step, c.start);
        mix_tick(0);
        EXPECT_EQ(+channel.active, 0) << "step " << c.step;
        EXPECT_EQ(+channel.position, c.start) << "its position is not stored";
        for (int frame = 0; frame < 30; ++frame) {
            const uint16_t read = static_cast<uint16_t>(c.start + ((frame * c.step) >> 8));
            const int expected = frame <= c.last_frame ? 4 * read : 0;
            ASSERT_EQ(mix_sum(frame, 0), expected) << "step " << c.step << ", frame " << frame;
        }
    }
}

TEST_F(Mixer, LoopingSampleGoesOnAtItsLoopStartAcrossCalls) {
    MixChannel& channel = sound(0, LOOPING, 0x100);
    mix_tick(0);
    EXPECT_EQ(first_side(16), (std::vector<int>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36,  // 0..9
                                                16, 20, 24, 28, 32, 36}));            // 4..9
    // 440 frames: 10 to the end, then 430 through the 6-byte loop, ending 4 bytes into it.
    EXPECT_EQ(+channel.active, 0xFFFF);
    EXPECT_EQ(+channel.position, 4 + 430 % 6);
    mix_tick(0);
    // The second call must take up the stored position, byte 8, and not start the loop or the
    // sample again.
    EXPECT_EQ(mix_sum(0, 0), 4 * (4 + 430 % 6));
}

// The last advance goes from 9.5 to 11.0, one whole byte past the end, but play resumes at 4.0 and
// not 5.0: only the fraction survives the jump to the loop start.
TEST_F(Mixer, FractionCarriesIntoThePosition) {
    MixChannel& channel = sound(0, LOOPING, 0x0180);
    channel.fraction = 0x80;
    mix_tick(0);
    // 0.5, 2.0, 3.5, 5.0, 6.5, 8.0, 9.5 then past 10 into the loop with the fraction kept: 4.0
    EXPECT_EQ(first_side(8), (std::vector<int>{0, 8, 12, 20, 24, 32, 36, 16}));
}

// The step table gives 0 for periods 0 to 2, so a channel can stand still; it must then hold its
// byte for all 440 frames and never reach an end.
TEST_F(Mixer, StepZeroRepeatsOneByte) {
    sound(0, LOOPING, 0, 7);
    mix_tick(0);
    EXPECT_EQ(mix_sum(0, 0), 28);
    EXPECT_EQ(mix_sum(439, 0), 28);
}

TEST_F(Mixer, ChannelsThatCannotBeReadWhereTheyStandAreSettledSafely) {
    struct Case {
        const char* what;
        uint16_t sample;
        uint16_t position;
        uint8_t volume;
        bool sounds;
        int first_sum;  // of frame 0
    };
    // A channel with nothing to read is switched off by the mix itself and adds 0 from frame 0. A
    // looping one is moved to a readable position and stays active: 500 becomes loop start 4,
    // which reads 16, and a loop start of 30 in 8 bytes becomes 0.
    const Case cases[] = {
        {"one-shot past its end", ONE_SHOT, 20, 64, false, 0},
        {"one-shot far past its end", ONE_SHOT, 8192, 64, false, 0},
        {"looping past its end starts at its loop", LOOPING, 500, 64, true, 16},
        {"loop start past the end loops from 0", LOOP_PAST_END, 9, 64, true, 0},
        {"no sample", 0, 0, 64, false, 0},
        {"sample number above 31", 32, 0, 64, false, 0},
        {"sample without bytes", EMPTY, 0, 64, false, 0},
        {"volume above 64 plays at 64", CONSTANT, 0, 200, true, 100},
    };
    for (const Case& c : cases) {
        MixChannel& channel = sound(0, c.sample, 0x100, c.position, c.volume);
        mix_tick(0);
        EXPECT_EQ(+channel.active != 0, c.sounds) << c.what;
        EXPECT_EQ(mix_sum(0, 0), c.first_sum) << c.what;
    }
    // The loop start past the end: 8 bytes, then back to 0.
    sound(0, LOOP_PAST_END, 0x100);
    mix_tick(0);
    EXPECT_EQ(first_side(10), (std::vector<int>{0, 4, 8, 12, 16, 20, 24, 28, 0, 4}));
}

TEST_F(Mixer, ReleasedSamplesAreNeverRead) {
    MixChannel& channel = sound(0, CONSTANT, 0x100);
    // The order is the point: the channel is started while its sample still exists, and the mix
    // after the release must leave it off and the half at 0x80.
    mod_free();
    mix_tick(0);
    EXPECT_EQ(+channel.active, 0);
    EXPECT_EQ(output_half(0), std::vector<uint8_t>(880, 0x80));
}

}  // namespace
}  // namespace player_test
