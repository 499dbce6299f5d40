// The resampler's runs, several samples at once. Sixteen- and eight-lane forms: each pair of
// 16-bit products added into one 32-bit lane, which is exactly the plain sum's arithmetic (no
// sum of these filters can pass 32 bits, see mix_resampler.hpp), and the lanes of four or
// eight sums added across together; the sixteen-lane doubling adds each new sample's
// mirrored mix samples first, halving its products, and the sixteen-lane phases of both
// sides keep each frame's whole sum in a lane of its own. Thirty-two-lane forms: each lane
// one sample's whole sum, built by fused multiply-adds of pairs, so nothing is added across;
// the doubling reads its pairs from a row of neighbouring mix samples made once for all 32
// taps' pairs, and the phases take each frame's pairs out of one window of doubled samples
// by an index row made once for each starting phase. Rounding is the plain rounding; holding
// to 16 bits is the saturating narrowing. The widest form the processor has is taken
// (checked once): bench/mix_resampler_benchmark.cpp compares them.
#include "tools/frostwick-mod/mix_resampler.hpp"

#ifdef __SSE2__
#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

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

// The doubling's pairs of taps, each as one 32-bit lane: tap 2p in the low half.
struct DoublingPairs {
    alignas(64) int32_t pair[Taps::DOUBLING_TAPS / 2];
};

int32_t pair_of(int16_t low, int16_t high) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                                static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
}

const DoublingPairs& doubling_pairs() {
    static const DoublingPairs pairs = [] {
        DoublingPairs made{};
        for (std::size_t p = 0; p < Taps::DOUBLING_TAPS / 2; ++p) {
            made.pair[p] = pair_of(Taps::DOUBLING[2 * p], Taps::DOUBLING[2 * p + 1]);
        }
        return made;
    }();
    return pairs;
}

// Sixteen frames from a starting phase: where each frame's taps start in a window of 32
// doubled samples (as pairs of indices, one row for each pair of taps), the pairs of taps of
// each frame's phase, and where the next sixteen start.
constexpr std::size_t GROUP = 16;
constexpr std::size_t TAP_PAIRS = Taps::PHASE_TAPS / 2;
struct PhaseGroup {
    alignas(64) uint16_t index[TAP_PAIRS][2 * GROUP];
    alignas(64) int32_t pairs[TAP_PAIRS][GROUP];
    uint32_t window;  // the doubled samples the sixteen frames read
    uint32_t next_base;
    uint32_t next_phase;
};
struct PhaseGroups {
    PhaseGroup from[Taps::PHASES];
    // The pairs are taken from the first tap that weighs anything in some phase on, as many
    // as reach the last such tap: the rows' outer taps are zero.
    std::size_t first_tap = 0;
    std::size_t pair_count = TAP_PAIRS;
};

const PhaseGroups& phase_groups() {
    static const PhaseGroups groups = [] {
        PhaseGroups made{};
        const auto weighs = [](std::size_t tap) {
            for (const auto& taps : Taps::SECOND) {
                if (taps[tap] != 0) return true;
            }
            return false;
        };
        std::size_t end_tap = Taps::PHASE_TAPS;
        while (made.first_tap < end_tap && !weighs(made.first_tap)) ++made.first_tap;
        while (end_tap > made.first_tap && !weighs(end_tap - 1)) --end_tap;
        made.pair_count = (end_tap - made.first_tap + 1) / 2;
        const auto tap = [](const int16_t* taps, std::size_t at) {
            return at < Taps::PHASE_TAPS ? taps[at] : int16_t{0};
        };
        for (std::size_t phase = 0; phase < Taps::PHASES; ++phase) {
            PhaseGroup& group = made.from[phase];
            Walk walk{.phase = phase};
            for (std::size_t j = 0; j < GROUP; ++j) {
                for (std::size_t p = 0; p < made.pair_count; ++p) {
                    const std::size_t at = made.first_tap + 2 * p;
                    group.index[p][2 * j] = static_cast<uint16_t>(walk.base + at);
                    group.index[p][2 * j + 1] = static_cast<uint16_t>(walk.base + at + 1);
                    group.pairs[p][j] = pair_of(tap(walk.taps(), at), tap(walk.taps(), at + 1));
                }
                group.window = static_cast<uint32_t>(walk.base + Taps::PHASE_TAPS);
                walk.step();
            }
            group.next_base = static_cast<uint32_t>(walk.base);
            group.next_phase = static_cast<uint32_t>(walk.phase);
        }
        return made;
    }();
    return groups;
}

