// The software mixer: four channels resampled by 8.8 fixed-point steps, scaled through the
// volume table, summed into two sides, blended, and written as unsigned bytes into one half of
// the output buffer. The frame loop holds no multiplication and no division, and no test of the
// sample's end either: each channel is mixed in runs that cannot reach the end, each closed by
// one frame that tests it. The choice between a one-shot and a looping sample is made once per
// channel and call, so that test comes in two copies.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "player/player.hpp"

namespace {

constexpr uint8_t MAX_VOLUME = 64;
constexpr uint8_t SAMPLE_COUNT = 31;
constexpr uint16_t FIRST_STEPPED_PERIOD = 3;  // periods 0, 1 and 2 have step 0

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

// How many frames a channel can be advanced from `position` with every position it reaches
// still before `end`, found by shifts alone: k = (d - 1) >> bit_width(step) for the distance d,
// which is at least half of the largest such count, since step < 2^bit_width(step).
uint32_t unchecked_frames(uint32_t position, uint32_t end, uint16_t step) {
    return (end - position - 1) >> std::bit_width(step);
}

// The first channel mixed into a side stores its frames; the others add theirs to them, so the
// sums need no clearing first.
enum class SideMix : uint8_t { store, add };

// The frame loop: reads, scales and stores or adds `frames` frames, advancing the position by
// the step. Only runs whose positions all stay inside the sample come here. Sums are two words
// a frame, first side then second.
template <SideMix mode>
int16_t* mix_frames(const ChannelMix& mix, uint32_t& position, int16_t* sum, uint32_t frames) {
    const uint8_t* data = mix.data;
    const int8_t* volume_row = mix.volume_row;
    const uint16_t step = mix.step;
    uint32_t at = position;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        const int16_t scaled = volume_row[data[at >> 8]];
        sum[2 * frame] =
            mode == SideMix::add ? static_cast<int16_t>(sum[2 * frame] + scaled) : scaled;
        at += step;
    }
    position = at;
    return sum + 2 * frames;
}

int16_t* mix_run(SideMix mode, const ChannelMix& mix, uint32_t& position, int16_t* sum,
                 uint32_t frames) {
    return mode == SideMix::add ? mix_frames<SideMix::add>(mix, position, sum, frames)
                                : mix_frames<SideMix::store>(mix, position, sum, frames);
}

// Zero sums for `frames` frames of one side.
void clear_side(int16_t* sum, uint32_t frames) {
    for (uint32_t frame = 0; frame < frames; ++frame) sum[2 * frame] = 0;
}

// A one-shot sample: the channel ends in the frame whose advance reaches the length, having
// contributed to that frame. Returns whether it still sounds.
bool mix_one_shot(ChannelMix& mix, SideMix mode, int16_t* sum) {
    uint32_t position = mix.position;
    uint32_t frames = FRAMES_PER_TICK;
    while (frames > 0) {
        const uint32_t run = std::min(frames - 1, unchecked_frames(position, mix.end, mix.step));
        sum = mix_run(mode, mix, position, sum, run + 1);
        frames -= run + 1;
        if (position >= mix.end) {
            // A side this channel was the first to fill is silent from here on.
            if (mode == SideMix::store) clear_side(sum, frames);
            mix.position = position;
            return false;
        }
    }
    mix.position = position;
    return true;
}

