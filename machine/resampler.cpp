#include "machine/resampler.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "machine/resampler_taps.hpp"

// FROSTWICK_PLAIN_RESAMPLER keeps to the plain code (to check it gives the vector code's bits).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(FROSTWICK_PLAIN_RESAMPLER)
#include <immintrin.h>
#define FROSTWICK_RESAMPLER_X86 1
#endif

namespace machine {

namespace {

constexpr int TAPS = RESAMPLER_TAPS;
constexpr int HALF = TAPS / 2;
// Frame n is at grid position n x STEP_NUMERATOR / STEP_DENOMINATOR: 1193182 / 12 / 48000.
constexpr uint32_t STEP_DENOMINATOR = 288000;
constexpr uint32_t STEP_NUMERATOR = 596591;
constexpr uint32_t STEP_WHOLE = STEP_NUMERATOR / STEP_DENOMINATOR;
constexpr uint32_t STEP_REMAINDER = STEP_NUMERATOR % STEP_DENOMINATOR;
constexpr uint32_t PHASE_WIDTH = STEP_DENOMINATOR / RESAMPLER_PHASES;  // 2250
static_assert(STEP_DENOMINATOR % RESAMPLER_PHASES == 0);
constexpr uint32_t STEP_PHASES = STEP_REMAINDER / PHASE_WIDTH;
constexpr uint32_t STEP_WITHIN = STEP_REMAINDER % PHASE_WIDTH;
// The fraction between two rows, in 1 / 2^15: what a rounding 16-bit multiply-high takes.
constexpr int FRACTION_BITS = 15;
static_assert(TAPS % 16 == 0);

// Row p and the slope from it to row p + 1, side by side: one phase's constants for a frame.
struct Phase {
    alignas(32) std::array<int16_t, TAPS> row{};
    // Row p + 1 less row p: the slope the frame's coefficients are interpolated along (none
    // after the last row).
    alignas(32) std::array<int16_t, TAPS> slope{};
};

struct Table {
    std::array<Phase, RESAMPLER_PHASES + 1> phases{};
    // How far a position within a phase lies between the two rows, in 1 / 2^15.
    std::array<int16_t, PHASE_WIDTH> fractions{};
    Table() {
        for (uint32_t k = 0; k < PHASE_WIDTH; ++k) {
            fractions[k] = static_cast<int16_t>(k * (uint32_t{1} << FRACTION_BITS) / PHASE_WIDTH);
        }
        for (int p = 0; p <= RESAMPLER_PHASES / 2; ++p) {
            for (int j = 0; j < TAPS; ++j) {
                const auto tap = static_cast<int16_t>(RESAMPLER_HALF_TABLE[p][j]);
                phases[static_cast<size_t>(p)].row[static_cast<size_t>(j)] = tap;
                phases[static_cast<size_t>(RESAMPLER_PHASES - p)]
                    .row[static_cast<size_t>(TAPS - 1 - j)] = tap;
            }
        }
        for (size_t p = 0; p < RESAMPLER_PHASES; ++p) {
            for (size_t j = 0; j < TAPS; ++j) {
                phases[p].slope[j] = static_cast<int16_t>(phases[p + 1].row[j] - phases[p].row[j]);
            }
        }
    }
};

const Table& table() {
    static const Table instance;
    return instance;
}

// What one frame is made from: its first taps on each side, its phase's row and slope, and its
// fraction between the rows (where it is kept: the vector code broadcasts it from there).
struct Frame {
    const int16_t* left;
    const int16_t* right;
    const int16_t* a;
    const int16_t* slope;
    const int16_t* fraction;
};

// One frame's coefficient j: row a's plus the rounded share `fraction` of the slope, exactly
// as the 16-bit rounding multiply-high computes it.
inline int32_t coefficient(int16_t a, int16_t slope, int16_t fraction) {
    return a + ((int32_t{slope} * fraction + (1 << 14)) >> 15);
}

// The frame's coefficients sum to the tap scale plus the slope shares' sum: the centre tap
// gives that back, so every frame passes a steady level exactly.
int16_t to_sample(int32_t group_sum, int32_t slope_sum, int16_t centre) {
    const int64_t sum = (int64_t{group_sum} << RESAMPLER_GROUP_SHIFT) - int64_t{slope_sum} * centre;
    const int64_t rounded = (sum + (int64_t{1} << 15)) >> 16;
    return static_cast<int16_t>(std::clamp<int64_t>(rounded, -32768, 32767));
}

inline FrameSums plain_sums(const Frame& f) {
    std::array<int32_t, RESAMPLER_GROUPS> in_left{};
    std::array<int32_t, RESAMPLER_GROUPS> in_right{};
    int32_t slope_sum = 0;
    for (int j = 0; j < TAPS; ++j) {
        const int32_t c = coefficient(f.a[j], f.slope[j], *f.fraction);
        slope_sum += c - f.a[j];
        const auto group = static_cast<size_t>((j % 8) / 2);
        in_left[group] += f.left[j] * c;
        in_right[group] += f.right[j] * c;
    }
    FrameSums sums{0, 0, slope_sum};
    for (size_t group = 0; group < RESAMPLER_GROUPS; ++group) {
        sums.left += in_left[group] >> RESAMPLER_GROUP_SHIFT;
        sums.right += in_right[group] >> RESAMPLER_GROUP_SHIFT;
    }
    return sums;
}

inline void frame_plain(const Frame& f, int16_t* out) {
    const FrameSums sums = plain_sums(f);
    out[0] = to_sample(sums.left, sums.slope_sum, f.left[HALF - 1]);
    out[1] = to_sample(sums.right, sums.slope_sum, f.right[HALF - 1]);
}

// The frame loops take frames two at a time (the 256-bit code finishes both at once); the
// other forms make them one by one.
template <void (*FRAME)(const Frame&, int16_t*)>
[[gnu::always_inline]] inline void one_by_one(const Frame& first, const Frame& second,
                                              int16_t* out) {
    FRAME(first, out);
    FRAME(second, out + 2);
}

#ifdef FROSTWICK_RESAMPLER_X86
bool has_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
bool has_ssse3() {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3;
}

// The groups of both sides, each shifted, added into one each; and the slope shares' pair sums
// added up.
[[gnu::target("ssse3")]] inline FrameSums finish_groups(__m128i left, __m128i right,
                                                        __m128i slope_pairs) {
    const __m128i both = _mm_hadd_epi32(_mm_srai_epi32(left, RESAMPLER_GROUP_SHIFT),
                                        _mm_srai_epi32(right, RESAMPLER_GROUP_SHIFT));
    const __m128i sums = _mm_hadd_epi32(both, _mm_hadd_epi32(slope_pairs, slope_pairs));
    alignas(16) std::array<int32_t, 4> parts{};
    _mm_store_si128(reinterpret_cast<__m128i*>(parts.data()), sums);
    return {parts[0], parts[1], parts[2]};
}

[[gnu::target("ssse3")]] inline FrameSums sums_ssse3(const Frame& f) {
    const __m128i fraction = _mm_set1_epi16(*f.fraction);
    __m128i in_left = _mm_setzero_si128();
    __m128i in_right = _mm_setzero_si128();
    __m128i shares = _mm_setzero_si128();
    for (int j = 0; j < TAPS; j += 8) {
        const __m128i share = _mm_mulhrs_epi16(
            _mm_load_si128(reinterpret_cast<const __m128i*>(f.slope + j)), fraction);
        shares = _mm_add_epi16(shares, share);
        const __m128i c =
            _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(f.a + j)), share);
        in_left = _mm_add_epi32(
            in_left,
            _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f.left + j)), c));
        in_right = _mm_add_epi32(
            in_right,
            _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f.right + j)), c));
    }
    return finish_groups(in_left, in_right, _mm_madd_epi16(shares, _mm_set1_epi16(1)));
}