// Mix samples m and m + 1 side by side, for m = 0 .. 15 of a window.
alignas(64) constexpr uint16_t PAIR_INDEX[2 * GROUP] = {0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,
                                                        6,  6,  7,  7,  8,  8,  9,  9,  10, 10, 11,
                                                        11, 12, 12, 13, 13, 14, 14, 15, 15, 16};
// And turned: m + 1 before m.
alignas(64) constexpr uint16_t TURNED_INDEX[2 * GROUP] = {
    1, 0, 2,  1, 3,  2,  4,  3,  5,  4,  6,  5,  7,  6,  8,  7,
    9, 8, 10, 9, 11, 10, 12, 11, 13, 12, 14, 13, 15, 14, 16, 15};

#define WIDE_TARGET gnu::target("avx512f,avx512bw,avx512vl,avx512vnni")

// Every lane kept: the masked forms, because the unmasked ones leave the compiler unsure
// what the lanes held before.
constexpr __mmask16 ALL = 0xFFFF;
[[WIDE_TARGET]] __m512i shifted_up(__m512i lanes) {
    return _mm512_maskz_slli_epi32(ALL, lanes, 16);
}
[[WIDE_TARGET]] __m512i rounded_down(__m512i sums, unsigned shift) {
    return _mm512_maskz_srai_epi32(ALL, sums, shift);
}
[[WIDE_TARGET]] __m512i widened(__m256i samples) {
    return _mm512_maskz_cvtepu16_epi32(ALL, samples);
}
[[WIDE_TARGET]] __m256i narrowed(__m512i sums) {
    return _mm512_maskz_cvtsepi32_epi16(ALL, sums);
}
// Sixteen samples of one side and sixteen of the other (or own and new samples), as pairs.
[[WIDE_TARGET]] __m512i side_by_side(__m256i low, __m256i high) {
    return _mm512_or_si512(widened(low), shifted_up(widened(high)));
}

// Sixteen neighbouring lanes from `S` lanes into three rows of sixteen: moved across, so
// that every row is read whole where it was stored.
template <std::size_t S>
[[WIDE_TARGET]] __m512i lanes_from(const __m512i* rows) {
    if constexpr (S % GROUP == 0) {
        return rows[S / GROUP];
    } else {
        return _mm512_maskz_alignr_epi32(ALL, rows[S / GROUP + 1], rows[S / GROUP], S % GROUP);
    }
}

// Pair of taps P of one run: its pairs of mix samples, each added to its mirror, then
// multiplied; the even and the odd pairs go to sums of their own, so that neither waits
// for the other.
template <std::size_t P>
[[WIDE_TARGET]] void add_tap_pair(__m512i* sums, const __m512i* pairs, const __m512i* turned,
                                  const int32_t* taps) {
    const __m512i added = _mm512_add_epi16(lanes_from<2 * P>(pairs),
                                           lanes_from<Taps::DOUBLING_TAPS / 2 - 2 - 2 * P>(turned));
    sums[P % 2] = _mm512_dpwssd_epi32(sums[P % 2], added, _mm512_set1_epi32(taps[P]));
}

