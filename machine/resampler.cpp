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
    // Both sums are scaled by the tap scale (2^16) and the fraction by 2^16: 2^32 in all.
    const int64_t mixed = sum_a * ((int64_t{1} << FRACTION_BITS) - fraction) + sum_b * fraction;
    const int64_t rounded = (mixed + (int64_t{1} << 31)) >> 32;
    return static_cast<int16_t>(std::clamp<int64_t>(rounded, -32768, 32767));
}

#ifdef FROSTWICK_RESAMPLER_X86
// Each 32-bit lane adds products of taps j with the same pair j mod 8 (a subset of them for the
// wider registers); tools/resampler-taps checks that no such lane can pass 2^31, and the lanes
// are added in 64 bits. So these sums are exact, the same as the plain ones.
static_assert(TAPS % 16 == 0);

int64_t sum_lanes(__m128i lanes) {
    alignas(16) std::array<int32_t, 4> parts{};
    _mm_store_si128(reinterpret_cast<__m128i*>(parts.data()), lanes);
    return int64_t{parts[0]} + parts[1] + parts[2] + parts[3];
}

RowSums row_sums_sse2(const int16_t* left, const int16_t* right, const int16_t* a,
                      const int16_t* b) {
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
    return {sum_lanes(la), sum_lanes(lb), sum_lanes(ra), sum_lanes(rb)};
}

[[gnu::target("avx2")]] int64_t sum_lanes_avx2(__m256i lanes) {
    // Lanes k and k + 4 hold taps of the same pair mod 8, so their sum is still bounded.
    const __m128i folded =
        _mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    const __m256i wide = _mm256_cvtepi32_epi64(folded);
    const __m128i pairs =
        _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    return _mm_cvtsi128_si64(pairs) + _mm_extract_epi64(pairs, 1);
}

[[gnu::target("avx2")]] RowSums row_sums_avx2(const int16_t* left, const int16_t* right,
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
    return {sum_lanes_avx2(la), sum_lanes_avx2(lb), sum_lanes_avx2(ra), sum_lanes_avx2(rb)};
}

using RowSumsFunction = RowSums (*)(const int16_t*, const int16_t*, const int16_t*,
                                    const int16_t*);
RowSumsFunction pick_row_sums() {
    return __builtin_cpu_supports("avx2") ? row_sums_avx2 : row_sums_sse2;
}
#endif

}  // namespace

RowSums resampler_row_sums_plain(const int16_t* left, const int16_t* right, const int16_t* a,
                                 const int16_t* b) {
    RowSums sums{0, 0, 0, 0};
    for (int j = 0; j < TAPS; ++j) {
        sums.left_a += int32_t{left[j]} * a[j];
        sums.left_b += int32_t{left[j]} * b[j];
        sums.right_a += int32_t{right[j]} * a[j];
        sums.right_b += int32_t{right[j]} * b[j];
    }
    return sums;
}

RowSums resampler_row_sums(const int16_t* left, const int16_t* right, const int16_t* a,
                           const int16_t* b) {
#ifdef FROSTWICK_RESAMPLER_X86
    static const RowSumsFunction row_sums = pick_row_sums();
    return row_sums(left, right, a, b);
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
    const Table& rows = table();
    while (frame_ < end && position_ + HALF < available) {
        const auto first = static_cast<size_t>(position_ - (HALF - 1) - base_);
        const uint32_t phase = remainder_ / PHASE_WIDTH;
        const int64_t fraction =
            int64_t{remainder_ % PHASE_WIDTH} * (int64_t{1} << FRACTION_BITS) / PHASE_WIDTH;
        const RowSums sums = resampler_row_sums(left_.data() + first, right_.data() + first,
                                                rows.rows[phase].data(),
                                                rows.rows[phase + 1].data());
        frames.push_back(to_sample(sums.left_a, sums.left_b, fraction));
        frames.push_back(to_sample(sums.right_a, sums.right_b, fraction));
        ++frame_;
        position_ += STEP_WHOLE;
        remainder_ += STEP_REMAINDER;
        if (remainder_ >= STEP_DENOMINATOR) {
            remainder_ -= STEP_DENOMINATOR;
            ++position_;
        }
    }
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
