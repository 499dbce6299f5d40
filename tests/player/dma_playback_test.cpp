#include <gtest/gtest.h>

#include "tests/player/sound_fixture.hpp"

namespace sound_test {
namespace {

class DmaPlaybackTest : public SoundTest {
  protected:
    // A card found by detection, as player_start leaves it before the DMA set-up.
    void found_card(uint8_t line = 5) {
        boot(card_at(0x220, line));
        sb_detect();
        ASSERT_EQ(state().output_mode, OUTPUT_SOUND_BLASTER);
        player_prepare_output();
        record_everything(0x220, 0x22F);
    }
};

TEST(DmaBufferPlace, ABufferThatWouldCrossA64KiBBoundaryStartsOnIt) {
    struct Case {
        uint32_t area;
        uint16_t shift;
        uint8_t page;
        uint16_t address;
    };
    const Case cases[] = {
        {0x2FC18, 1000, 0x03, 0x0000},  // 1000 bytes below the boundary
        {0x2F920, 0, 0x02, 0xF920},     // 1760 below: it just fits
        {0x2F921, 1759, 0x03, 0x0000},  // 1759 below: the largest shift
        {0x30000, 0, 0x03, 0x0000},     // on the boundary
        {0x45678, 0, 0x04, 0x5678},
    };
    for (const Case& c : cases) {
        const DmaBufferPlace place = dma_buffer_place(c.area);
        EXPECT_EQ(place.shift, c.shift) << std::hex << c.area;
        EXPECT_EQ(place.page, c.page) << std::hex << c.area;
        EXPECT_EQ(place.address, c.address) << std::hex << c.area;
        // The room always holds the buffer at its shift.
        EXPECT_LE(place.shift + OUT_BUFFER_LEN, OUT_BUFFER_AREA_LEN);
    }
}

TEST_F(DmaPlaybackTest, StartProgramsTheChannelAndTheDspWithTheExpectedBytes) {
    found_card();
    const uint8_t mask_before = pc().pic().mask();
    sb_dma_start();
    const platform::FarPtr buffer = platform::data_address(state().out_buffer_start);
    const uint32_t physical = buffer.linear();
    const std::vector<PortAccess> dma{
        {0x0A, 0x05, true},
        {0x0C, 0x00, true},
        {0x02, static_cast<uint8_t>(physical), true},
        {0x02, static_cast<uint8_t>(physical >> 8), true},
        {0x83, static_cast<uint8_t>(physical >> 16), true},
        {0x03, 0xDF, true},
        {0x03, 0x06, true},
        {0x0B, 0x59, true},
        {0x0A, 0x01, true},
    };
    EXPECT_EQ(recorder().writes_among({0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x83}), dma);
    EXPECT_EQ(recorder().writes_to(0x22C),
              (std::vector<uint8_t>{0xD1, 0x40, 0xEA, 0x48, 0x6F, 0x03, 0x1C}));
    // The buffer lies in one page, and what plays first is silence.
    EXPECT_LE((physical & 0xFFFF) + OUT_BUFFER_LEN, 0x10000u);
    for (uint16_t i = 0; i < OUT_BUFFER_LEN; ++i) ASSERT_EQ(platform::peek8(buffer + i), 0x80) << i;
    EXPECT_EQ(vector(0x0D), platform::code_address(sb_dma_isr));
    EXPECT_EQ(pc().pic().mask(), mask_before & ~0x20);
    EXPECT_TRUE(platform::interrupts_enabled());
    EXPECT_TRUE(pc().sound_blaster()->dma_running());
}

// A frame is two bytes in mono too (the mixer writes its byte twice), so the DSP's byte rate
// is twice the mixing rate whatever the setting: 22000 Hz gives EAh, 13969 Hz gives DDh.
TEST_F(DmaPlaybackTest, TheTimeConstantIsForTwoBytesAFrameInStereoAndMono) {
    struct Case {
        uint8_t stereo;
        uint16_t mix_rate;
        uint8_t time_constant;
    };
    const Case cases[] = {{0xFF, 22000, 0xEA}, {0, 22000, 0xEA}, {0, 13969, 0xDD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.stereo} << " " << c.mix_rate);
        found_card();
        state().stereo = c.stereo;
        state().mix_rate = c.mix_rate;
        sb_dma_start();
        const std::vector<uint8_t> sent = recorder().writes_to(0x22C);
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent[1], 0x40);
        EXPECT_EQ(sent[2], c.time_constant);
        sb_dma_stop();
    }
}

TEST_F(DmaPlaybackTest, TheHandlerChoosesTheHalfFromTheDmaCount) {
    found_card();
    struct Case {
        uint16_t count;
        uint16_t play_half;
    };
    const Case cases[] = {{879, 880}, {1759, 0}, {880, 0}, {0, 880}, {0xFFFF, 880}};
    for (const Case& c : cases) {
        // The channel's count as the controller would show it at that point of the lap.
        platform::port_out(0x0C, 0);
        platform::port_out(0x03, static_cast<uint8_t>(c.count));
        platform::port_out(0x03, static_cast<uint8_t>(c.count >> 8));
        state().play_half = 0xAAAA;
        platform::disable_interrupts();  // as on interrupt entry
        sb_dma_isr();
        EXPECT_EQ(uint16_t(state().play_half), c.play_half) << c.count;
        EXPECT_EQ(uint16_t(state().mix_half), c.play_half ^ HALF_BUFFER_LEN) << c.count;
    }
}

TEST_F(DmaPlaybackTest, StopBlocksTheCardsLineAndPutsTheVectorBack) {
    found_card(7);
    const platform::FarPtr vector_before = vector(0x0F);
    // Line 7 open before the start (someone else's), line 4 too: after the stop 7 is blocked,
    // 4 is as it was.
    platform::port_out(0x21, static_cast<uint8_t>(pc().pic().mask() & ~0x90));
    const uint8_t mask_before = pc().pic().mask();
    sb_dma_start();
    pc().run_for(machine::TICKS_PER_SECOND / 10);  // blocks end, ticks run
    recorder().accesses.clear();
    sb_dma_stop();
    EXPECT_EQ(pc().pic().mask(), mask_before | 0x80);
    EXPECT_EQ(vector(0x0F), vector_before);
    EXPECT_EQ(recorder().writes_to(0x22C), (std::vector<uint8_t>{0xD0, 0xD3}));
    EXPECT_FALSE(pc().sound_blaster()->dma_running());
}

TEST_F(DmaPlaybackTest, BlockEndsRunTheTickAboutFiftyTimesASecondOnAlternateHalves) {
    found_card();
    std::vector<uint16_t> halves;
    sb_dma_start();
    for (int step = 0; step < 1000; ++step) {
        pc().run_for(machine::TICKS_PER_SECOND / 1000);
        if (halves.empty() || halves.back() != uint16_t(state().mix_half))
            halves.push_back(uint16_t(state().mix_half));
    }
    // 45454.5 bytes a second in blocks of 880: 51.65 block ends a second.
    EXPECT_NEAR(static_cast<double>(halves.size()), 51.65, 1.5);
    for (size_t i = 1; i < halves.size(); ++i) EXPECT_NE(halves[i], halves[i - 1]);
}

}  // namespace
}  // namespace sound_test