[[gnu::target("ssse3")]] inline void frame_ssse3(const Frame& f, int16_t* out) {
    const FrameSums sums = sums_ssse3(f);
    out[0] = to_sample(sums.left, sums.slope_sum, f.left[HALF - 1]);
    out[1] = to_sample(sums.right, sums.slope_sum, f.right[HALF - 1]);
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
[[gnu::target("avx2"), gnu::always_inline]] inline Lanes<SIDES> lanes_avx2(const Frame& f) {
    const std::array<const int16_t*, 2> sides{f.left, f.right};
    const __m256i fraction = _mm256_set1_epi16(*f.fraction);
    Lanes<SIDES> lanes{};
    for (int j = 0; j < TAPS; j += 16) {
        const __m256i share = _mm256_mulhrs_epi16(
            _mm256_load_si256(reinterpret_cast<const __m256i*>(f.slope + j)), fraction);
        lanes.shares = _mm256_add_epi16(lanes.shares, share);
        const __m256i c =
            _mm256_add_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(f.a + j)), share);
        for (int side = 0; side < SIDES; ++side) {
            lanes.sums[side] = _mm256_add_epi32(
                lanes.sums[side],
                _mm256_madd_epi16(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sides[side] + j)), c));
        }
    }
    return lanes;
}

[[gnu::target("avx2")]] inline __m128i fold(__m256i lanes) {
    // Lanes k and k + 4 hold taps of the same group.
    return _mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
}

