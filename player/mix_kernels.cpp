// The plain forms of the mixer's inner loops. The frame loops hold no multiplication, no
// division and no test: the mixer hands them only runs that no channel's end can cut short, so
// each frame is a read, a lookup in the volume table, a sum and a step.
#include "player/mix_kernels.hpp"

#include <array>
#include <cstring>

#include "player/player_state.hpp"

namespace mix_kernels {
namespace {

// The sums live in the state record, where a word may sit at an odd address: they are written
// and read byte-wise in form, which the compiler turns into plain word accesses.
void store_sum(uint8_t* at, int16_t value) {
    std::memcpy(at, &value, sizeof value);
}

void mix_one(ChannelRead& channel, uint8_t* sums, uint32_t frames) {
    const uint8_t* data = channel.data;
    const int8_t* volume_row = channel.volume_row;
    const uint16_t step = channel.step;
    uint32_t at = channel.position;
#pragma GCC unroll 4
    for (uint32_t frame = 0; frame < frames; ++frame) {
        store_sum(sums + FRAME_SUM_BYTES * frame, volume_row[data[at >> 8]]);
        at += step;
    }
    channel.position = at;
}

void mix_two(ChannelRead& first, ChannelRead& second, uint8_t* sums, uint32_t frames) {
    const uint8_t* first_data = first.data;
    const uint8_t* second_data = second.data;
    const int8_t* first_row = first.volume_row;
    const int8_t* second_row = second.volume_row;
    const uint16_t first_step = first.step;
    const uint16_t second_step = second.step;
    uint32_t first_at = first.position;
    uint32_t second_at = second.position;
#pragma GCC unroll 4
    for (uint32_t frame = 0; frame < frames; ++frame) {
        store_sum(sums + FRAME_SUM_BYTES * frame,
                  static_cast<int16_t>(first_row[first_data[first_at >> 8]] +
                                       second_row[second_data[second_at >> 8]]));
        first_at += first_step;
        second_at += second_step;
    }
    first.position = first_at;
    second.position = second_at;
}

void clear_side(uint8_t* sums, uint32_t frames) {
    for (uint32_t frame = 0; frame < frames; ++frame) store_sum(sums + FRAME_SUM_BYTES * frame, 0);
}

// A frame's two sums as one 32-bit word, first side in the low half.
uint32_t frame_sums(const uint8_t* sums, uint32_t frame) {
    uint32_t pair;
    std::memcpy(&pair, sums + FRAME_SUM_BYTES * frame, sizeof pair);
    return pair;
}

// Each sum halved with rounding down into -128..124, as a byte: bits 1-8 of its side's half of
// the pair, whatever its sign.
uint8_t first_halved(uint32_t pair) {
    return static_cast<uint8_t>(pair >> 1);
}
uint8_t second_halved(uint32_t pair) {
    return static_cast<uint8_t>(pair >> 17);
}

// A frame's two output bytes, first side first. The output is unsigned with 80h as silence, so
// each signed byte has its top bit flipped.
void put_frame(uint8_t* out, uint32_t frame, uint8_t first, uint8_t second) {
    const auto bytes = static_cast<uint16_t>((first | second << 8) ^ 0x8080);
    std::memcpy(out + 2 * frame, &bytes, sizeof bytes);
}

void write_stereo(const uint8_t* sums, uint8_t* out) {
    for (uint32_t frame = 0; frame < FRAMES_PER_TICK; ++frame) {
        const uint32_t pair = frame_sums(sums, frame);
        put_frame(out, frame, first_halved(pair), second_halved(pair));
    }
}

// Each side its own halved sum through the near row plus the other's through the far row, in
// signed byte additions.
void write_crossfed(const uint8_t* sums, uint8_t* out, const Crossfeed& crossfeed) {
    const int8_t* near_row = crossfeed.near_row;
    const int8_t* far_row = crossfeed.far_row;
    for (uint32_t frame = 0; frame < FRAMES_PER_TICK; ++frame) {
        const uint32_t pair = frame_sums(sums, frame);
        const uint8_t first = first_halved(pair);
        const uint8_t second = second_halved(pair);
        put_frame(out, frame, static_cast<uint8_t>(near_row[first] + far_row[second]),
                  static_cast<uint8_t>(near_row[second] + far_row[first]));
    }
}

// Mono: the average of the two sides' unsigned forms, written to both bytes of the frame, so
// that a half holds 440 frames in 880 bytes as in stereo, and the engines, which take 880 bytes
// a tick, never play a byte this tick did not write.
void write_mono(const uint8_t* sums, uint8_t* out) {
    for (uint32_t frame = 0; frame < FRAMES_PER_TICK; ++frame) {
        const uint32_t pair = frame_sums(sums, frame);
        const auto first = static_cast<uint8_t>(first_halved(pair) ^ 0x80);
        const auto second = static_cast<uint8_t>(second_halved(pair) ^ 0x80);
        const auto mono = static_cast<uint8_t>((first >> 1) + (second >> 1));
        out[2 * frame] = mono;
        out[2 * frame + 1] = mono;
    }
}

constexpr Kernels PLAIN{
    .mix_one = mix_one,
    .mix_two = mix_two,
    .clear_side = clear_side,
    .write_stereo = write_stereo,
    .write_crossfed = write_crossfed,
    .write_mono = write_mono,
};

}  // namespace

const Kernels& plain_kernels() {
    return PLAIN;
}

bool row_as_built(const int8_t* row, uint8_t volume) {
    static const auto rows = [] {
        std::array<std::array<int8_t, 256>, MAX_VOLUME + 1> table{};
        for (int level = 0; level <= MAX_VOLUME; ++level) {
            for (int byte = 0; byte < 256; ++byte) {
                table[level][byte] =
                    static_cast<int8_t>(((static_cast<int8_t>(byte) * level) >> 8) * 4);
            }
        }
        return table;
    }();
    return std::memcmp(row, rows[volume].data(), 256) == 0;
}

}  // namespace mix_kernels
