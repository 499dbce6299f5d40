// The resampler's sums, eight taps at a time: each pair of 16-bit products added into one
// 32-bit lane, which is exactly the plain sum's arithmetic (no sum of these filters can pass
// 32 bits, with samples up to 32768 in size). Every x86-64 processor has these operations.
#include "tools/frostwick-mod/mix_resampler.hpp"

#ifdef __SSE2__
#include <emmintrin.h>

namespace frostwick_mod {
namespace {

int32_t lanes_sum(__m128i lanes) {
    lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0x4E));
    lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0xB1));
    return _mm_cvtsi128_si32(lanes);
}

__m128i eight_products(const int16_t* samples, const int16_t* taps) {
    return _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps)));
}

}  // namespace

int32_t doubling_sum(const int16_t* x) {
    __m128i sum = _mm_setzero_si128();
    for (std::size_t j = 0; j < MixResampler::DOUBLING_TAPS; j += 8) {
        sum = _mm_add_epi32(sum, eight_products(x + j, MixResampler::DOUBLING + j));
    }
    return lanes_sum(sum);
}

int32_t phase_sum(const int16_t* u, const int16_t* taps) {
    return lanes_sum(_mm_add_epi32(eight_products(u, taps), eight_products(u + 8, taps + 8)));
}

}  // namespace frostwick_mod

#else

namespace frostwick_mod {

int32_t doubling_sum(const int16_t* x) {
    return doubling_sum_plain(x);
}

int32_t phase_sum(const int16_t* u, const int16_t* taps) {
    return phase_sum_plain(u, taps);
}

}  // namespace frostwick_mod

#endif
