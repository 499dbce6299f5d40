#include "machine/resampler.hpp"

#include <algorithm>
#include <array>

#include "machine/resampler_taps.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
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
constexpr int FRACTION_BITS = 16;
// A row's products are added in GROUPS groups, the taps j with the same pair j mod 8 (the lanes
// of a 128-bit register). tools/resampler-taps checks that no group can pass 2^31 with samples
// up to 32768 in size; each group is shifted down by GROUP_SHIFT before the four are added, so
// their sum fits 32 bits too. Every form of the sums (plain, 128- and 256-bit) adds the same
// groups and gives the same bits.
constexpr size_t GROUPS = 4;
constexpr int GROUP_SHIFT = 2;

struct Table {
    alignas(32) std::array<std::array<int16_t, TAPS>, RESAMPLER_PHASES + 1> rows{};
    Table() {
        for (int p = 0; p <= RESAMPLER_PHASES / 2; ++p) {
            for (int j = 0; j < TAPS; ++j) {
                const auto tap = static_cast<int16_t>(RESAMPLER_HALF_TABLE[p][j]);
                rows[static_cast<size_t>(p)][static_cast<size_t>(j)] = tap;
                rows[static_cast<size_t>(RESAMPLER_PHASES - p)][static_cast<size_t>(TAPS - 1 - j)] =
                    tap;
            }
        }
    }
};

const Table& table() {
    static const Table instance;
    return instance;
}

int16_t to_sample(int64_t sum_a, int64_t sum_b, int64_t fraction) {
    // Both sums are scaled by the tap scale (2^16) less the group shift, and the fraction by
    // 2^16.
    constexpr int shift = 16 - GROUP_SHIFT + FRACTION_BITS;
    const int64_t mixed = sum_a * ((int64_t{1} << FRACTION_BITS) - fraction) + sum_b * fraction;
    const int64_t rounded = (mixed + (int64_t{1} << (shift - 1))) >> shift;
    return static_cast<int16_t>(std::clamp<int64_t>(rounded, -32768, 32767));
}

#ifdef FROSTWICK_RESAMPLER_X86
static_assert(TAPS % 16 == 0);

// The four group sums of each accumulator, each shifted, added into one: left a, left b,
// right a, right b.
[[gnu::target("ssse3")]] inline RowSums finish_groups(__m128i la, __m128i lb, __m128i ra, __m128i rb) {
    const __m128i left = _mm_hadd_epi32(_mm_srai_epi32(la, GROUP_SHIFT), _mm_srai_epi32(lb, GROUP_SHIFT));
    const __m128i right = _mm_hadd_epi32(_mm_srai_epi32(ra, GROUP_SHIFT), _mm_srai_epi32(rb, GROUP_SHIFT));
    alignas(16) std::array<int32_t, 4> sums{};
    _mm_store_si128(reinterpret_cast<__m128i*>(sums.data()), _mm_hadd_epi32(left, right));
    return {sums[0], sums[1], sums[2], sums[3]};
}

[[gnu::target("ssse3")]] inline RowSums row_sums_ssse3(const int16_t* left, const int16_t* right,
                                                       const int16_t* a, const int16_t* b) {
    __m128i la = _mm_setzero_si128();
    __m128i lb = _mm_setzero_si128();
    __m128i ra = _mm_setzero_si128();
    __m128i rb = _mm_setzero_si128();
    for (int j = 0; j < TAPS; j += 8) {
        const __m128i ta = _mm_load_si128(reinterpret_cast<const __m128i*>(a + j));
        const __m128i tb = _mm_load_si128(reinterpret_cast<const __m128i*>(b + j));
        const __m128i xl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + j));
        const __m128i xr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + j));
        la = _mm_add_epi32(la, _mm_madd_epi16(xl, ta));
        lb = _mm_add_epi32(lb, _mm_madd_epi16(xl, tb));
        ra = _mm_add_epi32(ra, _mm_madd_epi16(xr, ta));
        rb = _mm_add_epi32(rb, _mm_madd_epi16(xr, tb));
    }
    return finish_groups(la, lb, ra, rb);
}

[[gnu::target("avx2")]] inline __m128i fold(__m256i lanes) {
    // Lanes k and k + 4 hold taps of the same group, so their sum is still bounded.
    return _mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
}

[[gnu::target("avx2")]] inline RowSums row_sums_avx2(const int16_t* left, const int16_t* right,
                                                     const int16_t* a, const int16_t* b) {
    __m256i la = _mm256_setzero_si256();
    __m256i lb = _mm256_setzero_si256();
    __m256i ra = _mm256_setzero_si256();
    __m256i rb = _mm256_setzero_si256();
    for (int j = 0; j < TAPS; j += 16) {
        const __m256i ta = _mm256_load_si256(reinterpret_cast<const __m256i*>(a + j));
        const __m256i tb = _mm256_load_si256(reinterpret_cast<const __m256i*>(b + j));
        const __m256i xl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + j));
        const __m256i xr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right + j));
        la = _mm256_add_epi32(la, _mm256_madd_epi16(xl, ta));
        lb = _mm256_add_epi32(lb, _mm256_madd_epi16(xl, tb));
        ra = _mm256_add_epi32(ra, _mm256_madd_epi16(xr, ta));
        rb = _mm256_add_epi32(rb, _mm256_madd_epi16(xr, tb));
    }
    return finish_groups(fold(la), fold(lb), fold(ra), fold(rb));
}

bool has_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
bool has_ssse3() {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3;
}
#endif