// One run of 16 new samples from its rows of pairs: pairs 0 .. 47 and turned pairs 32 .. 79
// of the run.
template <std::size_t... P>
[[WIDE_TARGET]] __m512i run_sums(const int32_t* pair, const int32_t* turned, const int32_t* taps,
                                 std::index_sequence<P...>) {
    const __m512i pairs[3] = {_mm512_load_si512(pair), _mm512_load_si512(pair + GROUP),
                              _mm512_load_si512(pair + 2 * GROUP)};
    const __m512i mirrors[3] = {_mm512_load_si512(turned + 2 * GROUP),
                                _mm512_load_si512(turned + 3 * GROUP),
                                _mm512_load_si512(turned + 4 * GROUP)};
    __m512i sums[2] = {_mm512_set1_epi32(1 << 13), _mm512_setzero_si512()};
    (add_tap_pair<P>(sums, pairs, mirrors, taps), ...);
    return _mm512_add_epi32(sums[0], sums[1]);
}

// The doubling in runs of 16 new samples. The filter is even (tap j is tap 63 - j), so each
// new sample adds its mix samples j and 63 - j before multiplying, halving the products;
// halved samples added stay within 16 bits. pair[m] holds mix samples m and m + 1, turned[m]
// samples m + 1 and m: the run's k-th new sample takes pair[k + 2p] + turned[k + 62 - 2p]
// with taps 2p and 2p + 1, for p = 0 .. 15. The rows are made for eight runs at a time.
[[WIDE_TARGET]] void doubling_run_wide(const int16_t* x, std::size_t count, int16_t* u) {
    constexpr std::size_t RUNS = 8;
    constexpr std::size_t CHUNK = RUNS * GROUP;  // new samples made from one row of pairs
    constexpr std::size_t ROW = CHUNK + Taps::DOUBLING_TAPS;
    constexpr std::size_t HALF = Taps::DOUBLING_TAPS / 4;  // pairs of taps in each half
    const DoublingPairs& taps = doubling_pairs();
    const __m512i pair_index = _mm512_load_si512(PAIR_INDEX);
    const __m512i turned_index = _mm512_load_si512(TURNED_INDEX);
    alignas(64) int32_t pair[ROW];
    alignas(64) int32_t turned[ROW];
    std::size_t i = 0;
    while (i + GROUP <= count) {
        const std::size_t runs = std::min(RUNS, (count - i) / GROUP);
        // The pairs this chunk reads: up to pair 16 runs + 61, from mix samples up to
        // 16 runs + 62, the last one the plain run reads.
        const std::size_t pairs = runs * GROUP + Taps::DOUBLING_TAPS - 2;
        for (std::size_t m = 0; m < pairs; m += GROUP) {
            const std::size_t have = std::min<std::size_t>(2 * GROUP, pairs + 1 - m);
            const __mmask32 mask = have >= 32 ? ~__mmask32{0} : (__mmask32{1} << have) - 1;
            const __m512i window = _mm512_maskz_loadu_epi16(mask, x + i + m);
            _mm512_store_si512(pair + m, _mm512_permutexvar_epi16(pair_index, window));
            _mm512_store_si512(turned + m, _mm512_permutexvar_epi16(turned_index, window));
        }
        for (std::size_t r = 0; r < runs; ++r) {
            const __m512i sums = run_sums(pair + GROUP * r, turned + GROUP * r, taps.pair,
                                          std::make_index_sequence<HALF>());
            const __m256i made = narrowed(rounded_down(sums, 14));
            const __m256i own = _mm256_slli_epi16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + X_BEFORE)), 1);
            _mm512_storeu_si512(u + 2 * i, side_by_side(own, made));
            i += GROUP;
        }
    }
    doubling_run_plain(x + i, count - i, u + 2 * i);
}

// Pair of taps p of sixteen frames, added to their sums.
[[WIDE_TARGET]] __m512i add_products(__m512i sums, __m512i window, const PhaseGroup& group,
                                     std::size_t p) {
    const __m512i pairs = _mm512_permutexvar_epi16(_mm512_load_si512(group.index[p]), window);
    return _mm512_dpwssd_epi32(sums, pairs, _mm512_load_si512(group.pairs[p]));
}

