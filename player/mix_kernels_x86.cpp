// The x86 forms of the mixer's inner loops; see mix_kernels_x86.hpp.
#include "player/mix_kernels_x86.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <emmintrin.h>
#include <tmmintrin.h>

#include "player/player_state.hpp"

namespace mix_kernels {
namespace {

// --- the frame loops, eight or sixteen frames of a channel from one 16-byte load (SSSE3) ------
//
// Each frame's byte is picked out of the load by a byte shuffle, and the volume row's value
// for it computed by the row's own rule, so these run only while the row is as built.

// A step below this keeps eight frames' bytes within 16 from the first one's: the eighth is
// at most (255 + 7 x 511) / 256 = 14 bytes on.
constexpr uint16_t EIGHT_AT_ONCE_STEP_LIMIT = 512;
// Below this step sixteen frames' bytes lie within 16 of the first one's: (255 + 15 x 255) / 256
// = 15 bytes on at most.
constexpr uint16_t SIXTEEN_AT_ONCE_STEP_LIMIT = 256;
// A load from a run's last position reaches this many bytes past the sample's last byte at most.
constexpr uint32_t LOAD_BYTES = 16;

bool eight_at_once(const ChannelRead& channel) {
    return channel.step < EIGHT_AT_ONCE_STEP_LIMIT && channel.row_as_built &&
           channel.readable_after >= LOAD_BYTES;
}

// The SSSE3 functions carry the processor's target, as the rest of the build may not assume it:
// against the plain frame loops they take over a quarter off the CPU time of a whole song's
// render (render_song in bench/song_render_benchmark.cpp).

// Eight frames of a channel from position `at`: the bytes picked out of one 16-byte load, then
// what the volume row holds for them, the high byte of the signed product times 4, in 16-bit
// lanes.
[[gnu::target("ssse3")]] inline __m128i eight_frames(const ChannelRead& channel, uint32_t at,
                                                     __m128i step_ramp) {
    const __m128i window =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(channel.data + (at >> 8)));
    const __m128i offsets = _mm_srli_epi16(
        _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(at & 0xFF)), step_ramp), 8);
    const __m128i bytes = _mm_shuffle_epi8(window, _mm_packus_epi16(offsets, offsets));
    const __m128i samples = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
    const __m128i product = _mm_mullo_epi16(samples, _mm_set1_epi16(channel.volume));
    return _mm_slli_epi16(_mm_srai_epi16(product, 8), 2);
}

// Sixteen frames of a channel, as eight_frames makes eight: frames 0-7 in `low`, 8-15 in `high`.
[[gnu::target("ssse3")]] inline void sixteen_frames(const ChannelRead& channel, uint32_t at,
                                                    __m128i step_ramp, __m128i& low,
                                                    __m128i& high) {
    const __m128i window =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(channel.data + (at >> 8)));
    const __m128i fraction = _mm_set1_epi16(static_cast<int16_t>(at & 0xFF));
    const __m128i eight_steps = _mm_set1_epi16(static_cast<int16_t>(8 * channel.step));
    const __m128i first_offsets = _mm_srli_epi16(_mm_add_epi16(fraction, step_ramp), 8);
    const __m128i second_offsets =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(fraction, eight_steps), step_ramp), 8);
    const __m128i bytes = _mm_shuffle_epi8(window, _mm_packus_epi16(first_offsets, second_offsets));
    const __m128i volume = _mm_set1_epi16(channel.volume);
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

// Stores eight sums at `sums`, 4 bytes apart, keeping the two bytes between them (the other
// side's sums). Touches the 32 bytes from `sums` on.
[[gnu::target("ssse3")]] inline void store_eight_sums(uint8_t* sums, __m128i eight) {
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
    const __m128i low = _mm_unpacklo_epi16(eight, _mm_setzero_si128());
    const __m128i high = _mm_unpackhi_epi16(eight, _mm_setzero_si128());
    auto* first = reinterpret_cast<__m128i*>(sums);
    auto* second = reinterpret_cast<__m128i*>(sums + 16);
    _mm_storeu_si128(first, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(first), keep), low));
    _mm_storeu_si128(second, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(second), keep), high));
}

// Eight frames at a time while more than eight are left (so the stores never reach past the
// run's last frame's word); returns how many frames were mixed.
[[gnu::target("ssse3")]] uint32_t mix_eights(ChannelRead& channel, uint8_t* sums, uint32_t frames) {
    const __m128i ramp = step_ramp(channel.step);
    uint32_t at = channel.position;
    uint32_t frame = 0;
    if (channel.step < SIXTEEN_AT_ONCE_STEP_LIMIT) {
        for (; frame + 16 < frames; frame += 16) {
            __m128i low;
            __m128i high;
            sixteen_frames(channel, at, ramp, low, high);
            store_eight_sums(sums + FRAME_SUM_BYTES * frame, low);
            store_eight_sums(sums + FRAME_SUM_BYTES * (frame + 8), high);
            at += 16u * channel.step;
        }
    }
    for (; frame + 8 < frames; frame += 8) {
        store_eight_sums(sums + FRAME_SUM_BYTES * frame, eight_frames(channel, at, ramp));
        at += 8u * channel.step;
    }
    channel.position = at;
    return frame;
}

