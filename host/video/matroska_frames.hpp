// Raw video frames with their times, as a live Matroska stream: the form in which a pipe can
// carry a frame only when the picture changes, each stamped with its own frame number, and the
// encoder repeats the last frame for the frame numbers in between.
//
// The stream is the least a reader needs: the EBML header, a segment of unknown length (it
// ends when the pipe does), the track (uncompressed 4:2:0 as NV12), then one cluster per
// frame holding its time and the frame as one block. Times are in microseconds.
#pragma once

#include <cstdint>
#include <vector>

#include "host/run/options.hpp"

namespace host {

class MatroskaFrames {
  public:
    // Frames of `size` at `frames_per_second_numerator / frames_per_second_denominator`, frame
    // 0 at `start_numerator / start_denominator` seconds.
    MatroskaFrames(VideoSize size, uint64_t frames_per_second_numerator,
                   uint64_t frames_per_second_denominator, uint64_t start_numerator = 0,
                   uint64_t start_denominator = 1);

    // Everything before the first frame.
    const std::vector<uint8_t>& header() const { return header_; }
    // The bytes that go before frame number `frame`'s own bytes (the cluster and block
    // headers); valid until the next call.
    const std::vector<uint8_t>& frame_prefix(uint64_t frame);
    // Frame number `frame`'s time in the stream, in microseconds (to the nearest).
    uint64_t frame_time_us(uint64_t frame) const;
    size_t frame_bytes() const { return frame_bytes_; }

  private:
    uint64_t numerator_;
    uint64_t denominator_;
    uint64_t start_numerator_;
    uint64_t start_denominator_;
    size_t frame_bytes_;
    std::vector<uint8_t> header_;
    std::vector<uint8_t> prefix_;
};

}  // namespace host
