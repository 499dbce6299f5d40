// The software mixer: four channels resampled by 8.8 fixed-point steps, scaled through the
// volume table, summed into two sides, blended, and written as unsigned bytes into one half of
// the output buffer. The frame loops hold no multiplication and no division; the choice between
// a one-shot and a looping sample is made once per channel and call, so there are two loops.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "player/player.hpp"

namespace {

constexpr uint8_t MAX_VOLUME = 64;
constexpr uint8_t SAMPLE_COUNT = 31;
constexpr uint16_t FIRST_STEPPED_PERIOD = 3;  // periods 0, 1 and 2 have step 0
constexpr uint16_t SUM_WORDS = 2 * FRAMES_PER_TICK;

// A position and its fraction as one 24.8 fixed-point number: adding a channel's step to it
// carries the fraction into the whole bytes exactly as the separate additions do.
constexpr uint32_t fixed_position(uint32_t whole, uint8_t fraction) {
    return whole << 8 | fraction;
}

struct ChannelMix {
    const uint8_t* data;       // the sample's bytes
    const int8_t* volume_row;  // volume_table[volume]
    uint32_t position;         // 24.8
    uint32_t end;              // the sample's length, 24.8
    uint32_t loop_start;       // 24.8, fraction 0
    uint16_t step;
};

// A one-shot sample: the channel ends in the frame whose advance reaches the length, having
// contributed to that frame. Returns whether it still sounds.
bool mix_one_shot(ChannelMix& mix, int16_t* sum) {
    uint32_t position = mix.position;
    for (uint16_t frame = 0; frame < FRAMES_PER_TICK; ++frame) {
        sum[2 * frame] =
            static_cast<int16_t>(sum[2 * frame] + mix.volume_row[mix.data[position >> 8]]);
        position += mix.step;
        if (position >= mix.end) {
            mix.position = position;
            return false;
        }
    }
    mix.position = position;
    return true;
}

// A looping sample: a position that reaches the length goes back to the loop start, keeping
// its fraction and dropping the overshoot.
void mix_looping(ChannelMix& mix, int16_t* sum) {
    uint32_t position = mix.position;
    for (uint16_t frame = 0; frame < FRAMES_PER_TICK; ++frame) {
        sum[2 * frame] =
            static_cast<int16_t>(sum[2 * frame] + mix.volume_row[mix.data[position >> 8]]);
        position += mix.step;
        if (position >= mix.end) position = mix.loop_start | (position & 0xFF);
    }
    mix.position = position;
}

// What a channel plays, or null when it cannot sound: no sample (number 0 or above 31), or a
// sample with no data block or no bytes.
const ModSample* playable_sample(const PlayerState& state, const MixChannel& channel) {
    if (channel.sample < 1 || channel.sample > SAMPLE_COUNT) return nullptr;
    const ModSample& sample = state.samples[channel.sample - 1];
    if (sample.data_block == 0 || sample.length == 0) return nullptr;
    return &sample;
}

void mix_channel(PlayerState& state, MixChannel& channel, int16_t* sum) {
    const ModSample* sample = playable_sample(state, channel);
    if (sample == nullptr) {
        channel.active = 0;
        return;
    }
    const bool looping = sample->loop_length > 1;
    // A loop start at or beyond the length loops the whole sample.
    const uint16_t loop_start = sample->loop_start < sample->length ? sample->loop_start : 0;
    uint32_t whole = channel.position;
    // A position the sample does not reach (a sample offset past its end, a shorter sample
    // given to a sounding channel) is never read: a one-shot ends there, a looping sample
    // goes on from its loop start.
    if (whole >= sample->length) {
        if (!looping) {
            channel.active = 0;
            return;
        }
        whole = loop_start;
    }
    ChannelMix mix{
        .data = platform::address_of(platform::FarPtr(sample->data_block, 0)),
        .volume_row = state.volume_table[std::min(channel.volume, MAX_VOLUME)],
        .position = fixed_position(whole, channel.fraction),
        .end = fixed_position(sample->length, 0),
        .loop_start = fixed_position(loop_start, 0),
        .step = channel.step,
    };
    if (looping) {
        mix_looping(mix, sum);
    } else if (!mix_one_shot(mix, sum)) {
        channel.active = 0;  // its position is not stored
        channel.fraction = static_cast<uint8_t>(mix.position);
        return;
    }
    channel.position = static_cast<uint16_t>(mix.position >> 8);
    channel.fraction = static_cast<uint8_t>(mix.position);
}

// Writes `count` bytes into the data segment from `offset` on, wrapping inside the segment.
void write_data_segment(uint16_t offset, const uint8_t* bytes, uint16_t count) {
    const auto first = static_cast<uint16_t>(std::min<uint32_t>(count, 0x10000u - offset));
    std::memcpy(platform::address_of(platform::data_address(offset)), bytes, first);
    if (first < count)
        std::memcpy(platform::address_of(platform::data_address(0)), bytes + first, count - first);
}

}  // namespace

