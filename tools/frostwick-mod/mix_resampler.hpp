// The mixer's sound (22000 Hz stereo) taken straight to 48000 Hz, in integers only, so every
// build gives the same bits. Two steps: the rate doubled to 44000 Hz by a filter whose new
// samples fall halfway between the mix's own (which stay as they are), then 44000 Hz to
// 48000 Hz by a 12-phase filter, since 48000 / 44000 = 12 / 11 and frame m stands at doubled
// sample 11m / 12 exactly. Frame m stands for m / 48000 s: the filters are centred, so the
// sound is not delayed.
//
// What it keeps and what it takes away (tests/player measures both): flat within 0.1 dB up
// to 10 kHz, and the mix's images (22000 Hz minus the sound, and above) at least 80 dB down,
// with nothing folding back. The doubling filter does all of the narrow work, from 10 kHz to
// 12 kHz, at the lowest rate; the second filter has 10 kHz to 34 kHz for its own, so it is
// short: it weighs 12 doubled samples, kept in rows of 16 (PHASE_TAPS) whose outer taps are
// zero, so each phase is centred as before and the vector forms read whole rows.
//
// A render hands its mix over in blocks of a few thousand frames (Handing::in_blocks): the
// two steps then run over long runs, the rooms are made once, and the frames leave in pieces
// the WAV writer gathers into large writes. Play keeps Handing::every_add, for its short
// queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace frostwick_mod {

class MixResampler {
  public:
    static constexpr uint32_t INPUT_RATE_HZ = 22000;
    static constexpr uint32_t OUTPUT_RATE_HZ = 48000;
    static constexpr std::size_t DOUBLING_TAPS = 64;
    static constexpr std::size_t PHASES = 12;
    static constexpr std::size_t PHASE_TAPS = 16;
    // The filters, in 1 / 32768ths (mix_resampler_taps.cpp, made by mix_resampler_taps.py).
    static const int16_t DOUBLING[DOUBLING_TAPS];
    static const int16_t SECOND[PHASES][PHASE_TAPS];

    using Frames = std::function<void(const int16_t* frames, std::size_t frame_count)>;
    // When frames are handed on: after every add (a player that keeps a short queue), or
    // once a few thousand mix frames have come (a render, whose work then runs in long runs
    // and whose frames reach the file in large writes).
    enum class Handing : uint8_t { every_add, in_blocks };
    explicit MixResampler(Frames frames, Handing handing = Handing::every_add);

    // `count` bytes of left, right unsigned 8-bit frames, as the mixer writes them.
    void add(const uint8_t* bytes, std::size_t count);
    // `count` frames of left, right signed 16-bit samples.
    void add(const int16_t* frames, std::size_t count);
    // Ends the sound where the last frame added ends: silence after it, and every frame that
    // stands before that end handed on.
    void finish();

  private:
    // Room for the next `count` mix frames, at most; makes frames first when it is full.
    std::size_t room(std::size_t count);
    void added(std::size_t count);
    void make_frames();
    // Moves what frames will read again to the front, dropping the rest.
    void drop_used();

    Frames frames_;
    Handing handing_;
    // Each side's mix samples from mix sample `x_from_` - 31 on, and doubled samples from
    // doubled sample `u_from_` - 7 on; the silence before the start is there as zeros. The
    // rooms are made once; `x_size_` and `u_size_` say how much of each is held.
    std::vector<int16_t> x_[2];
    std::vector<int16_t> u_[2];
    std::size_t x_size_ = 0;
    std::size_t u_size_ = 0;
    uint64_t x_from_ = 0;
    uint64_t u_from_ = 0;
    uint64_t mix_frames_ = 0;  // added so far
    uint64_t doubled_ = 0;     // mix samples doubled so far
    uint64_t frame_ = 0;       // the next output frame
    uint64_t waiting_ = 0;     // mix frames added since frames were last made
    std::vector<int16_t> out_;
    bool finished_ = false;
};

// The two filters over runs of samples, the resampler's whole work. doubling_run doubles
// `count` mix samples, which x holds halved (so that no sum of the doubling filter can pass
// 32 bits: its taps' sizes add up to 91548, and 16384 x 91548 < 2^31; the mix's bytes lose
// nothing by it): x[i + 31] twice (the mix's own sample) and the new sample after it go to
// u[2i] and u[2i + 1], the new one from x[i] .. x[i + 63]. phase_run makes `count` frames of
// one side into out[0], out[stride], ...: frame k from u[base_k] .. u[base_k + 15] with the
// taps of its phase, starting at base 0 with phase `phase`, each frame 11 twelfths on;
// phase_run_both makes both sides' frames at once, interleaved as a file holds them. Sums
// are rounded and held to 16 bits. The plain forms say what is done; the vector forms
// (mix_resampler_vector.cpp) do the same to the bit, compared by the tests: the widest the
// processor has, and each narrower one by name, doing the plain work where the processor
// lacks it.
void doubling_run_plain(const int16_t* x, std::size_t count, int16_t* u);
void phase_run_plain(const int16_t* u, std::size_t phase, std::size_t count, int16_t* out,
                     std::size_t stride);
void phase_run_both_plain(const int16_t* first, const int16_t* second, std::size_t phase,
                          std::size_t count, int16_t* out);
void doubling_run(const int16_t* x, std::size_t count, int16_t* u);
void phase_run(const int16_t* u, std::size_t phase, std::size_t count, int16_t* out,
               std::size_t stride);
void phase_run_both(const int16_t* first, const int16_t* second, std::size_t phase,
                    std::size_t count, int16_t* out);
void phase_run_sse2(const int16_t* u, std::size_t phase, std::size_t count, int16_t* out,
                    std::size_t stride);
// The sixteen-lane forms, and the thirty-two-lane forms with their fused multiply-adds.
void doubling_run_avx2(const int16_t* x, std::size_t count, int16_t* u);
void phase_run_both_avx2(const int16_t* first, const int16_t* second, std::size_t phase,
                         std::size_t count, int16_t* out);
void doubling_run_avx512(const int16_t* x, std::size_t count, int16_t* u);
void phase_run_both_avx512(const int16_t* first, const int16_t* second, std::size_t phase,
                           std::size_t count, int16_t* out);
// A filter's sum as a sample: rounded, and held to the 16 bits a sample has; the doubling
// filter's from halved samples.
inline int16_t sample_from(int32_t sum, int shift) {
    const int32_t value = (sum + (1 << (shift - 1))) >> shift;
    return static_cast<int16_t>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}
inline int16_t resampled_sample(int32_t sum) {
    return sample_from(sum, 15);
}
inline int16_t doubled_sample(int32_t sum) {
    return sample_from(sum, 14);
}

}  // namespace frostwick_mod