[[gnu::target("avx2")]] inline FrameSums sums_avx2(const Frame& f) {
    const Lanes<2> lanes = lanes_avx2<2>(f);
    return finish_groups(fold(lanes.sums[0]), fold(lanes.sums[1]),
                         fold(_mm256_madd_epi16(lanes.shares, _mm256_set1_epi16(1))));
}

// Two frames' lanes of one kind, folded: `first`'s in the low half, `second`'s in the high;
// the sums in 32 bits, the slope shares in 16.
[[gnu::target("avx2")]] inline __m256i fold_two(__m256i first, __m256i second) {
    return _mm256_add_epi32(_mm256_permute2x128_si256(first, second, 0x20),
                            _mm256_permute2x128_si256(first, second, 0x31));
}
[[gnu::target("avx2")]] inline __m256i fold_two_words(__m256i first, __m256i second) {
    return _mm256_add_epi16(_mm256_permute2x128_si256(first, second, 0x20),
                            _mm256_permute2x128_si256(first, second, 0x31));
}

// One side of two frames, each in its half: the shifted groups' pair sums and the pair sums of
// the slope shares' sum times the side's centre sample, g01 g23 p01 p23.
[[gnu::target("avx2")]] inline __m256i side_pairs(__m256i first_sums, __m256i second_sums,
                                                  __m256i share_words, int16_t first_centre,
                                                  int16_t second_centre) {
    const __m256i groups =
        _mm256_srai_epi32(fold_two(first_sums, second_sums), RESAMPLER_GROUP_SHIFT);
    const __m256i centres = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_set1_epi16(first_centre)), _mm_set1_epi16(second_centre), 1);
    return _mm256_hadd_epi32(groups, _mm256_madd_epi16(share_words, centres));
}

