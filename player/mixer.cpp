// The software mixer: four channels resampled by 8.8 fixed-point steps, scaled through the
// volume table, summed into two sides, blended, and written as unsigned bytes into one half of
// the output buffer.
//
// Each side (channels 0 and 2, or 1 and 3) is mixed in runs that no sounding channel's end can
// cut short, so the frame loops hold no multiplication, no division and no test at all: a read,
// a lookup in the volume table, a sum and a step. The frame that closes a run makes the one
// test, which wraps a looping sample and ends a one-shot; whether a sample loops is settled
// once per channel and call. Two channels of a side are mixed together in one loop, so each
// frame's sum is stored once and nothing needs clearing first.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#define FROSTWICK_MIXER_SSSE3 1
#endif

#include "player/player.hpp"

namespace {

constexpr uint16_t FIRST_STEPPED_PERIOD = 3;  // periods 0, 1 and 2 have step 0
constexpr uint16_t FRAME_SUM_BYTES = 4;       // first side, then second, 16 bits each

// A position and its fraction as one 24.8 fixed-point number: adding a channel's step to it
// carries the fraction into the whole bytes exactly as the separate additions do.
constexpr uint32_t fixed_position(uint32_t whole, uint8_t fraction) {
    return whole << 8 | fraction;
}

// Where a channel reads while it is mixed.
struct ChannelMix {
    const uint8_t* data = nullptr;       // the sample's bytes
    const int8_t* volume_row = nullptr;  // volume_table[volume]
    uint32_t position = 0;               // 24.8
    uint32_t end = 0;                    // the sample's length, 24.8
    uint32_t loop_start = 0;             // 24.8, fraction 0
    uint16_t step = 0;
    // Whether eight frames at once may be mixed by computing the volume row's values (the row
    // holds what build_volume_table makes) from one 16-byte load per eight frames (the step
    // keeps eight frames' bytes inside it, and the load stays inside the address space).
    bool eight_at_once = false;
    uint8_t volume = 0;
};

// A channel being mixed, and whether it still sounds.
struct Voice {
    ChannelMix mix;
    bool looping = false;
    bool sounding = false;
};

// How many frames a voice can be advanced with every position it reaches still before its
// end, found by shifts alone: (d - 1) >> bit_width(step) for the distance d, which is at least
// half of the largest such count, since step < 2^bit_width(step).
uint32_t unchecked_frames(const ChannelMix& mix) {
    return (mix.end - mix.position - 1) >> std::bit_width(mix.step);
}

// The sums live in the state record, where a word may sit at an odd address: they are written
// and read byte-wise in form, which the compiler turns into plain word accesses.
void store_sum(uint8_t* at, int16_t value) {
    std::memcpy(at, &value, sizeof value);
}

#ifdef FROSTWICK_MIXER_SSSE3
// A step below this keeps eight frames' bytes within 16 from the first one's: the eighth is
// at most (255 + 7 x 511) / 256 = 14 bytes on.
constexpr uint16_t EIGHT_AT_ONCE_STEP_LIMIT = 512;

bool has_ssse3() {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3;
}

// Eight frames of one voice from position `at`: the bytes picked out of one 16-byte load, then
// what the volume row holds for them, the high byte of the signed product times 4, in 16-bit
// lanes.
[[gnu::target("ssse3")]] inline __m128i eight_frames(const ChannelMix& mix, uint32_t at,
                                                     __m128i step_ramp) {
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix.data + (at >> 8)));
    const __m128i offsets = _mm_srli_epi16(
        _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(at & 0xFF)), step_ramp), 8);
    const __m128i bytes = _mm_shuffle_epi8(window, _mm_packus_epi16(offsets, offsets));
    const __m128i samples = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
    const __m128i product = _mm_mullo_epi16(samples, _mm_set1_epi16(mix.volume));
    return _mm_slli_epi16(_mm_srai_epi16(product, 8), 2);
}

