// The audio stream's resampler: stereo grid samples at 1193182 / 12 Hz in, 48000 Hz frames out,
// in integers only, so every compiler and every build gives the same bits.
//
// Output frame n stands at grid position n x 1193182 / 576000 exactly (grid sample b is the
// sound at b x 12 ticks). It is the polyphase filter of resampler_taps.hpp at that position:
// the coefficients interpolated between the two rows around the position's fraction, times the
// 48 grid samples about it. The filter is symmetric and centred, so the output has no delay: the
// frame stands for the time it is at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace machine {

class Resampler {
  public:
    Resampler();

    // Appends `count` grid samples of each side.
    void push(const int16_t* left, const int16_t* right, size_t count);
    // Appends to `frames` (left, right interleaved) every frame whose grid samples are all in.
    void pull(std::vector<int16_t>& frames);
    // Appends frames up to frame `end` (exclusive), reading silence past the input's end.
    void finish(uint64_t end, std::vector<int16_t>& frames);

    uint64_t next_frame() const { return frame_; }

  private:
    void make_frames(uint64_t end, std::vector<int16_t>& frames);

    // Grid samples from grid position `base_` on; the ones no frame needs again are dropped.
    std::vector<int16_t> left_;
    std::vector<int16_t> right_;
    int64_t base_;
    // The grid position after the last where the two sides differ: from there on they are
    // the same samples (the silence before the first push is).
    int64_t stereo_until_ = INT64_MIN;
    uint64_t frame_ = 0;
    int64_t position_ = 0;    // the grid sample at or before frame_'s position
    uint32_t remainder_ = 0;  // and how far past it, in 1 / 288000 of a grid sample
};

// One frame's sums, left and right: the frame's coefficients (row a plus `fraction` / 2^15 of
// the slope to the next row, each rounded as a 16-bit rounding multiply-high rounds) times the
// RESAMPLER_TAPS grid samples of each side. The products are added in RESAMPLER_GROUPS groups,
// the taps j with the same pair j mod 8 (the lanes of a 128-bit register); each group is
// shifted down by RESAMPLER_GROUP_SHIFT and the groups added. tools/resampler-taps checks that
// no group can pass 2^31 with samples up to 32768 in size, so all of it fits 32 bits, and every
// form (plain, 128- and 256-bit vectors) gives the same bits; tests compare them.
inline constexpr size_t RESAMPLER_GROUPS = 4;
inline constexpr int RESAMPLER_GROUP_SHIFT = 2;
// `slope_sum` is what the slope shares add to the row's sum, which the resampler takes off
// the centre tap.
struct FrameSums {
    int32_t left, right, slope_sum;
};
FrameSums resampler_sums(const int16_t* left, const int16_t* right, const int16_t* a,
                         const int16_t* slope, int16_t fraction);
FrameSums resampler_sums_plain(const int16_t* left, const int16_t* right, const int16_t* a,
                               const int16_t* slope, int16_t fraction);
// One whole frame, left and right into out[0] and out[1]: the sums made samples, the centre
// tap's share of the slope sums taken off. `left` and `right` start at the frame's first tap.
void resampler_frame(const int16_t* left, const int16_t* right, const int16_t* a,
                     const int16_t* slope, int16_t fraction, int16_t* out);
void resampler_frame_plain(const int16_t* left, const int16_t* right, const int16_t* a,
                           const int16_t* slope, int16_t fraction, int16_t* out);
// Row p (0 to RESAMPLER_PHASES) of the whole table, and the slope from row p to row p + 1.
const int16_t* resampler_row(int p);
const int16_t* resampler_slope(int p);

}  // namespace machine
