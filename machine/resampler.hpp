// The audio stream's resampler: stereo grid samples at 1193182 / 12 Hz in, 48000 Hz frames out,
// in integers only, so every compiler and every build gives the same bits.
//
// Output frame n stands at grid position n x 1193182 / 576000 exactly (grid sample b is the
// sound at b x 12 ticks). It is the polyphase filter of resampler_taps.hpp at that position:
// the coefficients interpolated between the two rows around the position's fraction, times the
// 48 grid samples about it (machine/resampler_frames.hpp). The filter is symmetric and centred,
// so the output has no delay: the frame stands for the time it is at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace machine {

// Which form makes the frames: both give the same bits.
enum class ResamplerForm : uint8_t {
    fastest,  // the vector form where the host has it, else the plain one
    plain,
};

class Resampler {
  public:
    explicit Resampler(ResamplerForm form = ResamplerForm::fastest);

    // Appends `count` grid samples of each side.
    void push(const int16_t* left, const int16_t* right, size_t count);
    // Appends to `frames` (left, right interleaved) every frame whose grid samples are all in.
    void pull(std::vector<int16_t>& frames);
    // Appends frames up to frame `end` (exclusive), reading silence past the input's end.
    void finish(uint64_t end, std::vector<int16_t>& frames);

    uint64_t next_frame() const { return frame_; }

  private:
    void make_frames(uint64_t end, std::vector<int16_t>& frames);

    bool vector_;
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

// Row p (0 to RESAMPLER_PHASES) of the whole table, and the slope from row p to row p + 1.
const int16_t* resampler_row(int p);
const int16_t* resampler_slope(int p);

}  // namespace machine