// Below this step sixteen frames' bytes lie within 16 of the first one's: (255 + 15 x 255) / 256
// = 15 bytes on at most.
constexpr uint16_t SIXTEEN_AT_ONCE_STEP_LIMIT = 256;

// Sixteen frames of one voice, as eight_frames makes eight: frames 0-7 in `low`, 8-15 in `high`.
[[gnu::target("ssse3")]] inline void sixteen_frames(const ChannelMix& mix, uint32_t at,
                                                    __m128i step_ramp, __m128i& low,
                                                    __m128i& high) {
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix.data + (at >> 8)));
    const __m128i fraction = _mm_set1_epi16(static_cast<int16_t>(at & 0xFF));
    const __m128i eight_steps = _mm_set1_epi16(static_cast<int16_t>(8 * mix.step));
    const __m128i first_offsets = _mm_srli_epi16(_mm_add_epi16(fraction, step_ramp), 8);
    const __m128i second_offsets =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(fraction, eight_steps), step_ramp), 8);
    const __m128i bytes = _mm_shuffle_epi8(window, _mm_packus_epi16(first_offsets, second_offsets));
    const __m128i volume = _mm_set1_epi16(mix.volume);
    const auto scaled = [&](__m128i doubled_bytes) {
        const __m128i product = _mm_mullo_epi16(_mm_srai_epi16(doubled_bytes, 8), volume);
        return _mm_slli_epi16(_mm_srai_epi16(product, 8), 2);
    };
    low = scaled(_mm_unpacklo_epi8(bytes, bytes));
    high = scaled(_mm_unpackhi_epi8(bytes, bytes));
}

// The step times 0 to 7, in 16-bit lanes.
[[gnu::target("ssse3")]] inline __m128i step_ramp(uint16_t step) {
    return _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(step)),
                           _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
}

// Stores eight sums at `sum`, 4 bytes apart, keeping the two bytes between them (the other
// side's sums). Touches the 32 bytes from `sum` on.
[[gnu::target("ssse3")]] inline void store_eight_sums(uint8_t* sum, __m128i sums) {
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
    const __m128i low = _mm_unpacklo_epi16(sums, _mm_setzero_si128());
    const __m128i high = _mm_unpackhi_epi16(sums, _mm_setzero_si128());
    auto* first = reinterpret_cast<__m128i*>(sum);
    auto* second = reinterpret_cast<__m128i*>(sum + 16);
    _mm_storeu_si128(first, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(first), keep), low));
    _mm_storeu_si128(second, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(second), keep), high));
}

// Eight frames at a time while more than eight are left (so the stores never reach past the
// run's last frame's word); returns how many frames were mixed.
[[gnu::target("ssse3")]] uint32_t mix_eights(ChannelMix& mix, uint8_t* sum, uint32_t frames) {
    const __m128i ramp = step_ramp(mix.step);
    uint32_t at = mix.position;
    uint32_t frame = 0;
    if (mix.step < SIXTEEN_AT_ONCE_STEP_LIMIT) {
        for (; frame + 16 < frames; frame += 16) {
            __m128i low;
            __m128i high;
            sixteen_frames(mix, at, ramp, low, high);
            store_eight_sums(sum + FRAME_SUM_BYTES * frame, low);
            store_eight_sums(sum + FRAME_SUM_BYTES * (frame + 8), high);
            at += 16u * mix.step;
        }
    }
    for (; frame + 8 < frames; frame += 8) {
        store_eight_sums(sum + FRAME_SUM_BYTES * frame, eight_frames(mix, at, ramp));
        at += 8u * mix.step;
    }
    mix.position = at;
    return frame;
}