// One side's sixteen frames from a group's window, with its first PAIRS pairs of taps: each
// lane one frame's rounded sum, the even and the odd pairs of taps in sums of their own.
template <std::size_t PAIRS>
[[WIDE_TARGET]] __m512i group_sums(const int16_t* u, const PhaseGroup& group) {
    const __m512i window = _mm512_maskz_loadu_epi16((__mmask32{1} << group.window) - 1, u);
    __m512i sums[2] = {_mm512_set1_epi32(1 << 14), _mm512_setzero_si512()};
    for (std::size_t p = 0; p < PAIRS; ++p) {
        sums[p % 2] = add_products(sums[p % 2], window, group, p);
    }
    return rounded_down(_mm512_add_epi32(sums[0], sums[1]), 15);
}

template <std::size_t PAIRS>
[[WIDE_TARGET]] void phase_run_both_wide(const PhaseGroups& groups, const int16_t* first,
                                         const int16_t* second, std::size_t phase,
                                         std::size_t count, int16_t* out) {
    std::size_t base = 0;
    std::size_t k = 0;
    for (; k + GROUP <= count; k += GROUP) {
        const PhaseGroup& group = groups.from[phase];
        const __m256i left = narrowed(group_sums<PAIRS>(first + base, group));
        const __m256i right = narrowed(group_sums<PAIRS>(second + base, group));
        _mm512_storeu_si512(out + 2 * k, side_by_side(left, right));
        base += group.next_base;
        phase = group.next_phase;
    }
    phase_run_both_plain(first + base, second + base, phase, count - k, out + 2 * k);
}

// The filter as designed weighs fewer doubled samples than its rows hold; only the pairs of
// taps that weigh anything are multiplied.
[[WIDE_TARGET]] void phase_run_both_wide(const int16_t* first, const int16_t* second,
                                         std::size_t phase, std::size_t count, int16_t* out) {
    const PhaseGroups& groups = phase_groups();
    switch (groups.pair_count) {
        case 5:
            return phase_run_both_wide<5>(groups, first, second, phase, count, out);
        case 6:
            return phase_run_both_wide<6>(groups, first, second, phase, count, out);
        default:
            return phase_run_both_wide<TAP_PAIRS>(groups, first, second, phase, count, out);
    }
}

// The sixteen-lane doubling with the mirrored samples added first: the filter is even (tap j
// is tap 63 - j), so each new sample needs only the first 32 taps, on its mix samples j and
// 63 - j added, and those are read forwards from a row of the chunk's mix samples reversed.
[[gnu::target("avx2")]] void doubling_run_mirrored(const int16_t* x, std::size_t count,
                                                   int16_t* u) {
    constexpr std::size_t CHUNK = 128;
    constexpr std::size_t STEP = 8;
    const __m256i taps[2] = {wide_load(Taps::DOUBLING), wide_load(Taps::DOUBLING + 16)};
    // Lanes 15 .. 0 of a half, two bytes each.
    const __m256i reverse = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1,
                                             14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    alignas(32) int16_t reversed[CHUNK + Taps::DOUBLING_TAPS];
    std::size_t i = 0;
    while (i + STEP <= count) {
        const std::size_t run = std::min(CHUNK, (count - i) / STEP * STEP);
        const int16_t* from = x + i;
        // reversed[n] is mix sample last - n, the last one being the last the plain run reads;
        // new sample r's mirrored samples 63 - j are reversed[run - 1 - r + j].
        const std::size_t last = run + Taps::DOUBLING_TAPS - 2;
        const std::size_t length = run + Taps::DOUBLING_TAPS / 2 - 1;
        for (std::size_t n = 0; n < length; n += 16) {
            const __m256i ahead = wide_load(from + last - n - 15);
            _mm256_store_si256(reinterpret_cast<__m256i*>(reversed + n),
                               _mm256_permute4x64_epi64(_mm256_shuffle_epi8(ahead, reverse), 0x4E));
        }
        for (std::size_t r = 0; r < run; r += STEP) {
            __m256i lanes[STEP];
            for (std::size_t k = 0; k < STEP; ++k) {
                const int16_t* at = from + r + k;
                const int16_t* mirror = reversed + run - 1 - r - k;
                lanes[k] = _mm256_add_epi32(
                    _mm256_madd_epi16(_mm256_add_epi16(wide_load(at), wide_load(mirror)), taps[0]),
                    _mm256_madd_epi16(_mm256_add_epi16(wide_load(at + 16), wide_load(mirror + 16)),
                                      taps[1]));
            }
            const __m128i made = eight_samples(eight_sums(lanes), 14);
            const __m128i own = _mm_slli_epi16(load(from + r + X_BEFORE), 1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(u + 2 * (i + r)),
                             _mm_unpacklo_epi16(own, made));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(u + 2 * (i + r) + 8),
                             _mm_unpackhi_epi16(own, made));
        }
        i += run;
    }
    doubling_run_plain(x + i, count - i, u + 2 * i);
}