[[gnu::target("ssse3")]] uint32_t mix_eights(ChannelRead& first, ChannelRead& second, uint8_t* sums,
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
            store_eight_sums(sums + FRAME_SUM_BYTES * frame, _mm_add_epi16(first_low, second_low));
            store_eight_sums(sums + FRAME_SUM_BYTES * (frame + 8),
                             _mm_add_epi16(first_high, second_high));
            first_at += 16u * first.step;
            second_at += 16u * second.step;
        }
    }
    for (; frame + 8 < frames; frame += 8) {
        store_eight_sums(sums + FRAME_SUM_BYTES * frame,
                         _mm_add_epi16(eight_frames(first, first_at, first_ramp),
                                       eight_frames(second, second_at, second_ramp)));
        first_at += 8u * first.step;
        second_at += 8u * second.step;
    }
    first.position = first_at;
    second.position = second_at;
    return frame;
}

void mix_one(ChannelRead& channel, uint8_t* sums, uint32_t frames) {
    if (frames > 8 && eight_at_once(channel)) {
        const uint32_t done = mix_eights(channel, sums, frames);
        sums += FRAME_SUM_BYTES * done;
        frames -= done;
    }
    plain_kernels().mix_one(channel, sums, frames);
}

void mix_two(ChannelRead& first, ChannelRead& second, uint8_t* sums, uint32_t frames) {
    if (frames > 8 && eight_at_once(first) && eight_at_once(second)) {
        const uint32_t done = mix_eights(first, second, sums, frames);
        sums += FRAME_SUM_BYTES * done;
        frames -= done;
    }
    plain_kernels().mix_two(first, second, sums, frames);
}

// --- clearing and the output stage (SSE2) ----------------------------------------------------

// Sixteen bytes at a time hold four of this side's sums, at bytes 0, 4, 8 and 12 from `sums`,
// between the other side's, which are kept; the last few frames are the plain form's, so
// nothing past the side's frames is touched.
void clear_side(uint8_t* sums, uint32_t frames) {
    uint32_t frame = 0;
    const __m128i keep_other = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
    for (; frame + 4 < frames; frame += 4) {
        auto* at = reinterpret_cast<__m128i*>(sums + FRAME_SUM_BYTES * frame);
        _mm_storeu_si128(at, _mm_and_si128(_mm_loadu_si128(at), keep_other));
    }
    plain_kernels().clear_side(sums + FRAME_SUM_BYTES * frame, frames - frame);
}

// Eight frames' sums (sixteen 16-bit lanes, first and second side in turn) as the signed
// halved bytes the plain form takes from bits 1-8, sign-extended to 16 bits: shifted up so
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

// 440 frames are 55 times eight.
static_assert(FRAMES_PER_TICK % 8 == 0);

void write_stereo(const uint8_t* sums, uint8_t* out) {
    for (uint32_t frame = 0; frame < FRAMES_PER_TICK; frame += 8) {
        put_lanes(out + 2 * frame, halved_lanes(sums + FRAME_SUM_BYTES * frame),
                  halved_lanes(sums + FRAME_SUM_BYTES * frame + 16));
    }
}

// Eight frames at once, the rows' values computed by their own rule, which gives the same
// bytes as the lookups whenever the rows hold what that rule built; otherwise the plain form's
// lookups.
void write_crossfed(const uint8_t* sums, uint8_t* out, const Crossfeed& crossfeed) {
    if (!crossfeed.rows_as_built) {
        plain_kernels().write_crossfed(sums, out, crossfeed);
        return;
    }
    const __m128i near = _mm_set1_epi16(crossfeed.near_volume);
    const __m128i far = _mm_set1_epi16(crossfeed.far_volume);
    const auto mixed = [&](const uint8_t* at) {
        const __m128i halved = halved_lanes(at);
        return _mm_add_epi16(scaled_lanes(halved, near), sides_swapped(scaled_lanes(halved, far)));
    };
    for (uint32_t frame = 0; frame < FRAMES_PER_TICK; frame += 8) {
        const uint8_t* at = sums + FRAME_SUM_BYTES * frame;
        put_lanes(out + 2 * frame, mixed(at), mixed(at + 16));
    }
}

Kernels make_kernels() {
    Kernels kernels = plain_kernels();
    kernels.clear_side = clear_side;
    kernels.write_stereo = write_stereo;
    kernels.write_crossfed = write_crossfed;
    // Asked once, when the table is first made.
    if (__builtin_cpu_supports("ssse3")) {
        kernels.mix_one = mix_one;
        kernels.mix_two = mix_two;
    }
    return kernels;
}

}  // namespace

const Kernels* x86_kernels() {
    static const Kernels kernels = make_kernels();
    return &kernels;
}

}  // namespace mix_kernels

#else

namespace mix_kernels {

const Kernels* x86_kernels() {
    return nullptr;
}

}  // namespace mix_kernels

#endif
