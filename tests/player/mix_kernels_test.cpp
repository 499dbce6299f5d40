// The processor's own forms of the mixer's inner loops against their plain twins: the same sums
// (and the other side's words kept), the same positions reached, the same output bytes, for
// steps, volumes, run lengths and rows on both sides of every limit the vector forms have.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "player/mix_kernels.hpp"
#include "player/mix_kernels_x86.hpp"
#include "player/player_state.hpp"

namespace {

using mix_kernels::ChannelRead;
using mix_kernels::Crossfeed;
using mix_kernels::FRAME_SUM_BYTES;
using mix_kernels::Kernels;

// A small fixed generator, so every run compares the same bytes.
uint32_t next_random(uint32_t& state) {
    // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on every platform. The low
    // eight bits are dropped because the low bits of such a generator repeat quickly: with an odd
    // factor and an odd addend, the lowest one merely alternates.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// The seed is taken by value, so the caller's copy does not advance, and the same count and seed
// give the same bytes again.
std::vector<uint8_t> random_bytes(std::size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(next_random(seed));
    return bytes;
}

// The volume table as build_volume_table makes it.
using VolumeTable = std::array<std::array<int8_t, 256>, MAX_VOLUME + 1>;
VolumeTable built_table() {
    VolumeTable table{};
    for (int volume = 0; volume <= MAX_VOLUME; ++volume) {
        for (int byte = 0; byte < 256; ++byte) {
            // The shift rounds towards minus infinity, which matters for quiet negative bytes: FFh
            // is -1, and at volume 1 it gives -1 >> 8 = -1, so -4 and not 0. At volume 64 the ends
            // are -128 and 124, which still fit in int8_t. Every entry is a multiple of 4.
            table[volume][byte] =
                static_cast<int8_t>(((static_cast<int8_t>(byte) * volume) >> 8) * 4);
        }
    }
    return table;
}

class MixKernels : public ::testing::Test {
  protected:
    void SetUp() override {
        vector_ = mix_kernels::x86_kernels();
        // Skipping here also keeps the test body from running, so the bodies can dereference
        // vector_ without a check of their own.
        if (vector_ == nullptr) GTEST_SKIP() << "this build has no vector forms";
    }
    const Kernels& plain_ = mix_kernels::plain_kernels();
    const Kernels* vector_ = nullptr;
};

// This test does not use the fixture, so the row check is tested even where there are no vector
// forms.
TEST(MixKernelRows, AsBuiltOnlyWhileEveryByteOfTheRowIsTheRulesValue) {
    VolumeTable table = built_table();
    for (const uint8_t volume : {0, 1, 37, 48, 64}) {
        EXPECT_TRUE(mix_kernels::row_as_built(table[volume].data(), volume)) << int{volume};
    }
    // Neighbouring rows agree in many bytes but not in all: byte 27 gives 999 >> 8 = 3, so 12, at
    // volume 37, and 1026 >> 8 = 4, so 16, at volume 38.
    EXPECT_FALSE(mix_kernels::row_as_built(table[37].data(), 38));
    // FFh is the row's last entry, so a check that stopped short of the end would miss this change
    // from -4 to 0.
    table[48][0xFF] = static_cast<int8_t>(table[48][0xFF] + 4);
    EXPECT_FALSE(mix_kernels::row_as_built(table[48].data(), 48));
}

// Frame loops: one channel or two, into either side of sums that start out holding noise.
TEST_F(MixKernels, FrameLoopsGiveThePlainSumsAndPositions) {
    const VolumeTable built = built_table();
    VolumeTable altered = built;
    // The rule gives -72 for byte 85h at volume 37. A loop that worked the value out instead of
    // reading the row would differ wherever the sample holds that byte.
    altered[37][0x85] = 99;
    const std::vector<uint8_t> sample = random_bytes(4096, 7);
    struct Case {
        uint16_t first_step;
        uint16_t second_step;  // 0xFFFF: one channel
        uint8_t first_volume;
        uint8_t second_volume;
        uint32_t frames;
        uint32_t readable_after;
        bool altered_row;
    };
    // Steps lie on both sides of 100h and 200h, run lengths on, just under and just over multiples
    // of 8, and readable_after at 15 as well as 16. The altered row is number 37, so the altered
    // case plays both of its channels at that volume.
    const Case cases[] = {
        {0x001, 0xFFFF, 64, 64, 440, 16, false}, {0x0FF, 0x100, 64, 37, 440, 16, false},
        {0x100, 0xFFFF, 50, 64, 17, 16, false},  {0x1FF, 0x200, 50, 64, 439, 16, false},
        {0x200, 0xFFFF, 13, 64, 9, 16, false},   {0x2F1, 0x0C5, 64, 1, 440, 16, false},
        {0x1A3, 0x1FF, 37, 37, 200, 16, true},   {0x180, 0x07F, 0, 64, 8, 16, false},
        {0x0C0, 0x0C0, 64, 64, 33, 15, false},   {0x3FF, 0x1FE, 64, 64, 440, 16, false},
        {0x0FF, 0xFFFF, 64, 64, 1, 16, false},   {0x080, 0x0FF, 20, 40, 16, 1000, false},
        {0x120, 0xFFFF, 64, 64, 440, 16, false}, {0x120, 0x0FF, 64, 64, 440, 16, false},
        {0x230, 0xFFFF, 64, 64, 440, 16, false},
    };
    for (const Case& c : cases) {
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(::testing::Message()
                         << std::hex << c.first_step << " " << c.second_step << std::dec
                         << " volumes " << int{c.first_volume} << "/" << int{c.second_volume}
                         << ", " << c.frames << " frames, " << c.readable_after
                         << " readable after, side " << side << (c.altered_row ? ", altered" : ""));
            const VolumeTable& table = c.altered_row ? altered : built;
            // row_as_built is worked out from the row itself, so it turns false for the altered
            // one. readable_after is passed on as the case states it, not measured from the
            // sample.
            const auto channel = [&](uint16_t step, uint8_t volume, uint32_t position) {
                ChannelRead read;
                read.data = sample.data();
                read.volume_row = table[volume].data();
                read.position = position;
                read.step = step;
                read.volume = volume;
                read.row_as_built = mix_kernels::row_as_built(read.volume_row, volume);
                read.readable_after = c.readable_after;
                return read;
            };
            const bool two = c.second_step != 0xFFFF;
            // The buffers hold 440 frames however few the case mixes, so a write past the end of a
            // short run shows up as changed noise.
            const std::vector<uint8_t> noise = random_bytes(FRAME_SUM_BYTES * 440, 11 + side);
            std::vector<uint8_t> plain_sums = noise;
            std::vector<uint8_t> vector_sums = noise;
            ChannelRead plain_first = channel(c.first_step, c.first_volume, 3u << 8 | 0xC1);
            ChannelRead plain_second = channel(two ? c.second_step : 0, c.second_volume, 100u << 8);
            // The loops move the position in the ChannelRead they are given, so each form needs
            // its own copies, taken before either runs.
            ChannelRead vector_first = plain_first;
            ChannelRead vector_second = plain_second;
            if (two) {
                plain_.mix_two(plain_first, plain_second, plain_sums.data() + 2 * side, c.frames);
                vector_->mix_two(vector_first, vector_second, vector_sums.data() + 2 * side,
                                 c.frames);
            } else {
                plain_.mix_one(plain_first, plain_sums.data() + 2 * side, c.frames);
                vector_->mix_one(vector_first, vector_sums.data() + 2 * side, c.frames);
            }
            EXPECT_EQ(vector_first.position, plain_first.position);
            // With one channel, neither second read was handed to a loop, and this holds
            // trivially.
            EXPECT_EQ(vector_second.position, plain_second.position);
            for (std::size_t byte = 0; byte < plain_sums.size(); ++byte) {
                ASSERT_EQ(vector_sums[byte], plain_sums[byte]) << "byte " << byte;
            }
        }
    }
}

// Clearing one side keeps the other's words and nothing past the side's frames is touched.
TEST_F(MixKernels, ClearingASideGivesThePlainBytes) {
    for (const uint32_t frames : {1u, 4u, 5u, 8u, 9u, 437u, 440u}) {
        for (int side = 0; side < 2; ++side) {
            // Side 1 starts two bytes into the buffer, so the two extra bytes leave room for whole
            // frames counted from there, and the comparison covers them too.
            const std::vector<uint8_t> noise = random_bytes(FRAME_SUM_BYTES * 440 + 2, 5);
            std::vector<uint8_t> plain_sums = noise;
            std::vector<uint8_t> vector_sums = noise;
            plain_.clear_side(plain_sums.data() + 2 * side, frames);
            vector_->clear_side(vector_sums.data() + 2 * side, frames);
            EXPECT_EQ(vector_sums, plain_sums) << frames << " frames, side " << side;
        }
    }
}

// The output stage for sums of every sign and size, in stereo, crossfed with rows as built or
// not, and in mono.
TEST_F(MixKernels, OutputStageGivesThePlainBytes) {
    const VolumeTable built = built_table();
    VolumeTable altered = built;
    // The rule gives -48 for byte C0h at volume 48.
    altered[48][0xC0] = 77;
    // Each side's sums as the frame loops make them: two rows' values, -256..248.
    std::vector<uint8_t> sums(FRAME_SUM_BYTES * 440);
    uint32_t seed = 3;
    for (std::size_t word = 0; word < 2 * 440; ++word) {
        // Remainder 0 gives -256, twice the table's least value of -128, and 126 gives 248, twice
        // its greatest of 124. The factor keeps each sum a multiple of 4, as the built rows'
        // values are.
        const auto value =
            static_cast<int16_t>(static_cast<int>(next_random(seed) % 127) * 4 - 256);
        std::memcpy(&sums[2 * word], &value, 2);
    }
    const auto compare = [&](const char* what, auto write) {
        // The two buffers start with different fills, so a byte that both forms leave unwritten
        // also fails the comparison.
        std::vector<uint8_t> plain_out(HALF_BUFFER_LEN, 0x11);
        std::vector<uint8_t> vector_out(HALF_BUFFER_LEN, 0x22);
        write(plain_, plain_out.data());
        write(*vector_, vector_out.data());
        EXPECT_EQ(vector_out, plain_out) << what;
    };
    compare("stereo", [&](const Kernels& k, uint8_t* out) { k.write_stereo(sums.data(), out); });
    compare("mono", [&](const Kernels& k, uint8_t* out) { k.write_mono(sums.data(), out); });
    struct Setting {
        uint8_t near;
        uint8_t far;
        bool altered_row;
    };
    for (const Setting& c : {Setting{48, 16, false}, Setting{64, 0, false}, Setting{17, 63, false},
                             Setting{48, 16, true}}) {
        const VolumeTable& table = c.altered_row ? altered : built;
        Crossfeed crossfeed{.near_row = table[c.near].data(),
                            .far_row = table[c.far].data(),
                            .near_volume = c.near,
                            .far_volume = c.far};
        crossfeed.rows_as_built = mix_kernels::row_as_built(crossfeed.near_row, c.near) &&
                                  mix_kernels::row_as_built(crossfeed.far_row, c.far);
        // One altered row is enough to clear the flag: in the last setting only the near row, 48,
        // differs from the rule. This makes sure the settings really cover both values of the
        // flag.
        EXPECT_EQ(crossfeed.rows_as_built, !c.altered_row);
        compare(
            c.altered_row ? "crossfed, altered row" : "crossfed",
            [&](const Kernels& k, uint8_t* out) { k.write_crossfed(sums.data(), out, crossfeed); });
    }
}

}  // namespace