// Two frames made in one pass through 256-bit registers, the first frame in the low half and
// the second in the high, so that their finishing steps cost about what one frame's did. With
// G the shifted groups' sum, P the slope sum times the centre sample, to_sample's
// (4G - P + 2^15) >> 16 is (G + 2^13 - ceil(P / 4)) >> 14 exactly (4G is a multiple of 4, so
// taking P's part below 4 up to 4 crosses no multiple of 2^16), and the table keeps every term
// of it inside 32 bits (a test checks); the saturating pack is the clip. SIDES is 1 where both
// sides are the same samples: one side's work, its samples given to both.
template <int SIDES>
[[gnu::target("avx2")]] inline void two_frames_avx2(const Frame& first, const Frame& second,
                                                    int16_t* out) {
    const Lanes<SIDES> a = lanes_avx2<SIDES>(first);
    const Lanes<SIDES> b = lanes_avx2<SIDES>(second);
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

[[gnu::target("avx2")]] inline void frame_avx2(const Frame& f, int16_t* out) {
    alignas(8) std::array<int16_t, 4> twice{};
    two_frames_avx2<2>(f, f, twice.data());
    std::memcpy(out, twice.data(), 2 * sizeof(int16_t));
}
#endif

// Where the next frame stands: its first tap's index in the buffer, and how far past that
// grid sample, in phases and 1 / 288000 of a sample within the phase. The phase is kept as its
// place in the table in bytes, which the loop adds to addresses as it is.
struct Cursor {
    static constexpr uint32_t PHASE_BYTES = sizeof(Phase);

    uint64_t frame;
    int64_t position;
    uint32_t phase_offset;
    uint32_t within;

    Cursor(uint64_t frame_at, int64_t first_tap, uint32_t remainder)
        : frame(frame_at),
          position(first_tap),
          phase_offset(remainder / PHASE_WIDTH * PHASE_BYTES),
          within(remainder % PHASE_WIDTH) {}

    uint32_t remainder() const { return phase_offset / PHASE_BYTES * PHASE_WIDTH + within; }

    Frame at(const Table& t, const int16_t* left, const int16_t* right) const {
        const auto first = static_cast<size_t>(position);
        const auto& p = *reinterpret_cast<const Phase*>(
            reinterpret_cast<const unsigned char*>(t.phases.data()) + phase_offset);
        return {left + first, right + first, p.row.data(), p.slope.data(), &t.fractions[within]};
    }

    // To the next frame; the loop counts frames itself.
    void step() {
        position += STEP_WHOLE;
        within += STEP_WITHIN;
        phase_offset += STEP_PHASES * PHASE_BYTES;
        if (within >= PHASE_WIDTH) {
            within -= PHASE_WIDTH;
            phase_offset += PHASE_BYTES;
        }
        if (phase_offset >= RESAMPLER_PHASES * PHASE_BYTES) {
            phase_offset -= RESAMPLER_PHASES * PHASE_BYTES;
            ++position;
        }
    }
};

// How many frames from `at` on have their first tap at or before `last_start`: frame k's is
// at.position + floor((r + k x STEP_NUMERATOR) / STEP_DENOMINATOR), r being at's remainder.
uint64_t frames_fitting(const Cursor& at, int64_t last_start) {
    if (at.position > last_start) return 0;
    const uint64_t room =
        static_cast<uint64_t>(last_start - at.position + 1) * STEP_DENOMINATOR - at.remainder();
    return (room + STEP_NUMERATOR - 1) / STEP_NUMERATOR;
}

// The frame loop, with the frames inlined: frames until `end` or until the grid samples run
// out, two at a time. Returns where its output ends; `cursor` moves on.
template <void (*TWO_FRAMES)(const Frame&, const Frame&, int16_t*)>
[[gnu::always_inline]] inline int16_t* frame_loop(Cursor& cursor, uint64_t end, int64_t last_start,
                                                  const int16_t* left, const int16_t* right,
                                                  int16_t* out) {
    const Table& t = table();
    Cursor at = cursor;
    const uint64_t count =
        at.frame < end ? std::min(end - at.frame, frames_fitting(at, last_start)) : 0;
    at.frame += count;
    for (const int16_t* pairs_end = out + 2 * (count & ~uint64_t{1}); out != pairs_end; out += 4) {
        const Frame first = at.at(t, left, right);
        at.step();
        const Frame second = at.at(t, left, right);
        at.step();
        TWO_FRAMES(first, second, out);
    }
    if (count % 2 == 1) {
        // The last frame, made as the first of two.
        alignas(8) std::array<int16_t, 4> two{};
        const Frame last = at.at(t, left, right);
        TWO_FRAMES(last, last, two.data());
        std::memcpy(out, two.data(), 2 * sizeof(int16_t));
        out += 2;
        at.step();
    }
    cursor = at;
    return out;
}

int16_t* frames_plain(Cursor& at, uint64_t end, int64_t last_start, const int16_t* left,
                      const int16_t* right, int16_t* out) {
    return frame_loop<one_by_one<frame_plain>>(at, end, last_start, left, right, out);
}

#ifdef FROSTWICK_RESAMPLER_X86
[[gnu::target("ssse3")]] int16_t* frames_ssse3(Cursor& at, uint64_t end, int64_t last_start,
                                               const int16_t* left, const int16_t* right,
                                               int16_t* out) {
    return frame_loop<one_by_one<frame_ssse3>>(at, end, last_start, left, right, out);
}

[[gnu::target("avx2")]] int16_t* frames_avx2(Cursor& at, uint64_t end, int64_t last_start,
                                             const int16_t* left, const int16_t* right,
                                             int16_t* out) {
    return frame_loop<two_frames_avx2<2>>(at, end, last_start, left, right, out);
}

[[gnu::target("avx2")]] int16_t* frames_mono_avx2(Cursor& at, uint64_t end, int64_t last_start,
                                                  const int16_t* left, const int16_t* right,
                                                  int16_t* out) {
    return frame_loop<two_frames_avx2<1>>(at, end, last_start, left, right, out);
}
#endif

}  // namespace

FrameSums resampler_sums_plain(const int16_t* left, const int16_t* right, const int16_t* a,
                               const int16_t* slope, int16_t fraction) {
    return plain_sums({left, right, a, slope, &fraction});
}

FrameSums resampler_sums(const int16_t* left, const int16_t* right, const int16_t* a,
                         const int16_t* slope, int16_t fraction) {
#ifdef FROSTWICK_RESAMPLER_X86
    if (has_avx2()) return sums_avx2({left, right, a, slope, &fraction});
    if (has_ssse3()) return sums_ssse3({left, right, a, slope, &fraction});
#endif
    return plain_sums({left, right, a, slope, &fraction});
}

void resampler_frame_plain(const int16_t* left, const int16_t* right, const int16_t* a,
                           const int16_t* slope, int16_t fraction, int16_t* out) {
    frame_plain({left, right, a, slope, &fraction}, out);
}