[[gnu::target("ssse3")]] uint32_t mix_eights(ChannelMix& first, ChannelMix& second, uint8_t* sum,
                                             uint32_t frames) {
    const __m128i first_ramp = step_ramp(first.step);
    const __m128i second_ramp = step_ramp(second.step);
    uint32_t first_at = first.position;
    uint32_t second_at = second.position;
    uint32_t frame = 0;
    if (first.step < SIXTEEN_AT_ONCE_STEP_LIMIT && second.step < SIXTEEN_AT_ONCE_STEP_LIMIT) {
        for (; frame + 16 < frames; frame += 16) {
            __m128i first_low;
            __m128i first_high;
            __m128i second_low;
            __m128i second_high;
            sixteen_frames(first, first_at, first_ramp, first_low, first_high);
            sixteen_frames(second, second_at, second_ramp, second_low, second_high);
            store_eight_sums(sum + FRAME_SUM_BYTES * frame, _mm_add_epi16(first_low, second_low));
            store_eight_sums(sum + FRAME_SUM_BYTES * (frame + 8),
                             _mm_add_epi16(first_high, second_high));
            first_at += 16u * first.step;
            second_at += 16u * second.step;
        }
    }
    for (; frame + 8 < frames; frame += 8) {
        store_eight_sums(sum + FRAME_SUM_BYTES * frame,
                         _mm_add_epi16(eight_frames(first, first_at, first_ramp),
                                       eight_frames(second, second_at, second_ramp)));
        first_at += 8u * first.step;
        second_at += 8u * second.step;
    }
    first.position = first_at;
    second.position = second_at;
    return frame;
}
#endif

// The frame loops: `frames` frames of one voice, or of two voices summed, into one side's
// sums. Only runs whose positions all stay inside their samples come here.
uint8_t* mix_frames(ChannelMix& mix, uint8_t* sum, uint32_t frames) {
#ifdef FROSTWICK_MIXER_SSSE3
    if (mix.eight_at_once && frames > 8 && has_ssse3()) {
        const uint32_t done = mix_eights(mix, sum, frames);
        sum += FRAME_SUM_BYTES * done;
        frames -= done;
    }
#endif
    const uint8_t* data = mix.data;
    const int8_t* volume_row = mix.volume_row;
    const uint16_t step = mix.step;
    uint32_t at = mix.position;
#pragma GCC unroll 4
    for (uint32_t frame = 0; frame < frames; ++frame) {
        store_sum(sum + FRAME_SUM_BYTES * frame, volume_row[data[at >> 8]]);
        at += step;
    }
    mix.position = at;
    return sum + FRAME_SUM_BYTES * frames;
}

uint8_t* mix_frames(ChannelMix& first, ChannelMix& second, uint8_t* sum, uint32_t frames) {
#ifdef FROSTWICK_MIXER_SSSE3
    if (first.eight_at_once && second.eight_at_once && frames > 8 && has_ssse3()) {
        const uint32_t done = mix_eights(first, second, sum, frames);
        sum += FRAME_SUM_BYTES * done;
        frames -= done;
    }
#endif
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
        store_sum(sum + FRAME_SUM_BYTES * frame,
                  static_cast<int16_t>(first_row[first_data[first_at >> 8]] +
                                       second_row[second_data[second_at >> 8]]));
        first_at += first_step;
        second_at += second_step;
    }
    first.position = first_at;
    second.position = second_at;
    return sum + FRAME_SUM_BYTES * frames;
}

// Zero sums for `frames` frames of one side. Sixteen bytes at a time hold four of this side's
// sums, at bytes 0, 4, 8 and 12 from `sum`, between the other side's, which are kept; the
// last few frames go one by one, so nothing past the side's frames is touched.
void clear_side(uint8_t* sum, uint32_t frames) {
    uint32_t frame = 0;
#if defined(__SSE2__)
    const __m128i keep_other = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
    for (; frame + 4 < frames; frame += 4) {
        auto* at = reinterpret_cast<__m128i*>(sum + FRAME_SUM_BYTES * frame);
        _mm_storeu_si128(at, _mm_and_si128(_mm_loadu_si128(at), keep_other));
    }
#endif
    for (; frame < frames; ++frame) store_sum(sum + FRAME_SUM_BYTES * frame, 0);
}

