// The software mixer: four channels resampled by 8.8 fixed-point steps, scaled through the
// volume table, summed into two sides, blended, and written as unsigned bytes into one half of
// the output buffer.
//
// Each side (channels 0 and 2, or 1 and 3) is mixed in runs that no sounding channel's end can
// cut short, so the frame loops (player/mix_kernels) hold no test at all. The frame that closes
// a run makes the one test, which wraps a looping sample and ends a one-shot; whether a sample
// loops is settled once per channel and call. Two channels of a side are mixed together in one
// loop, so each frame's sum is stored once and nothing needs clearing first.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "player/mix_kernels.hpp"
#include "player/mix_kernels_x86.hpp"
#include "player/player.hpp"

namespace {

using mix_kernels::ChannelRead;
using mix_kernels::FRAME_SUM_BYTES;

constexpr uint16_t FIRST_STEPPED_PERIOD = 3;  // periods 0, 1 and 2 have step 0

// The kernels this processor runs: its own forms where the build has them, else the plain ones.
const mix_kernels::Kernels& kernels() {
    static const mix_kernels::Kernels& chosen = mix_kernels::x86_kernels() != nullptr
                                                    ? *mix_kernels::x86_kernels()
                                                    : mix_kernels::plain_kernels();
    return chosen;
}

// A position and its fraction as one 24.8 fixed-point number: adding a channel's step to it
// carries the fraction into the whole bytes exactly as the separate additions do.
constexpr uint32_t fixed_position(uint32_t whole, uint8_t fraction) {
    return whole << 8 | fraction;
}

// A channel being mixed, and whether it still sounds.
struct Voice {
    ChannelRead mix;
    uint32_t end = 0;         // the sample's length, 24.8
    uint32_t loop_start = 0;  // 24.8, fraction 0
    bool looping = false;
    bool sounding = false;
};

// How many frames a voice can be advanced with every position it reaches still before its
// end, found by shifts alone: (d - 1) >> bit_width(step) for the distance d, which is at least
// half of the largest such count, since step < 2^bit_width(step).
uint32_t unchecked_frames(const Voice& voice) {
    return (voice.end - voice.mix.position - 1) >> std::bit_width(voice.mix.step);
}

// The test of the frame that closes a run: a position that has reached the length goes back
// to the loop start in a looping sample (keeping its fraction, dropping the overshoot), and
// ends a one-shot, which has still contributed to that frame.
void settle(Voice& voice) {
    if (!voice.sounding || voice.mix.position < voice.end) return;
    if (voice.looping) {
        voice.mix.position = voice.loop_start | (voice.mix.position & 0xFF);
    } else {
        voice.sounding = false;
    }
}

// One side's 440 frames from its two channels' voices, either of which may be silent.
void mix_side(Voice& first, Voice& second, uint8_t* sum) {
    uint32_t frames = FRAMES_PER_TICK;
    while (frames > 0) {
        uint32_t run = frames - 1;
        if (first.sounding) run = std::min(run, unchecked_frames(first));
        if (second.sounding) run = std::min(run, unchecked_frames(second));
        ++run;
        if (first.sounding && second.sounding) {
            kernels().mix_two(first.mix, second.mix, sum, run);
        } else if (first.sounding || second.sounding) {
            kernels().mix_one(first.sounding ? first.mix : second.mix, sum, run);
        } else {
            kernels().clear_side(sum, frames);
            return;
        }
        sum += FRAME_SUM_BYTES * run;
        frames -= run;
        settle(first);
        settle(second);
    }
}

// What a channel plays, or null when it cannot sound: no sample (number 0 or above 31), or a
// sample with no data block or no bytes.
const ModSample* playable_sample(const PlayerState& state, const MixChannel& channel) {
    if (channel.sample < 1 || channel.sample > SAMPLE_COUNT) return nullptr;
    const ModSample& sample = state.samples[channel.sample - 1];
    if (sample.data_block == 0 || sample.length == 0) return nullptr;
    return &sample;
}

// A channel's voice; silent when the channel is, or cannot sound (then it is made silent).
Voice voice_of(PlayerState& state, MixChannel& channel) {
    Voice voice;
    if (channel.active == 0) return voice;
    const ModSample* sample = playable_sample(state, channel);
    if (sample == nullptr) {
        channel.active = 0;
        return voice;
    }
    voice.looping = sample->loop_length > 1;
    // A loop start at or beyond the length loops the whole sample.
    const uint16_t loop_start = sample->loop_start < sample->length ? sample->loop_start : 0;
    uint32_t whole = channel.position;
    // A position the sample does not reach (a sample offset past its end, a shorter sample
    // given to a sounding channel) is never read: a one-shot ends there, a looping sample
    // goes on from its loop start.
    if (whole >= sample->length) {
        if (!voice.looping) {
            channel.active = 0;
            return voice;
        }
        whole = loop_start;
    }
    voice.mix.data = platform::address_of(platform::FarPtr(sample->data_block, 0));
    const uint8_t volume = std::min(channel.volume, MAX_VOLUME);
    voice.mix.volume_row = state.volume_table[volume];
    voice.mix.volume = volume;
    voice.mix.row_as_built = mix_kernels::row_as_built(voice.mix.volume_row, volume);
    // What follows the sample in the first megabyte may be read, and nothing past it (the
    // address space goes on beyond it).
    constexpr uint32_t FIRST_MEGABYTE = 0x100000;
    const uint32_t sample_end = platform::FarPtr(sample->data_block, 0).linear() + sample->length;
    voice.mix.readable_after = sample_end < FIRST_MEGABYTE ? FIRST_MEGABYTE - sample_end : 0;
    voice.mix.position = fixed_position(whole, channel.fraction);
    voice.mix.step = channel.step;
    voice.end = fixed_position(sample->length, 0);
    voice.loop_start = fixed_position(loop_start, 0);
    voice.sounding = true;
    return voice;
}

// What a call leaves in a channel that sounded at its start: the position it reached, or, for
// a one-shot that ended, silence (its position is not stored).
void store_voice(MixChannel& channel, const Voice& voice) {
    channel.fraction = static_cast<uint8_t>(voice.mix.position);
    if (voice.sounding) {
        channel.position = static_cast<uint16_t>(voice.mix.position >> 8);
    } else {
        channel.active = 0;
    }
}

// Writes `count` bytes into the data segment from `offset` on, wrapping inside the segment.
void write_data_segment(uint16_t offset, const uint8_t* bytes, uint16_t count) {
    const auto first = static_cast<uint16_t>(std::min<uint32_t>(count, 0x10000u - offset));
    std::memcpy(platform::address_of(platform::data_address(offset)), bytes, first);
    if (first < count) {
        std::memcpy(platform::address_of(platform::data_address(0)), bytes + first, count - first);
    }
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
    uint8_t* sums = reinterpret_cast<uint8_t*>(&state) + offsetof(PlayerState, mix_sums);
    // Channels 0 and 2 make the first side, 1 and 3 the second.
    for (uint8_t side = 0; side < 2; ++side) {
        MixChannel& first = state.channels[side];
        MixChannel& second = state.channels[side + 2];
        Voice first_voice = voice_of(state, first);
        Voice second_voice = voice_of(state, second);
        const bool first_sounded = first_voice.sounding;
        const bool second_sounded = second_voice.sounding;
        mix_side(first_voice, second_voice, sums + 2 * side);
        if (first_sounded) store_voice(first, first_voice);
        if (second_sounded) store_voice(second, second_voice);
    }

    // The half is written in place when it lies inside the data segment, as it always does
    // within out_buffer_area; one that would wrap at the segment's end is built aside first.
    const auto start = static_cast<uint16_t>(state.out_buffer_start + half_offset);
    const bool in_place = start <= 0x10000 - HALF_BUFFER_LEN;
    uint8_t aside[HALF_BUFFER_LEN];
    uint8_t* out = in_place ? platform::address_of(platform::data_address(start)) : aside;
    if (state.stereo == 0) {
        kernels().write_mono(sums, out);
    } else if (state.crossfeed == 0) {
        kernels().write_stereo(sums, out);
    } else {
        // Each side three quarters its own and a quarter the other's (with the settings 48
        // and 16).
        const uint8_t near_volume = std::min(state.crossfeed_near, MAX_VOLUME);
        const uint8_t far_volume = std::min(state.crossfeed_far, MAX_VOLUME);
        mix_kernels::Crossfeed crossfeed{.near_row = state.volume_table[near_volume],
                                         .far_row = state.volume_table[far_volume],
                                         .near_volume = near_volume,
                                         .far_volume = far_volume};
        crossfeed.rows_as_built = mix_kernels::row_as_built(crossfeed.near_row, near_volume) &&
                                  mix_kernels::row_as_built(crossfeed.far_row, far_volume);
        kernels().write_crossfed(sums, out, crossfeed);
    }
    if (!in_place) write_data_segment(start, aside, HALF_BUFFER_LEN);
}