// A looping sample: a position that reaches the length goes back to the loop start, keeping
// its fraction and dropping the overshoot.
void mix_looping(ChannelMix& mix, SideMix mode, int16_t* sum) {
    uint32_t position = mix.position;
    uint32_t frames = FRAMES_PER_TICK;
    while (frames > 0) {
        const uint32_t run = std::min(frames - 1, unchecked_frames(position, mix.end, mix.step));
        sum = mix_run(mode, mix, position, sum, run + 1);
        frames -= run + 1;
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

// Mixes one channel into its side; returns whether it wrote the side's 440 frames.
bool mix_channel(PlayerState& state, MixChannel& channel, SideMix mode, int16_t* sum) {
    const ModSample* sample = playable_sample(state, channel);
    if (sample == nullptr) {
        channel.active = 0;
        return false;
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
            return false;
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
        mix_looping(mix, mode, sum);
    } else if (!mix_one_shot(mix, mode, sum)) {
        channel.active = 0;  // its position is not stored
        channel.fraction = static_cast<uint8_t>(mix.position);
        return true;
    }
    channel.position = static_cast<uint16_t>(mix.position >> 8);
    channel.fraction = static_cast<uint8_t>(mix.position);
    return true;
}

// The output of a frame is made from its two sums, each halved with rounding down into
// -128..124; bytes are unsigned, 80h the silence.
int8_t halved(int16_t sum) {
    return static_cast<int8_t>(sum >> 1);
}
uint8_t unsigned_byte(int8_t value) {
    return static_cast<uint8_t>(value + 128);
}

// The sums are kept in the state record too, where a word may sit at an odd address: each is
// stored as two bytes, which the compiler turns into one plain word store.
void keep_sums(uint8_t* kept, const int16_t* sums, uint16_t frame) {
    std::memcpy(kept + 4 * frame, sums + 2 * frame, 4);
}

void write_stereo(const int16_t* sums, uint8_t* kept, uint8_t* out) {
    for (uint16_t frame = 0; frame < FRAMES_PER_TICK; ++frame) {
        keep_sums(kept, sums, frame);
        out[2 * frame] = unsigned_byte(halved(sums[2 * frame]));
        out[2 * frame + 1] = unsigned_byte(halved(sums[2 * frame + 1]));
    }
}

// Each side three quarters its own and a quarter the other's (with the settings 48 and 16),
// through the volume table's rows.
void write_crossfed(const int16_t* sums, uint8_t* kept, uint8_t* out, const int8_t* near_row,
                    const int8_t* far_row) {
    for (uint16_t frame = 0; frame < FRAMES_PER_TICK; ++frame) {
        keep_sums(kept, sums, frame);
        const auto first = static_cast<uint8_t>(halved(sums[2 * frame]));
        const auto second = static_cast<uint8_t>(halved(sums[2 * frame + 1]));
        out[2 * frame] = unsigned_byte(static_cast<int8_t>(near_row[first] + far_row[second]));
        out[2 * frame + 1] = unsigned_byte(static_cast<int8_t>(near_row[second] + far_row[first]));
    }
}

// Mono: the average of the two sides' unsigned forms, written to both bytes of the frame, so
// that a half holds 440 frames in 880 bytes as in stereo, and the engines, which take 880 bytes
// a tick, never play a byte this tick did not write.
void write_mono(const int16_t* sums, uint8_t* kept, uint8_t* out) {
    for (uint16_t frame = 0; frame < FRAMES_PER_TICK; ++frame) {
        keep_sums(kept, sums, frame);
        const uint8_t first = unsigned_byte(halved(sums[2 * frame]));
        const uint8_t second = unsigned_byte(halved(sums[2 * frame + 1]));
        const auto mono = static_cast<uint8_t>((first >> 1) + (second >> 1));
        out[2 * frame] = mono;
        out[2 * frame + 1] = mono;
    }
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
    int16_t sums[2 * FRAMES_PER_TICK];
    bool side_filled[2] = {false, false};
    for (uint8_t number = 0; number < 4; ++number) {
        MixChannel& channel = state.channels[number];
        if (channel.active == 0) continue;
        // Channels 0 and 2 make the first side, 1 and 3 the second.
        const uint8_t side = number & 1;
        const SideMix mode = side_filled[side] ? SideMix::add : SideMix::store;
        if (mix_channel(state, channel, mode, sums + side)) side_filled[side] = true;
    }
    for (uint8_t side = 0; side < 2; ++side) {
        if (!side_filled[side]) clear_side(sums + side, FRAMES_PER_TICK);
    }

    // The half is written in place when it lies inside the data segment, as it always does
    // within out_buffer_area; one that would wrap at the segment's end is built aside first.
    const auto start = static_cast<uint16_t>(state.out_buffer_start + half_offset);
    const bool in_place = start <= 0x10000 - HALF_BUFFER_LEN;
    uint8_t aside[HALF_BUFFER_LEN];
    uint8_t* out = in_place ? platform::address_of(platform::data_address(start)) : aside;
    uint8_t* kept = reinterpret_cast<uint8_t*>(&state) + offsetof(PlayerState, mix_sums);
    if (state.stereo == 0) {
        write_mono(sums, kept, out);
    } else if (state.crossfeed == 0) {
        write_stereo(sums, kept, out);
    } else {
        write_crossfed(sums, kept, out,
                       state.volume_table[std::min(state.crossfeed_near, MAX_VOLUME)],
                       state.volume_table[std::min(state.crossfeed_far, MAX_VOLUME)]);
    }
    if (!in_place) write_data_segment(start, aside, HALF_BUFFER_LEN);
}