// Sixteen frames of both sides at once in eight-lane sums, each lane one frame's whole sum.
// Register A has frames 0 .. 3 in its low half and 8 .. 11 in its high one, register B
// frames 4 .. 7 and 12 .. 15, so that narrowing A and B together puts the sixteen in order.
// For a pair of taps, each register is one read of 16 doubled samples from its own shift of
// the group's first base, each half then picking its four frames' pairs of samples; the
// shifts and picks hold for every pair of taps, since the taps move on together.
struct HalvesGroup {
    alignas(32) uint8_t pick[2][32];
    alignas(32) int32_t pairs[TAP_PAIRS][2][8];
    int32_t shift[2];
    uint32_t next_base;
    uint32_t next_phase;
};
struct HalvesGroups {
    HalvesGroup from[Taps::PHASES];
    std::size_t first_tap = 0;
    std::size_t pair_count = TAP_PAIRS;
    bool usable = false;  // whether every group found its shifts within what the frames read
};

const HalvesGroups& halves_groups() {
    static const HalvesGroups groups = [] {
        HalvesGroups made{};
        const PhaseGroups& wide = phase_groups();
        made.pair_count = wide.pair_count;
        // The pairs end within the rows, so that no read passes what the plain run reads.
        made.first_tap = std::min(wide.first_tap, Taps::PHASE_TAPS - 2 * made.pair_count);
        const std::size_t last_at = made.first_tap + 2 * (made.pair_count - 1);
        const auto tap = [](const int16_t* taps, std::size_t at) {
            return at < Taps::PHASE_TAPS ? taps[at] : int16_t{0};
        };
        made.usable = true;
        for (std::size_t phase = 0; phase < Taps::PHASES; ++phase) {
            HalvesGroup& group = made.from[phase];
            std::size_t base[GROUP];
            std::size_t frame_phase[GROUP];
            Walk walk{.phase = phase};
            for (std::size_t f = 0; f < GROUP; ++f) {
                base[f] = walk.base;
                frame_phase[f] = walk.phase;
                walk.step();
            }
            group.next_base = static_cast<uint32_t>(walk.base);
            group.next_phase = static_cast<uint32_t>(walk.phase);
            const auto frame_of = [](std::size_t reg, std::size_t lane) {
                return (lane < 4 ? lane : lane + 4) + 4 * reg;
            };
            for (std::size_t reg = 0; reg < 2; ++reg) {
                // The shift: no read before the group's first base, none past the last frame's
                // last tap, and every frame's pair within its half.
                bool found = false;
                for (int shift = -static_cast<int>(made.first_tap); !found && shift < 16; ++shift) {
                    if (shift + static_cast<int>(last_at) + 15 > static_cast<int>(base[15] + 15))
                        break;
                    bool fits = true;
                    for (std::size_t lane = 0; lane < 8; ++lane) {
                        const int at = static_cast<int>(base[frame_of(reg, lane)]) - shift -
                                       (lane < 4 ? 0 : 8);
                        fits = fits && at >= 0 && at <= 6;
                    }
                    if (!fits) continue;
                    found = true;
                    group.shift[reg] = shift;
                    for (std::size_t lane = 0; lane < 8; ++lane) {
                        const int at = static_cast<int>(base[frame_of(reg, lane)]) - shift -
                                       (lane < 4 ? 0 : 8);
                        for (int byte = 0; byte < 4; ++byte) {
                            group.pick[reg][4 * lane + static_cast<std::size_t>(byte)] =
                                static_cast<uint8_t>(2 * at + byte);
                        }
                    }
                }
                made.usable = made.usable && found;
                for (std::size_t p = 0; p < made.pair_count; ++p) {
                    const std::size_t at = made.first_tap + 2 * p;
                    for (std::size_t lane = 0; lane < 8; ++lane) {
                        const int16_t* taps = Taps::SECOND[frame_phase[frame_of(reg, lane)]];
                        group.pairs[p][reg][lane] = pair_of(tap(taps, at), tap(taps, at + 1));
                    }
                }
            }
        }
        return made;
    }();
    return groups;
}

