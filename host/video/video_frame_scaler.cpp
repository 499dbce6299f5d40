#include "host/video/video_frame_scaler.hpp"

#include <cstring>

namespace host {
namespace {

// BT.709's luma weights, and the limited range: luma 16 to 235, chroma 16 to 240 around 128.
constexpr double RED_WEIGHT = 0.2126;
constexpr double BLUE_WEIGHT = 0.0722;
constexpr double LUMA_SPAN = 219.0 / 255.0;
constexpr double CHROMA_SPAN = 224.0 / 255.0;
constexpr int FRACTION_BITS = 16;
constexpr int32_t ONE = 1 << FRACTION_BITS;
constexpr uint8_t BLACK_LUMA = 16;
constexpr uint8_t NEUTRAL_CHROMA = 128;

constexpr int32_t fixed(double value) {
    return static_cast<int32_t>(value * ONE + (value < 0 ? -0.5 : 0.5));
}

// Each row's middle weight is what is left of the row's sum, so white comes out at exactly 235
// and every grey at exactly neutral chroma.
constexpr int32_t LUMA_RED = fixed(LUMA_SPAN * RED_WEIGHT);
constexpr int32_t LUMA_BLUE = fixed(LUMA_SPAN * BLUE_WEIGHT);
constexpr int32_t LUMA_GREEN = fixed(LUMA_SPAN) - LUMA_RED - LUMA_BLUE;
constexpr int32_t BLUE_RED = fixed(-CHROMA_SPAN * 0.5 * RED_WEIGHT / (1 - BLUE_WEIGHT));
constexpr int32_t BLUE_BLUE = fixed(CHROMA_SPAN * 0.5);
constexpr int32_t BLUE_GREEN = -BLUE_RED - BLUE_BLUE;
constexpr int32_t RED_RED = fixed(CHROMA_SPAN * 0.5);
constexpr int32_t RED_BLUE = fixed(-CHROMA_SPAN * 0.5 * BLUE_WEIGHT / (1 - RED_WEIGHT));
constexpr int32_t RED_GREEN = -RED_RED - RED_BLUE;

uint8_t component(int32_t offset, int32_t red_weight, int32_t green_weight, int32_t blue_weight,
                  machine::Rgb colour) {
    const int32_t sum = red_weight * colour.red + green_weight * colour.green +
                        blue_weight * colour.blue + offset * ONE + ONE / 2;
    return static_cast<uint8_t>(sum >> FRACTION_BITS);
}

// The largest 4:3 area with even sides inside `size`, centred on even coordinates.
VideoFrameScaler::Area picture_area_of(VideoSize size) {
    unsigned width = size.width;
    unsigned height = size.height;
    if (uint64_t{width} * 3 > uint64_t{height} * 4) {
        width = height * 4 / 3;
    } else {
        height = width * 3 / 4;
    }
    width &= ~1u;
    height &= ~1u;
    return {((size.width - width) / 2) & ~1u, ((size.height - height) / 2) & ~1u, width, height};
}

// The source index under the centre of each of `count` destination pixels.
std::vector<unsigned> nearest(unsigned count, unsigned source_count) {
    std::vector<unsigned> map(count);
    for (unsigned index = 0; index < count; ++index) {
        map[index] = static_cast<unsigned>((uint64_t{2} * index + 1) * source_count / (2 * count));
    }
    return map;
}

}  // namespace

YCbCr to_ycbcr(machine::Rgb colour) {
    return {component(BLACK_LUMA, LUMA_RED, LUMA_GREEN, LUMA_BLUE, colour),
            component(NEUTRAL_CHROMA, BLUE_RED, BLUE_GREEN, BLUE_BLUE, colour),
            component(NEUTRAL_CHROMA, RED_RED, RED_GREEN, RED_BLUE, colour)};
}

VideoFrameScaler::VideoFrameScaler(VideoSize size) : size_(size), area_(picture_area_of(size)) {
    const size_t luma_bytes = size_t{size.width} * size.height;
    frame_.assign(luma_bytes + luma_bytes / 2, NEUTRAL_CHROMA);
    std::memset(frame_.data(), BLACK_LUMA, luma_bytes);
}

void VideoFrameScaler::map_source(unsigned width, unsigned height) {
    source_width_ = width;
    source_height_ = height;
    source_columns_ = nearest(area_.width, width);
    source_rows_ = nearest(area_.height, height);
}

void VideoFrameScaler::scale(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0) return;
    const size_t row_bytes = size_t{image.width} * 4;
    const bool new_size = image.width != source_width_ || image.height != source_height_;
    if (new_size) {
        map_source(image.width, image.height);
        const size_t source_pixels = size_t{image.width} * image.height;
        luma_.resize(source_pixels);
        blue_.resize(source_pixels);
        red_.resize(source_pixels);
        column_sums_.resize(size_t{image.height} * area_.width);
        previous_.assign(image.bytes.size(), 0);
    }
    // Only the rows that differ from the picture scaled before are done again: the rest of the
    // frame still shows them.
    changed_rows_.assign(image.height, 0);
    bool any_changed = false;
    for (unsigned y = 0; y < image.height; ++y) {
        const uint8_t* row = &image.bytes[y * row_bytes];
        uint8_t* kept = &previous_[y * row_bytes];
        if (new_size || std::memcmp(row, kept, row_bytes) != 0) {
            std::memcpy(kept, row, row_bytes);
            changed_rows_[y] = 1;
            any_changed = true;
        }
    }
    if (!any_changed) return;

