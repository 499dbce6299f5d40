// A rendered picture as one frame of the video: YCbCr 4:2:0 (BT.709, limited range) at the
// video's size, laid out as NV12 (the luma plane, then Cb and Cr interleaved), the encoder's
// own layout, so that it takes each frame with a plain copy.
//
// The picture fills the largest 4:3 area that fits the frame, centred, with black around it
// (none at a 4:3 size). Scaling is nearest-neighbour, each frame pixel taking the picture pixel
// under its centre, so pixels stay sharp; a chroma sample is the mean of the four frame pixels
// it covers, as 4:2:0 sampling defines it.
//
// Both the scaling and the colour conversion are done here rather than by the encoder's own
// scaler: the picture changes far less often than frames are written, so the work is done once
// per change instead of once per frame, and a mode change (720 x 400 text, 320 x 200 graphics)
// is only a different source size, never a different stream.
#pragma once

#include <cstdint>
#include <vector>

#include "host/run/options.hpp"
#include "host/shared/picture/picture_renderer.hpp"

namespace host {

struct YCbCr {
    uint8_t luma = 0;
    uint8_t blue = 0;  // Cb
    uint8_t red = 0;   // Cr
    friend bool operator==(const YCbCr&, const YCbCr&) = default;
};

// BT.709 with 8-bit limited range: black is (16, 128, 128), white (235, 128, 128).
YCbCr to_ycbcr(machine::Rgb colour);

class VideoFrameScaler {
  public:
    // Where the picture lies in the frame.
    struct Area {
        unsigned x = 0;
        unsigned y = 0;
        unsigned width = 0;
        unsigned height = 0;
    };

    // `size` has even sides, as 4:2:0 needs. The frame starts black.
    explicit VideoFrameScaler(VideoSize size);

    // Scales `image` (any size) into the frame's picture area. Only the rows that differ from
    // the image scaled before are scaled again.
    void scale(const RgbaImage& image);

    // The frame: the luma plane, then a plane of Cb, Cr pairs, each row after row.
    const std::vector<uint8_t>& frame() const { return frame_; }
    VideoSize size() const { return size_; }
    Area picture_area() const { return area_; }
    YCbCr at(unsigned x, unsigned y) const;

  private:
    void map_source(unsigned width, unsigned height);

    VideoSize size_;
    Area area_;
    std::vector<uint8_t> frame_;
    // The source size the maps were made for, and for each column and row of the picture area
    // the source column and row under its centre.
    unsigned source_width_ = 0;
    unsigned source_height_ = 0;
    std::vector<unsigned> source_columns_;
    std::vector<unsigned> source_rows_;
    // The source converted, one plane per component.
    std::vector<uint8_t> luma_;
    std::vector<uint8_t> blue_;
    std::vector<uint8_t> red_;
    // Per source row, for each chroma column, the Cb and Cr sums of the two source pixels it
    // covers.
    std::vector<uint16_t> column_sums_;
    // The picture scaled last, and which of its rows the current one changed.
    std::vector<uint8_t> previous_;
    std::vector<uint8_t> changed_rows_;
};

}  // namespace host
