// The resampler's frames in 256-bit vectors: the plain form's bits, two frames a pass. The
// target attributes (and this room) stay for every sound the host takes (a --wav, a --video,
// `frostwick-mod --through`): bench/sound_benchmarks' Resampler_PerVirtualSecond takes 0.18 ms
// a virtual second here against Resampler_PlainPerVirtualSecond's 3.1 ms, which for the whole
// demo's 286 virtual seconds is some 0.9 s of CPU more than bench/speed_report.sh's 0.18 s for
// the card's --wav run (bench/README.md).
#include "machine/resampler_frames.hpp"

#include <cstring>

// FROSTWICK_PLAIN_RESAMPLER builds the plain form alone (to time it, or to check its bits).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(FROSTWICK_PLAIN_RESAMPLER)
#include <immintrin.h>

namespace machine::resampling {

namespace {

// What one frame is made from: its first taps on each side, its phase's row and slope, and its
// fraction between the rows.
struct Frame {
    const int16_t* left;
    const int16_t* right;
    const int16_t* row;
    const int16_t* slope;
    const int16_t* fraction;
};

Frame frame_at(const Table& t, const Cursor& at, const int16_t* left, const int16_t* right) {
    const Phase& phase = t.phases[at.phase];
    return {left + at.position, right + at.position, phase.row.data(), phase.slope.data(),
            &t.fractions[at.within]};
}

// One frame's products in 256-bit lanes: each side's pair sums of coefficient times sample
// (lane k holds taps of group k mod 4) and the slope shares in 16 bits (lane k holds taps
// j mod 16 = k). SIDES is 1 where both sides are the same samples.
template <int SIDES>
struct Lanes {
    __m256i sums[SIDES];
    __m256i shares;
};

template <int SIDES>
[[gnu::target("avx2")]] inline Lanes<SIDES> lanes(const Frame& f) {
    const int16_t* const sides[2] = {f.left, f.right};
    const __m256i fraction = _mm256_set1_epi16(*f.fraction);
    Lanes<SIDES> lanes{};
    for (int j = 0; j < TAPS; j += 16) {
        const __m256i share = _mm256_mulhrs_epi16(
            _mm256_load_si256(reinterpret_cast<const __m256i*>(f.slope + j)), fraction);
        lanes.shares = _mm256_add_epi16(lanes.shares, share);
        const __m256i c =
            _mm256_add_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(f.row + j)), share);
        for (int side = 0; side < SIDES; ++side) {
            lanes.sums[side] = _mm256_add_epi32(
                lanes.sums[side],
                _mm256_madd_epi16(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sides[side] + j)), c));
        }
    }
    return lanes;
}

// Two frames' lanes of one kind, folded: `first`'s in the low half, `second`'s in the high;
// the sums in 32 bits, the slope shares in 16. Lanes k and k + 4 hold taps of one group.
[[gnu::target("avx2")]] __m256i fold_two(__m256i first, __m256i second) {
    return _mm256_add_epi32(_mm256_permute2x128_si256(first, second, 0x20),
                            _mm256_permute2x128_si256(first, second, 0x31));
}
[[gnu::target("avx2")]] __m256i fold_two_words(__m256i first, __m256i second) {
    return _mm256_add_epi16(_mm256_permute2x128_si256(first, second, 0x20),
                            _mm256_permute2x128_si256(first, second, 0x31));
}

// One side of two frames, each in its half: the shifted groups' pair sums and the pair sums of
// the slope shares' sum times the side's centre sample, g01 g23 p01 p23.
[[gnu::target("avx2")]] __m256i side_pairs(__m256i first_sums, __m256i second_sums,
                                           __m256i share_words, int16_t first_centre,
                                           int16_t second_centre) {
    const __m256i groups = _mm256_srai_epi32(fold_two(first_sums, second_sums), GROUP_SHIFT);
    const __m256i centres = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_set1_epi16(first_centre)), _mm_set1_epi16(second_centre), 1);
    return _mm256_hadd_epi32(groups, _mm256_madd_epi16(share_words, centres));
}

// Two frames in one pass, the first in each register's low half and the second in the high.
// With G the shifted groups' sum and P the slope sum times the centre sample, the plain form's
// (4G - P + 2^15) >> 16 is (G + 2^13 - ceil(P / 4)) >> 14 exactly (4G is a multiple of 4, so
// taking P's part below 4 up to 4 crosses no multiple of 2^16), and the table keeps every term
// of it inside 32 bits (a test checks); the saturating pack is the clip.
template <int SIDES>
[[gnu::target("avx2")]] inline void two_frames(const Frame& first, const Frame& second,
                                               int16_t* out) {
    const Lanes<SIDES> a = lanes<SIDES>(first);
    const Lanes<SIDES> b = lanes<SIDES>(second);
    const __m256i share_words = fold_two_words(a.shares, b.shares);
    const __m256i left =
        side_pairs(a.sums[0], b.sums[0], share_words, first.left[HALF - 1], second.left[HALF - 1]);
    __m256i right = left;
    if constexpr (SIDES == 2) {
        right = side_pairs(a.sums[1], b.sums[1], share_words, first.right[HALF - 1],
                           second.right[HALF - 1]);
    }
    // Each half: G and P of the left side, then of the right.
    const __m256i sums = _mm256_hadd_epi32(left, right);
    // G + 2^13 and ceil(P / 4) = (P + 3) >> 2 side by side, then one less the other.
    const __m256i terms = _mm256_srav_epi32(
        _mm256_add_epi32(sums, _mm256_setr_epi32(1 << 13, 3, 1 << 13, 3, 1 << 13, 3, 1 << 13, 3)),
        _mm256_setr_epi32(0, 2, 0, 2, 0, 2, 0, 2));
    // Each half: left, right, left, right.
    const __m256i samples = _mm256_srai_epi32(_mm256_hsub_epi32(terms, terms), 14);
    const __m128i four = _mm256_castsi256_si128(_mm256_permute4x64_epi64(samples, 0x08));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(four, four));
}

template <int SIDES>
[[gnu::target("avx2")]] int16_t* frames(Cursor& at, uint64_t count, const int16_t* left,
                                        const int16_t* right, int16_t* out) {
    const Table& t = table();
    for (uint64_t n = 0; n + 1 < count; n += 2, out += 4) {
        const Frame first = frame_at(t, at, left, right);
        at.step();
        const Frame second = frame_at(t, at, left, right);
        at.step();
        two_frames<SIDES>(first, second, out);
    }
    if (count % 2 == 1) {
        // The last frame, made as the first of two.
        alignas(8) int16_t two[4];
        const Frame last = frame_at(t, at, left, right);
        two_frames<SIDES>(last, last, two);
        std::memcpy(out, two, 2 * sizeof(int16_t));
        out += 2;
        at.step();
    }
    return out;
}

}  // namespace

int16_t* frames_vector(Cursor& at, uint64_t count, const int16_t* left, const int16_t* right,
                       Sides sides, int16_t* out) {
    if (sides == Sides::one) return frames<1>(at, count, left, right, out);
    return frames<2>(at, count, left, right, out);
}

bool vector_form_available() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

}  // namespace machine::resampling

#else

namespace machine::resampling {

int16_t* frames_vector(Cursor& at, uint64_t count, const int16_t* left, const int16_t* right,
                       Sides sides, int16_t* out) {
    return frames_plain(at, count, left, right, sides, out);
}

bool vector_form_available() {
    return false;
}

}  // namespace machine::resampling

#endif
