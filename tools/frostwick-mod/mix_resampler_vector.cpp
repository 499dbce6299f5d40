// The resampler's runs, several samples at once: each pair of 16-bit products added into one
// 32-bit lane, which is exactly the plain sum's arithmetic (no sum of these filters can pass
// 32 bits, see mix_resampler.hpp), and the lanes of four or eight sums added across
// together. Rounding is the plain rounding; holding to 16 bits is the pack's saturation. The
// eight-lane form every x86-64 processor has; the sixteen-lane form is taken where the
// processor has it (checked once): bench/mix_resampler_benchmark.cpp compares them.
#include "tools/frostwick-mod/mix_resampler.hpp"

#ifdef __SSE2__
#include <immintrin.h>

namespace frostwick_mod {
namespace {

using Taps = MixResampler;
constexpr std::size_t X_BEFORE = MixResampler::DOUBLING_TAPS / 2 - 1;

__m128i load(const int16_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Four sums of four lanes each, as the four lanes of one.
__m128i four_sums(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

__m128i rounded(__m128i sums, int shift) {
    return _mm_sra_epi32(_mm_add_epi32(sums, _mm_set1_epi32(1 << (shift - 1))),
                         _mm_cvtsi32_si128(shift));
}

// The frames of a run: each one's first doubled sample and its taps, 11 twelfths on each.
struct Walk {
    std::size_t base = 0;
    std::size_t phase;
    const int16_t* taps() const { return Taps::SECOND[phase]; }
    void step() {
        phase += 11;
        if (phase >= Taps::PHASES) {
            phase -= Taps::PHASES;
            ++base;
        }
    }
};

__m128i phase_lanes(const int16_t* u, Walk& walk) {
    const int16_t* taps = walk.taps();
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(load(u + walk.base), load(taps)),
                                      _mm_madd_epi16(load(u + walk.base + 8), load(taps + 8)));
    walk.step();
    return sum;
}

[[gnu::target("avx2")]] __m256i wide_load(const int16_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Eight sums of eight lanes each, as the eight lanes of one.
[[gnu::target("avx2")]] __m256i eight_sums(const __m256i* lanes) {
    const __m256i first = _mm256_hadd_epi32(_mm256_hadd_epi32(lanes[0], lanes[1]),
                                            _mm256_hadd_epi32(lanes[2], lanes[3]));
    const __m256i second = _mm256_hadd_epi32(_mm256_hadd_epi32(lanes[4], lanes[5]),
                                             _mm256_hadd_epi32(lanes[6], lanes[7]));
    return _mm256_add_epi32(_mm256_permute2x128_si256(first, second, 0x20),
                            _mm256_permute2x128_si256(first, second, 0x31));
}

// Eight rounded sums as eight samples, in order.
[[gnu::target("avx2")]] __m128i eight_samples(__m256i sums, int shift) {
    sums = _mm256_sra_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(1 << (shift - 1))),
                            _mm_cvtsi32_si128(shift));
    return _mm_packs_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
}

[[gnu::target("avx2")]] void doubling_run_sixteens(const int16_t* x, std::size_t count,
                                                   int16_t* u) {
    const __m256i taps[4] = {wide_load(Taps::DOUBLING), wide_load(Taps::DOUBLING + 16),
                             wide_load(Taps::DOUBLING + 32), wide_load(Taps::DOUBLING + 48)};
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i lanes[8];
        for (std::size_t k = 0; k < 8; ++k) {
            const int16_t* at = x + i + k;
            lanes[k] =
                _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(wide_load(at), taps[0]),
                                                  _mm256_madd_epi16(wide_load(at + 16), taps[1])),
                                 _mm256_add_epi32(_mm256_madd_epi16(wide_load(at + 32), taps[2]),
                                                  _mm256_madd_epi16(wide_load(at + 48), taps[3])));
        }
        const __m128i made = eight_samples(eight_sums(lanes), 14);
        const __m128i own = _mm_slli_epi16(load(x + i + X_BEFORE), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + 2 * i), _mm_unpacklo_epi16(own, made));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + 2 * i + 8), _mm_unpackhi_epi16(own, made));
    }
    doubling_run_plain(x + i, count - i, u + 2 * i);
}

[[gnu::target("avx2")]] void phase_run_sixteens(const int16_t* u, std::size_t phase,
                                                std::size_t count, int16_t* out,
                                                std::size_t stride) {
    Walk walk{.phase = phase};
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256i lanes[8];
        for (__m256i& lane : lanes) {
            lane = _mm256_madd_epi16(wide_load(u + walk.base), wide_load(walk.taps()));
            walk.step();
        }
        alignas(16) int16_t made[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(made), eight_samples(eight_sums(lanes), 15));
        for (std::size_t j = 0; j < 8; ++j) out[(k + j) * stride] = made[j];
    }
    phase_run_plain(u + walk.base, walk.phase, count - k, out + k * stride, stride);
}

void phase_run_eights(const int16_t* u, std::size_t phase, std::size_t count, int16_t* out,
                      std::size_t stride) {
    Walk walk{.phase = phase};
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        __m128i lanes[8];
        for (__m128i& lane : lanes) lane = phase_lanes(u, walk);
        const __m128i made =
            _mm_packs_epi32(rounded(four_sums(lanes[0], lanes[1], lanes[2], lanes[3]), 15),
                            rounded(four_sums(lanes[4], lanes[5], lanes[6], lanes[7]), 15));
        alignas(16) int16_t samples[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(samples), made);
        for (std::size_t j = 0; j < 8; ++j) out[(k + j) * stride] = samples[j];
    }
    phase_run_plain(u + walk.base, walk.phase, count - k, out + k * stride, stride);
}

const bool HAS_AVX2 = __builtin_cpu_supports("avx2");

}  // namespace

// Without the sixteen-lane form the plain doubling is taken: the compiler makes it eight-lane
// multiply-adds as fast as any written out (bench/mix_resampler_benchmark.cpp).
void doubling_run(const int16_t* x, std::size_t count, int16_t* u) {
    if (HAS_AVX2) {
        doubling_run_sixteens(x, count, u);
    } else {
        doubling_run_plain(x, count, u);
    }
}

void phase_run(const int16_t* u, std::size_t phase, std::size_t count, int16_t* out,
               std::size_t stride) {
    if (HAS_AVX2) {
        phase_run_sixteens(u, phase, count, out, stride);
    } else {
        phase_run_eights(u, phase, count, out, stride);
    }
}

void phase_run_sse2(const int16_t* u, std::size_t phase, std::size_t count, int16_t* out,
                    std::size_t stride) {
    phase_run_eights(u, phase, count, out, stride);
}

}  // namespace frostwick_mod

#else

namespace frostwick_mod {

void doubling_run(const int16_t* x, std::size_t count, int16_t* u) {
    doubling_run_plain(x, count, u);
}

void phase_run(const int16_t* u, std::size_t phase, std::size_t count, int16_t* out,
               std::size_t stride) {
    phase_run_plain(u, phase, count, out, stride);
}

void phase_run_sse2(const int16_t* u, std::size_t phase, std::size_t count, int16_t* out,
                    std::size_t stride) {
    phase_run_plain(u, phase, count, out, stride);
}

}  // namespace frostwick_mod

#endif