void build_step_table() {
    PlayerState& state = player_state();
    // The quotient must fit in 16 bits; a rate below the floor (which player_start never leaves)
    // is taken as the floor rather than dividing into an overflow.
    const uint16_t rate = std::max(state.mix_rate, MIN_MIX_RATE);
    state.step_constant = static_cast<uint16_t>(STEP_DIVIDEND / rate);
    for (uint16_t period = 0; period < FIRST_STEPPED_PERIOD; ++period) state.step_table[period] = 0;
    for (uint16_t period = FIRST_STEPPED_PERIOD; period < STEP_TABLE_LEN; ++period) {
        state.step_table[period] = static_cast<uint16_t>(state.step_constant / period);
    }
}

void build_volume_table() {
    PlayerState& state = player_state();
    for (int volume = 0; volume <= MAX_VOLUME; ++volume) {
        for (int byte = 0; byte < 256; ++byte) {
            const int sample = static_cast<int8_t>(byte);
            // The high byte of the signed product, times 4: an arithmetic shift rounds down.
            state.volume_table[volume][byte] = static_cast<int8_t>(((sample * volume) >> 8) * 4);
        }
    }
}

void mix_tick(uint16_t half_offset) {
    PlayerState& state = player_state();
    int16_t sums[SUM_WORDS] = {};
    for (uint8_t number = 0; number < 4; ++number) {
        MixChannel& channel = state.channels[number];
        if (channel.active == 0) continue;
        // Channels 0 and 2 make the first side, 1 and 3 the second.
        mix_channel(state, channel, sums + (number & 1));
    }
    // The record is packed, so its word arrays are reached as bytes.
    std::memcpy(reinterpret_cast<uint8_t*>(&state) + offsetof(PlayerState, mix_sums), sums,
                sizeof sums);

    uint8_t out[HALF_BUFFER_LEN];
    const int8_t* near_row = state.volume_table[std::min(state.crossfeed_near, MAX_VOLUME)];
    const int8_t* far_row = state.volume_table[std::min(state.crossfeed_far, MAX_VOLUME)];
    for (uint16_t frame = 0; frame < FRAMES_PER_TICK; ++frame) {
        // Halved, rounding down: -128..124.
        const auto first = static_cast<int8_t>(sums[2 * frame] >> 1);
        const auto second = static_cast<int8_t>(sums[2 * frame + 1] >> 1);
        if (state.stereo != 0) {
            int8_t first_out = first;
            int8_t second_out = second;
            if (state.crossfeed != 0) {
                first_out = static_cast<int8_t>(near_row[static_cast<uint8_t>(first)] +
                                                far_row[static_cast<uint8_t>(second)]);
                second_out = static_cast<int8_t>(near_row[static_cast<uint8_t>(second)] +
                                                 far_row[static_cast<uint8_t>(first)]);
            }
            out[2 * frame] = static_cast<uint8_t>(first_out + 128);
            out[2 * frame + 1] = static_cast<uint8_t>(second_out + 128);
        } else {
            // Mono: the average of the two sides' unsigned forms, written to both bytes of the
            // frame, so that a half holds 440 frames in 880 bytes as it does in stereo and the
            // engines, which take 880 bytes a tick, never play a stale byte.
            const auto mono = static_cast<uint8_t>(((first + 128) >> 1) + ((second + 128) >> 1));
            out[2 * frame] = mono;
            out[2 * frame + 1] = mono;
        }
    }
    write_data_segment(static_cast<uint16_t>(state.out_buffer_start + half_offset), out,
                       HALF_BUFFER_LEN);
}
