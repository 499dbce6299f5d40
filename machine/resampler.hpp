// The audio stream's resampler: stereo grid samples at 1193182 / 12 Hz in, 48000 Hz frames out,
// in integers only, so every compiler and every build gives the same bits.
//
// Output frame n stands at grid position n x 1193182 / 576000 exactly (grid sample b is the
// sound at b x 12 ticks). It is the polyphase filter of resampler_taps.hpp at that position:
// the two rows of coefficients around the position's fraction, each summed exactly over the
// 48 grid samples about it, and the two sums interpolated. The filter is symmetric and centred,
// so the output has no delay: the frame stands for the time it is at.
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
    uint64_t frame_ = 0;
    int64_t position_ = 0;      // the grid sample at or before frame_'s position
    uint32_t remainder_ = 0;    // and how far past it, in 1 / 288000 of a grid sample
};

// The exact sums of one frame: the grid samples `left` and `right` (RESAMPLER_TAPS each) times
// the rows `a` and `b`. The vector and the plain forms must agree to the bit (tests compare).
struct RowSums {
    int64_t left_a, left_b, right_a, right_b;
};
RowSums resampler_row_sums(const int16_t* left, const int16_t* right, const int16_t* a,
                           const int16_t* b);
RowSums resampler_row_sums_plain(const int16_t* left, const int16_t* right, const int16_t* a,
                                 const int16_t* b);
// Row p (0 to RESAMPLER_PHASES) of the whole table, as the resampler uses it.
const int16_t* resampler_row(int p);

}  // namespace machine