template <std::size_t PAIRS>
[[gnu::target("avx2")]] void phase_run_both_halves(const HalvesGroups& groups, const int16_t* first,
                                                   const int16_t* second, std::size_t phase,
                                                   std::size_t count, int16_t* out) {
    std::size_t base = 0;
    std::size_t k = 0;
    for (; k + GROUP <= count; k += GROUP) {
        const HalvesGroup& group = groups.from[phase];
        const __m256i picks[2] = {
            _mm256_load_si256(reinterpret_cast<const __m256i*>(group.pick[0])),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(group.pick[1]))};
        // Sums of the first side's A and B, then the second's.
        __m256i sums[4];
        for (__m256i& sum : sums) sum = _mm256_set1_epi32(1 << 14);
#pragma GCC unroll 8
        for (std::size_t p = 0; p < PAIRS; ++p) {
            for (std::size_t reg = 0; reg < 2; ++reg) {
                const std::size_t at =
                    base + static_cast<std::size_t>(group.shift[reg] +
                                                    static_cast<int>(groups.first_tap + 2 * p));
                const __m256i taps =
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(group.pairs[p][reg]));
                sums[reg] = _mm256_add_epi32(
                    sums[reg], _mm256_madd_epi16(
                                   _mm256_shuffle_epi8(wide_load(first + at), picks[reg]), taps));
                sums[2 + reg] = _mm256_add_epi32(
                    sums[2 + reg],
                    _mm256_madd_epi16(_mm256_shuffle_epi8(wide_load(second + at), picks[reg]),
                                      taps));
            }
        }
        const __m256i left =
            _mm256_packs_epi32(_mm256_srai_epi32(sums[0], 15), _mm256_srai_epi32(sums[1], 15));
        const __m256i right =
            _mm256_packs_epi32(_mm256_srai_epi32(sums[2], 15), _mm256_srai_epi32(sums[3], 15));
        const __m256i low = _mm256_unpacklo_epi16(left, right);
        const __m256i high = _mm256_unpackhi_epi16(left, right);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k),
                            _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k + GROUP),
                            _mm256_permute2x128_si256(low, high, 0x31));
        base += group.next_base;
        phase = group.next_phase;
    }
    phase_run_both_plain(first + base, second + base, phase, count - k, out + 2 * k);
}

// Only the pairs of taps that weigh anything are multiplied, as in the widest form.
[[gnu::target("avx2")]] void phase_run_both_halves(const int16_t* first, const int16_t* second,
                                                   std::size_t phase, std::size_t count,
                                                   int16_t* out) {
    const HalvesGroups& groups = halves_groups();
    if (!groups.usable) {
        phase_run_sixteens(first, phase, count, out, 2);
        phase_run_sixteens(second, phase, count, out + 1, 2);
        return;
    }
    switch (groups.pair_count) {
        case 5:
            return phase_run_both_halves<5>(groups, first, second, phase, count, out);
        case 6:
            return phase_run_both_halves<6>(groups, first, second, phase, count, out);
        default:
            return phase_run_both_halves<TAP_PAIRS>(groups, first, second, phase, count, out);
    }
}

