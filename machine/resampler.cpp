#include "machine/resampler.hpp"

#include <algorithm>
#include <cstring>

#include "machine/resampler_frames.hpp"

namespace machine {

namespace {

using resampling::HALF;
using resampling::STEP_DENOMINATOR;
using resampling::STEP_NUMERATOR;
using resampling::TAPS;

// How many frames from `at` on have their first tap at or before `last_start`: frame k's is
// at.position + floor((r + k x STEP_NUMERATOR) / STEP_DENOMINATOR), r being at's remainder.
uint64_t frames_fitting(const resampling::Cursor& at, int64_t last_start) {
    if (at.position > last_start) return 0;
    const uint64_t room =
        static_cast<uint64_t>(last_start - at.position + 1) * STEP_DENOMINATOR - at.remainder();
    return (room + STEP_NUMERATOR - 1) / STEP_NUMERATOR;
}

}  // namespace

const int16_t* resampler_row(int p) {
    return resampling::table().phases[static_cast<size_t>(p)].row.data();
}
const int16_t* resampler_slope(int p) {
    return resampling::table().phases[static_cast<size_t>(p)].slope.data();
}

Resampler::Resampler(ResamplerForm form)
    : vector_(form == ResamplerForm::fastest && resampling::vector_form_available()),
      // Before the first grid sample the stream was silent: frame 0 reads HALF - 1 of that.
      left_(HALF - 1, 0),
      right_(HALF - 1, 0),
      base_(-(HALF - 1)) {
    resampling::table();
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
    // The frames count positions from the buffer's start: a frame's first tap.
    resampling::Cursor at = resampling::Cursor::at(position_ - (HALF - 1) - base_, remainder_);
    const int64_t last_start = available - TAPS - base_;
    const uint64_t count =
        frame_ < end ? std::min(end - frame_, frames_fitting(at, last_start)) : 0;
    const size_t had = frames.size();
    frames.resize(had + 2 * count);
    // Frames whose taps all lie past the last difference between the sides are one side twice.
    const resampling::Sides sides =
        at.position + base_ >= stereo_until_ ? resampling::Sides::one : resampling::Sides::two;
    int16_t* const out = frames.data() + had;
    if (vector_) {
        resampling::frames_vector(at, count, left_.data(), right_.data(), sides, out);
    } else {
        resampling::frames_plain(at, count, left_.data(), right_.data(), sides, out);
    }
    frame_ += count;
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