// The test of the frame that closes a run: a position that has reached the length goes back
// to the loop start in a looping sample (keeping its fraction, dropping the overshoot), and
// ends a one-shot, which has still contributed to that frame.
void settle(Voice& voice) {
    if (!voice.sounding || voice.mix.position < voice.mix.end) return;
    if (voice.looping) {
        voice.mix.position = voice.mix.loop_start | (voice.mix.position & 0xFF);
    } else {
        voice.sounding = false;
    }
}

// One side's 440 frames from its two channels' voices, either of which may be silent.
void mix_side(Voice& first, Voice& second, uint8_t* sum) {
    uint32_t frames = FRAMES_PER_TICK;
    while (frames > 0) {
        uint32_t run = frames - 1;
        if (first.sounding) run = std::min(run, unchecked_frames(first.mix));
        if (second.sounding) run = std::min(run, unchecked_frames(second.mix));
        ++run;
        if (first.sounding && second.sounding) {
            sum = mix_frames(first.mix, second.mix, sum, run);
        } else if (first.sounding || second.sounding) {
            sum = mix_frames(first.sounding ? first.mix : second.mix, sum, run);
        } else {
            clear_side(sum, frames);
            return;
        }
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

bool row_as_built(const int8_t* row, uint8_t volume);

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
#ifdef FROSTWICK_MIXER_SSSE3
    // A load reads up to 15 bytes past the sample's last byte: never past the first megabyte
    // (the address space goes on beyond it).
    constexpr uint32_t FIRST_MEGABYTE = 0x100000;
    const uint32_t sample_start = platform::FarPtr(sample->data_block, 0).linear();
    voice.mix.eight_at_once = channel.step < EIGHT_AT_ONCE_STEP_LIMIT &&
                              sample_start + sample->length + 16 <= FIRST_MEGABYTE &&
                              row_as_built(voice.mix.volume_row, volume);
#endif
    voice.mix.position = fixed_position(whole, channel.fraction);
    voice.mix.end = fixed_position(sample->length, 0);
    voice.mix.loop_start = fixed_position(loop_start, 0);
    voice.mix.step = channel.step;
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

// A frame's two sums as one 32-bit word, first side in the low half.
uint32_t frame_sums(const uint8_t* sums, uint16_t frame) {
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
void put_frame(uint8_t* out, uint16_t frame, uint8_t first, uint8_t second) {
    const auto bytes = static_cast<uint16_t>((first | second << 8) ^ 0x8080);
    std::memcpy(out + 2 * frame, &bytes, sizeof bytes);
}

#if defined(__SSE2__)
// Eight frames' sums (sixteen 16-bit lanes, first and second side in turn) as the signed
// halved bytes the scalar code takes from bits 1-8, sign-extended to 16 bits: shifted up so
// bit 8 is the lane's top, then back down arithmetically.
inline __m128i halved_lanes(const uint8_t* sums) {
    const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums));
    return _mm_srai_epi16(_mm_slli_epi16(pair, 7), 8);
}

// Sixteen 16-bit lanes' low bytes, top bit flipped, as 16 output bytes in lane order.
inline void put_lanes(uint8_t* out, __m128i low, __m128i high) {
    const __m128i byte_mask = _mm_set1_epi16(0x00FF);
    const __m128i bytes =
        _mm_packus_epi16(_mm_and_si128(low, byte_mask), _mm_and_si128(high, byte_mask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_xor_si128(bytes, _mm_set1_epi8(-0x80)));
}

// What build_volume_table puts in row `volume`: the high byte of the signed product, times 4.
inline __m128i scaled_lanes(__m128i signed_bytes, __m128i volume) {
    return _mm_slli_epi16(_mm_srai_epi16(_mm_mullo_epi16(signed_bytes, volume), 8), 2);
}

// Each lane's neighbour: first and second side of a frame swapped.
inline __m128i sides_swapped(__m128i lanes) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(2, 3, 0, 1)),
                               _MM_SHUFFLE(2, 3, 0, 1));
}