const bool HAS_AVX2 = __builtin_cpu_supports("avx2");
// FROSTWICK_MOD_NO_AVX512=1 takes the sixteen-lane forms as the widest even where the
// processor has more, so that a benchmark or a test can run a render as a processor without
// them does.
bool avx512_wanted() {
    const char* switched = std::getenv("FROSTWICK_MOD_NO_AVX512");
    return switched == nullptr || std::strcmp(switched, "1") != 0;
}
const bool HAS_AVX512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni");
const bool WIDEST_AVX512 = HAS_AVX512 && avx512_wanted();

}  // namespace

// Without the sixteen-lane form the plain doubling is taken: the compiler makes it eight-lane
// multiply-adds as fast as any written out (bench/mix_resampler_benchmark.cpp).
void doubling_run(const int16_t* x, std::size_t count, int16_t* u) {
    if (WIDEST_AVX512) {
        doubling_run_wide(x, count, u);
    } else if (HAS_AVX2) {
        doubling_run_mirrored(x, count, u);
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

void phase_run_both(const int16_t* first, const int16_t* second, std::size_t phase,
                    std::size_t count, int16_t* out) {
    if (WIDEST_AVX512) {
        phase_run_both_wide(first, second, phase, count, out);
    } else if (HAS_AVX2) {
        phase_run_both_halves(first, second, phase, count, out);
    } else {
        phase_run(first, phase, count, out, 2);
        phase_run(second, phase, count, out + 1, 2);
    }
}

void phase_run_sse2(const int16_t* u, std::size_t phase, std::size_t count, int16_t* out,
                    std::size_t stride) {
    phase_run_eights(u, phase, count, out, stride);
}

void doubling_run_avx2(const int16_t* x, std::size_t count, int16_t* u) {
    if (HAS_AVX2) {
        doubling_run_mirrored(x, count, u);
    } else {
        doubling_run_plain(x, count, u);
    }
}

void phase_run_both_avx2(const int16_t* first, const int16_t* second, std::size_t phase,
                         std::size_t count, int16_t* out) {
    if (HAS_AVX2) {
        phase_run_both_halves(first, second, phase, count, out);
    } else {
        phase_run_both_plain(first, second, phase, count, out);
    }
}

void doubling_run_avx512(const int16_t* x, std::size_t count, int16_t* u) {
    if (HAS_AVX512) {
        doubling_run_wide(x, count, u);
    } else {
        doubling_run_plain(x, count, u);
    }
}

void phase_run_both_avx512(const int16_t* first, const int16_t* second, std::size_t phase,
                           std::size_t count, int16_t* out) {
    if (HAS_AVX512) {
        phase_run_both_wide(first, second, phase, count, out);
    } else {
        phase_run_both_plain(first, second, phase, count, out);
    }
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

void phase_run_both(const int16_t* first, const int16_t* second, std::size_t phase,
                    std::size_t count, int16_t* out) {
    phase_run_both_plain(first, second, phase, count, out);
}

void phase_run_sse2(const int16_t* u, std::size_t phase, std::size_t count, int16_t* out,
                    std::size_t stride) {
    phase_run_plain(u, phase, count, out, stride);
}

void doubling_run_avx2(const int16_t* x, std::size_t count, int16_t* u) {
    doubling_run_plain(x, count, u);
}

void phase_run_both_avx2(const int16_t* first, const int16_t* second, std::size_t phase,
                         std::size_t count, int16_t* out) {
    phase_run_both_plain(first, second, phase, count, out);
}

void doubling_run_avx512(const int16_t* x, std::size_t count, int16_t* u) {
    doubling_run_plain(x, count, u);
}

void phase_run_both_avx512(const int16_t* first, const int16_t* second, std::size_t phase,
                           std::size_t count, int16_t* out) {
    phase_run_both_plain(first, second, phase, count, out);
}

}  // namespace frostwick_mod

#endif