void resampler_frame(const int16_t* left, const int16_t* right, const int16_t* a,
                     const int16_t* slope, int16_t fraction, int16_t* out) {
#ifdef FROSTWICK_RESAMPLER_X86
    if (has_avx2()) return frame_avx2({left, right, a, slope, &fraction}, out);
    if (has_ssse3()) return frame_ssse3({left, right, a, slope, &fraction}, out);
#endif
    frame_plain({left, right, a, slope, &fraction}, out);
}

const int16_t* resampler_row(int p) {
    return table().phases[static_cast<size_t>(p)].row.data();
}
const int16_t* resampler_slope(int p) {
    return table().phases[static_cast<size_t>(p)].slope.data();
}

Resampler::Resampler()
    // Before the first grid sample the stream was silent: frame 0 reads HALF - 1 of that.
    : left_(HALF - 1, 0), right_(HALF - 1, 0), base_(-(HALF - 1)) {
    table();
}

void Resampler::push(const int16_t* left, const int16_t* right, size_t count) {
    // Where the sides last differ: two sides that are the same are compared at the library's
    // speed; two that differ nearly always differ in their last sample.
    size_t same_from = 0;
    if (count != 0 && std::memcmp(left, right, count * sizeof *left) != 0) {
        same_from = count;
        while (left[same_from - 1] == right[same_from - 1]) --same_from;
    }
    if (same_from > 0) {
        stereo_until_ = base_ + static_cast<int64_t>(left_.size() + same_from);
    }
    left_.insert(left_.end(), left, left + count);
    right_.insert(right_.end(), right, right + count);
}

void Resampler::pull(std::vector<int16_t>& frames) {
    make_frames(UINT64_MAX, frames);
}

void Resampler::finish(uint64_t end, std::vector<int16_t>& frames) {
    if (end <= frame_) return;
    // Enough silence for the last frame's taps.
    const int64_t last_position =
        static_cast<int64_t>((end - 1) * STEP_NUMERATOR / STEP_DENOMINATOR);
    const int64_t needed = last_position + HALF + 1 - base_;
    if (needed > static_cast<int64_t>(left_.size())) {
        left_.resize(static_cast<size_t>(needed), 0);
        right_.resize(static_cast<size_t>(needed), 0);
    }
    make_frames(end, frames);
}

void Resampler::make_frames(uint64_t end, std::vector<int16_t>& frames) {
    const int64_t available = base_ + static_cast<int64_t>(left_.size());
    // The frame loop counts positions from the buffer's start: a frame's first tap.
    Cursor at(frame_, position_ - (HALF - 1) - base_, remainder_);
    const int64_t last_start = available - TAPS - base_;
    // Room for every frame the samples allow (about 48000 for 99432 samples), then trimmed.
    const size_t room =
        2 * (static_cast<size_t>(std::max<int64_t>(0, last_start - at.position)) / 2 + 2);
    const size_t had = frames.size();
    frames.resize(had + room);
    int16_t* out = frames.data() + had;
#ifdef FROSTWICK_RESAMPLER_X86
    // Frames whose taps all lie past the last difference between the sides are one side twice.
    const bool mono = at.position + base_ >= stereo_until_;
    if (has_avx2() && mono) {
        out = frames_mono_avx2(at, end, last_start, left_.data(), right_.data(), out);
    } else if (has_avx2()) {
        out = frames_avx2(at, end, last_start, left_.data(), right_.data(), out);
    } else if (has_ssse3()) {
        out = frames_ssse3(at, end, last_start, left_.data(), right_.data(), out);
    } else {
        out = frames_plain(at, end, last_start, left_.data(), right_.data(), out);
    }
#else
    out = frames_plain(at, end, last_start, left_.data(), right_.data(), out);
#endif
    frames.resize(static_cast<size_t>(out - frames.data()));
    frame_ = at.frame;
    position_ = at.position + (HALF - 1) + base_;
    remainder_ = at.remainder();
    // Drop what no later frame reads.
    const int64_t keep_from = position_ - (HALF - 1);
    if (keep_from > base_) {
        const auto drop = static_cast<size_t>(
            std::min<int64_t>(keep_from - base_, static_cast<int64_t>(left_.size())));
        left_.erase(left_.begin(), left_.begin() + static_cast<std::ptrdiff_t>(drop));
        right_.erase(right_.begin(), right_.begin() + static_cast<std::ptrdiff_t>(drop));
        base_ += static_cast<int64_t>(drop);
    }
}

}  // namespace machine