// The frame loop, with the sums inlined: frames until `end` or until the grid samples run out.
// Returns where its output ends; `at` moves on.
struct Cursor {
    uint64_t frame;
    int64_t position;
    uint32_t remainder;
};

template <RowSums (*ROW_SUMS)(const int16_t*, const int16_t*, const int16_t*, const int16_t*)>
[[gnu::always_inline]] inline int16_t* frame_loop(Cursor& cursor, uint64_t end,
                                                  int64_t last_start, const int16_t* left,
                                                  const int16_t* right, int16_t* out) {
    const Table& rows = table();
    Cursor at = cursor;
    while (at.frame < end && at.position <= last_start) {
        const auto first = static_cast<size_t>(at.position);
        const uint32_t phase = at.remainder / PHASE_WIDTH;
        const int64_t fraction =
            int64_t{at.remainder % PHASE_WIDTH} * (int64_t{1} << FRACTION_BITS) / PHASE_WIDTH;
        const RowSums sums = ROW_SUMS(left + first, right + first, rows.rows[phase].data(),
                                      rows.rows[phase + 1].data());
        *out++ = to_sample(sums.left_a, sums.left_b, fraction);
        *out++ = to_sample(sums.right_a, sums.right_b, fraction);
        ++at.frame;
        at.position += STEP_WHOLE;
        at.remainder += STEP_REMAINDER;
        if (at.remainder >= STEP_DENOMINATOR) {
            at.remainder -= STEP_DENOMINATOR;
            ++at.position;
        }
    }
    cursor = at;
    return out;
}

RowSums plain_sums(const int16_t* left, const int16_t* right, const int16_t* a, const int16_t* b);

int16_t* frames_plain(Cursor& at, uint64_t end, int64_t last_start, const int16_t* left,
                      const int16_t* right, int16_t* out) {
    return frame_loop<plain_sums>(at, end, last_start, left, right, out);
}

#ifdef FROSTWICK_RESAMPLER_X86
[[gnu::target("ssse3")]] int16_t* frames_ssse3(Cursor& at, uint64_t end, int64_t last_start,
                                               const int16_t* left, const int16_t* right,
                                               int16_t* out) {
    return frame_loop<row_sums_ssse3>(at, end, last_start, left, right, out);
}

[[gnu::target("avx2")]] int16_t* frames_avx2(Cursor& at, uint64_t end, int64_t last_start,
                                             const int16_t* left, const int16_t* right,
                                             int16_t* out) {
    return frame_loop<row_sums_avx2>(at, end, last_start, left, right, out);
}
#endif

}  // namespace

namespace {
inline RowSums plain_sums(const int16_t* left, const int16_t* right, const int16_t* a,
                          const int16_t* b) {
    std::array<int32_t, GROUPS> la{}, lb{}, ra{}, rb{};
    for (int j = 0; j < TAPS; ++j) {
        const auto group = static_cast<size_t>((j % 8) / 2);
        la[group] += int32_t{left[j]} * a[j];
        lb[group] += int32_t{left[j]} * b[j];
        ra[group] += int32_t{right[j]} * a[j];
        rb[group] += int32_t{right[j]} * b[j];
    }
    RowSums sums{0, 0, 0, 0};
    for (size_t group = 0; group < GROUPS; ++group) {
        sums.left_a += la[group] >> GROUP_SHIFT;
        sums.left_b += lb[group] >> GROUP_SHIFT;
        sums.right_a += ra[group] >> GROUP_SHIFT;
        sums.right_b += rb[group] >> GROUP_SHIFT;
    }
    return sums;
}
}  // namespace

RowSums resampler_row_sums_plain(const int16_t* left, const int16_t* right, const int16_t* a,
                                 const int16_t* b) {
    return plain_sums(left, right, a, b);
}

RowSums resampler_row_sums(const int16_t* left, const int16_t* right, const int16_t* a,
                           const int16_t* b) {
#ifdef FROSTWICK_RESAMPLER_X86
    if (has_avx2()) return row_sums_avx2(left, right, a, b);
    if (has_ssse3()) return row_sums_ssse3(left, right, a, b);
    return plain_sums(left, right, a, b);
#else
    return resampler_row_sums_plain(left, right, a, b);
#endif
}

const int16_t* resampler_row(int p) { return table().rows[static_cast<size_t>(p)].data(); }

Resampler::Resampler()
    // Before the first grid sample the stream was silent: frame 0 reads HALF - 1 of that.
    : left_(HALF - 1, 0), right_(HALF - 1, 0), base_(-(HALF - 1)) {
    table();
}

void Resampler::push(const int16_t* left, const int16_t* right, size_t count) {
    left_.insert(left_.end(), left, left + count);
    right_.insert(right_.end(), right, right + count);
}

void Resampler::pull(std::vector<int16_t>& frames) { make_frames(UINT64_MAX, frames); }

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
    Cursor at{frame_, position_ - (HALF - 1) - base_, remainder_};
    const int64_t last_start = available - TAPS - base_;
    // Room for every frame the samples allow (about 48000 for 99432 samples), then trimmed.
    const size_t room = 2 * (static_cast<size_t>(std::max<int64_t>(0, last_start - at.position)) / 2 + 2);
    const size_t had = frames.size();
    frames.resize(had + room);
    int16_t* out = frames.data() + had;
#ifdef FROSTWICK_RESAMPLER_X86
    if (has_avx2()) {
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
    remainder_ = at.remainder;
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