    // A picture has few colours, often in long runs: convert each run once.
    for (unsigned y = 0; y < image.height; ++y) {
        if (!changed_rows_[y]) continue;
        machine::Rgb last{};
        YCbCr converted = to_ycbcr(last);
        const size_t first = size_t{y} * image.width;
        for (size_t index = first; index < first + image.width; ++index) {
            const uint8_t* pixel = &image.bytes[index * 4];
            const machine::Rgb colour{pixel[0], pixel[1], pixel[2]};
            if (!(colour == last)) {
                last = colour;
                converted = to_ycbcr(colour);
            }
            luma_[index] = converted.luma;
            blue_[index] = converted.blue;
            red_[index] = converted.red;
        }
    }

    // Luma: a frame row repeats the one above whenever both show the same source row. A whole
    // number of frame columns per source column (320 into 1280) is a plain repeat of each value.
    const unsigned stride = size_.width;
    const unsigned repeat = area_.width % image.width == 0 ? area_.width / image.width : 0;
    uint8_t* luma_plane = frame_.data();
    for (unsigned y = 0; y < area_.height; ++y) {
        if (!changed_rows_[source_rows_[y]]) continue;
        uint8_t* row = luma_plane + size_t{area_.y + y} * stride + area_.x;
        if (y > 0 && source_rows_[y] == source_rows_[y - 1]) {
            std::memcpy(row, row - stride, area_.width);
            continue;
        }
        const uint8_t* source = &luma_[size_t{source_rows_[y]} * image.width];
        if (repeat == 4) {
            for (unsigned x = 0; x < image.width; ++x) {
                const uint32_t four = source[x] * 0x01010101u;
                std::memcpy(row + 4 * x, &four, 4);
            }
        } else if (repeat > 0) {
            for (unsigned x = 0; x < image.width; ++x) {
                std::memset(row + size_t{x} * repeat, source[x], repeat);
            }
        } else {
            for (unsigned x = 0; x < area_.width; ++x) row[x] = source[source_columns_[x]];
        }
    }

    // Chroma, Cb and Cr side by side: each pair covers two frame columns and two frame rows.
    // The two columns' sums are taken once per source row; a chroma row then adds the sums of
    // its two source rows.
    const unsigned chroma_values = area_.width;  // a Cb and a Cr for every two columns
    for (unsigned y = 0; y < image.height; ++y) {
        if (!changed_rows_[y]) continue;
        const uint8_t* blue = &blue_[size_t{y} * image.width];
        const uint8_t* red = &red_[size_t{y} * image.width];
        uint16_t* sums = &column_sums_[size_t{y} * chroma_values];
        for (unsigned x = 0; x < area_.width / 2; ++x) {
            const unsigned left = source_columns_[2 * x];
            const unsigned right = source_columns_[2 * x + 1];
            sums[2 * x] = static_cast<uint16_t>(blue[left] + blue[right]);
            sums[2 * x + 1] = static_cast<uint16_t>(red[left] + red[right]);
        }
    }
    uint8_t* chroma_plane = luma_plane + size_t{stride} * size_.height;
    for (unsigned y = 0; y < area_.height / 2; ++y) {
        const unsigned top = source_rows_[2 * y];
        const unsigned bottom = source_rows_[2 * y + 1];
        if (!changed_rows_[top] && !changed_rows_[bottom]) continue;
        uint8_t* row = chroma_plane + size_t{area_.y / 2 + y} * stride + area_.x;
        if (y > 0 && top == source_rows_[2 * y - 2] && bottom == source_rows_[2 * y - 1]) {
            std::memcpy(row, row - stride, chroma_values);
            continue;
        }
        const uint16_t* top_sums = &column_sums_[size_t{top} * chroma_values];
        const uint16_t* bottom_sums = &column_sums_[size_t{bottom} * chroma_values];
        for (unsigned x = 0; x < chroma_values; ++x) {
            row[x] = static_cast<uint8_t>((top_sums[x] + bottom_sums[x] + 2) >> 2);
        }
    }
}

YCbCr VideoFrameScaler::at(unsigned x, unsigned y) const {
    const size_t luma_bytes = size_t{size_.width} * size_.height;
    const size_t chroma_index = luma_bytes + size_t{y / 2} * size_.width + (x & ~1u);
    return {frame_[size_t{y} * size_.width + x], frame_[chroma_index], frame_[chroma_index + 1]};
}

}  // namespace host