// The volume table rows as build_volume_table makes them, to know when a row in the state
// record still holds exactly that, so the output stage may compute it rather than look it up.
const std::array<std::array<int8_t, 256>, MAX_VOLUME + 1>& built_rows() {
    static const auto rows = [] {
        std::array<std::array<int8_t, 256>, MAX_VOLUME + 1> table{};
        for (int volume = 0; volume <= MAX_VOLUME; ++volume) {
            for (int byte = 0; byte < 256; ++byte) {
                table[volume][byte] =
                    static_cast<int8_t>(((static_cast<int8_t>(byte) * volume) >> 8) * 4);
            }
        }
        return table;
    }();
    return rows;
}

bool row_as_built(const int8_t* row, uint8_t volume) {
    return std::memcmp(row, built_rows()[volume].data(), 256) == 0;
}
#endif

void write_stereo(const uint8_t* sums, uint8_t* out) {
    uint16_t frame = 0;
#if defined(__SSE2__)
    for (; frame + 8 <= FRAMES_PER_TICK; frame += 8) {
        put_lanes(out + 2 * frame, halved_lanes(sums + FRAME_SUM_BYTES * frame),
                  halved_lanes(sums + FRAME_SUM_BYTES * frame + 16));
    }
#endif
    for (; frame < FRAMES_PER_TICK; ++frame) {
        const uint32_t pair = frame_sums(sums, frame);
        put_frame(out, frame, first_halved(pair), second_halved(pair));
    }
}

// Each side three quarters its own and a quarter the other's (with the settings 48 and 16),
// through the volume table's rows, in signed byte additions.
void write_crossfed(const uint8_t* sums, uint8_t* out, uint8_t near_volume, uint8_t far_volume) {
    const PlayerState& state = player_state();
    const int8_t* near_row = state.volume_table[near_volume];
    const int8_t* far_row = state.volume_table[far_volume];
    uint16_t frame = 0;
#if defined(__SSE2__)
    // Eight frames at once, the rows' values computed by their own rule, which gives the
    // same bytes as the lookups whenever the rows hold what that rule built.
    if (row_as_built(near_row, near_volume) && row_as_built(far_row, far_volume)) {
        const __m128i near = _mm_set1_epi16(near_volume);
        const __m128i far = _mm_set1_epi16(far_volume);
        const auto mixed = [&](const uint8_t* at) {
            const __m128i halved = halved_lanes(at);
            return _mm_add_epi16(scaled_lanes(halved, near),
                                 sides_swapped(scaled_lanes(halved, far)));
        };
        for (; frame + 8 <= FRAMES_PER_TICK; frame += 8) {
            const uint8_t* at = sums + FRAME_SUM_BYTES * frame;
            put_lanes(out + 2 * frame, mixed(at), mixed(at + 16));
        }
    }
#endif
    for (; frame < FRAMES_PER_TICK; ++frame) {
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
    for (uint16_t frame = 0; frame < FRAMES_PER_TICK; ++frame) {
        const uint32_t pair = frame_sums(sums, frame);
        const auto first = static_cast<uint8_t>(first_halved(pair) ^ 0x80);
        const auto second = static_cast<uint8_t>(second_halved(pair) ^ 0x80);
        const auto mono = static_cast<uint8_t>((first >> 1) + (second >> 1));
        out[2 * frame] = mono;
        out[2 * frame + 1] = mono;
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
        write_mono(sums, out);
    } else if (state.crossfeed == 0) {
        write_stereo(sums, out);
    } else {
        write_crossfed(sums, out, std::min(state.crossfeed_near, MAX_VOLUME),
                       std::min(state.crossfeed_far, MAX_VOLUME));
    }
    if (!in_place) write_data_segment(start, aside, HALF_BUFFER_LEN);
}
