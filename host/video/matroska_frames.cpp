/*
 * Builds the bytes that turn raw pictures into a Matroska stream, leaving the pictures themselves
 * to the caller. Small writers append IDs, sizes and values to byte vectors; elements that contain
 * others are assembled children first. The constructor uses them to build the fixed header once
 * and reduces the frame rate to a fraction that frame_time_us later works from. For each picture,
 * frame_prefix turns the frame number into a time and wraps it in a cluster head. The caller must
 * send the header first, then each prefix followed directly by that picture's bytes.
 */
#include "host/video/matroska_frames.hpp"

#include <numeric>
#include <string_view>

namespace host {
namespace {

// Element IDs, written as they stand (their length marker included).
constexpr uint32_t EBML = 0x1A45DFA3;
constexpr uint32_t EBML_VERSION = 0x4286;
constexpr uint32_t EBML_READ_VERSION = 0x42F7;
constexpr uint32_t EBML_MAX_ID_LENGTH = 0x42F2;
constexpr uint32_t EBML_MAX_SIZE_LENGTH = 0x42F3;
constexpr uint32_t DOC_TYPE = 0x4282;
constexpr uint32_t DOC_TYPE_VERSION = 0x4287;
constexpr uint32_t DOC_TYPE_READ_VERSION = 0x4285;
constexpr uint32_t SEGMENT = 0x18538067;
constexpr uint32_t INFO = 0x1549A966;
constexpr uint32_t TIMESTAMP_SCALE = 0x2AD7B1;
constexpr uint32_t MUXING_APP = 0x4D80;
constexpr uint32_t WRITING_APP = 0x5741;
constexpr uint32_t TRACKS = 0x1654AE6B;
constexpr uint32_t TRACK_ENTRY = 0xAE;
constexpr uint32_t TRACK_NUMBER = 0xD7;
constexpr uint32_t TRACK_UID = 0x73C5;
constexpr uint32_t TRACK_TYPE = 0x83;
constexpr uint32_t FLAG_LACING = 0x9C;
constexpr uint32_t CODEC_ID = 0x86;
constexpr uint32_t DEFAULT_DURATION = 0x23E383;
constexpr uint32_t VIDEO = 0xE0;
constexpr uint32_t PIXEL_WIDTH = 0xB0;
constexpr uint32_t PIXEL_HEIGHT = 0xBA;
constexpr uint32_t COLOUR_SPACE = 0x2EB524;
constexpr uint32_t CLUSTER = 0x1F43B675;
constexpr uint32_t TIMESTAMP = 0xE7;
constexpr uint32_t SIMPLE_BLOCK = 0xA3;

constexpr uint64_t NANOSECONDS_PER_MICROSECOND = 1000;
constexpr uint64_t MICROSECONDS_PER_SECOND = 1000000;
constexpr uint8_t VIDEO_TRACK = 1;
constexpr uint8_t KEY_FRAME = 0x80;
// A size of all ones in eight bytes: "unknown", for the segment that ends with the stream.
constexpr uint64_t UNKNOWN_SIZE = (uint64_t{1} << 56) - 1;

using Bytes = std::vector<uint8_t>;

// Leading zero bytes are dropped, so 0xAE goes out as one byte and 0x4286 as two. The ID already
// carries its own length marker, so none is added here.
void put_id(Bytes& out, uint32_t id) {
    int shift = 24;
    while (shift > 0 && (id >> shift) == 0) shift -= 8;
    for (; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(id >> shift));
}

// A size as an EBML variable-length integer, in the fewest bytes that hold it.
void put_size(Bytes& out, uint64_t size) {
    // One byte holds sizes up to 126. 127 would set all seven value bits, which is the reserved
    // "unknown" pattern, so it moves to two bytes and goes out as 0x40 0x7F.
    unsigned length = 1;
    while (length < 8 && size >= (uint64_t{1} << (7 * length)) - 1) ++length;
    // The marker bit sits just above the value bits, and its position tells the reader how many
    // bytes the size takes.
    const uint64_t coded = size | (uint64_t{1} << (7 * length));
    for (int index = static_cast<int>(length) - 1; index >= 0; --index) {
        out.push_back(static_cast<uint8_t>(coded >> (8 * index)));
    }
}

void put_unknown_size(Bytes& out) {
    const uint64_t coded = UNKNOWN_SIZE | (uint64_t{1} << 56);
    for (int index = 7; index >= 0; --index)
        out.push_back(static_cast<uint8_t>(coded >> (8 * index)));
}

// The value is written big-endian in the fewest whole bytes: 1000 becomes a size of 2, then 0x03
// 0xE8. Zero still takes one byte.
void put_unsigned(Bytes& out, uint32_t id, uint64_t value) {
    unsigned length = 1;
    while (length < 8 && (value >> (8 * length)) != 0) ++length;
    put_id(out, id);
    put_size(out, length);
    for (int index = static_cast<int>(length) - 1; index >= 0; --index) {
        out.push_back(static_cast<uint8_t>(value >> (8 * index)));
    }
}

void put_text(Bytes& out, uint32_t id, std::string_view text) {
    put_id(out, id);
    put_size(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// The size goes before the contents, so `children` must be complete when this is called.
void put_master(Bytes& out, uint32_t id, const Bytes& children) {
    put_id(out, id);
    put_size(out, children.size());
    out.insert(out.end(), children.begin(), children.end());
}

}  // namespace

// Both the rate's numerator and the start's denominator must be nonzero, since times are divided
// by them. A frame is a full luma plane plus half as many chroma bytes: 4 x 2 pixels take 8 + 4 =
// 12 bytes.
MatroskaFrames::MatroskaFrames(VideoSize size, uint64_t frames_per_second_numerator,
                               uint64_t frames_per_second_denominator, uint64_t start_numerator,
                               uint64_t start_denominator)
    : start_numerator_(start_numerator),
      start_denominator_(start_denominator),
      frame_bytes_(size_t{size.width} * size.height * 3 / 2) {
    // Microseconds per frame as a fraction in lowest terms, so that frame numbers of any run
    // stay far from overflow.
    const uint64_t microseconds = MICROSECONDS_PER_SECOND * frames_per_second_denominator;
    // At 60/1 the common divisor of 1000000 and 60 is 20, leaving 50000/3 microseconds per frame.
    const uint64_t common = std::gcd(microseconds, frames_per_second_numerator);
    numerator_ = microseconds / common;
    denominator_ = frames_per_second_numerator / common;

    Bytes ebml;
    put_unsigned(ebml, EBML_VERSION, 1);
    put_unsigned(ebml, EBML_READ_VERSION, 1);
    put_unsigned(ebml, EBML_MAX_ID_LENGTH, 4);
    put_unsigned(ebml, EBML_MAX_SIZE_LENGTH, 8);
    put_text(ebml, DOC_TYPE, "matroska");
    put_unsigned(ebml, DOC_TYPE_VERSION, 4);
    put_unsigned(ebml, DOC_TYPE_READ_VERSION, 2);
    put_master(header_, EBML, ebml);

    // The segment can't go through put_master, because its length isn't known yet. What follows in
    // the stream, clusters included, lies inside it.
    put_id(header_, SEGMENT);
    put_unknown_size(header_);

    Bytes info;
    // This sets the unit of the cluster times to 1000 nanoseconds, which must agree with the
    // microseconds frame_time_us returns.
    put_unsigned(info, TIMESTAMP_SCALE, NANOSECONDS_PER_MICROSECOND);
    put_text(info, MUXING_APP, "frostwick");
    put_text(info, WRITING_APP, "frostwick");
    put_master(header_, INFO, info);

    Bytes video;
    put_unsigned(video, PIXEL_WIDTH, size.width);
    put_unsigned(video, PIXEL_HEIGHT, size.height);
    put_text(video, COLOUR_SPACE, "NV12");
    Bytes track;
    put_unsigned(track, TRACK_NUMBER, VIDEO_TRACK);
    put_unsigned(track, TRACK_UID, VIDEO_TRACK);
    put_unsigned(track, TRACK_TYPE, 1);  // video
    put_unsigned(track, FLAG_LACING, 0);
    put_text(track, CODEC_ID, "V_UNCOMPRESSED");
    // Adding half the divisor rounds to the nearest nanosecond: 60/1 gives 16666667. Frame times
    // aren't summed from this value, so its rounding error doesn't build up.
    const uint64_t frame_nanoseconds =
        (2 * NANOSECONDS_PER_MICROSECOND * MICROSECONDS_PER_SECOND * frames_per_second_denominator +
         frames_per_second_numerator) /
        (2 * frames_per_second_numerator);
    put_unsigned(track, DEFAULT_DURATION, frame_nanoseconds);
    put_master(track, VIDEO, video);
    Bytes tracks;
    put_master(tracks, TRACK_ENTRY, track);
    put_master(header_, TRACKS, tracks);
}

uint64_t MatroskaFrames::frame_time_us(uint64_t frame) const {
    // The start and the frames since, over one denominator, rounded once.
    using Wide = unsigned __int128;
    const Wide denominator = Wide{denominator_} * start_denominator_;
    // The products are taken in 128 bits because three 64-bit factors can outgrow 64. At 60/1 from
    // zero, frame 1 is 50000/3, rounded to 16667, and frame 3 is exactly 50000.
    const Wide time = Wide{frame} * numerator_ * start_denominator_ +
                      Wide{start_numerator_} * MICROSECONDS_PER_SECOND * denominator_;
    return static_cast<uint64_t>((2 * time + denominator) / (2 * denominator));
}

const std::vector<uint8_t>& MatroskaFrames::frame_prefix(uint64_t frame) {
    // The block: track number, a time of 0 relative to its cluster, the key frame flag.
    constexpr size_t BLOCK_HEADER_BYTES = 4;
    Bytes timestamp;
    put_unsigned(timestamp, TIMESTAMP, frame_time_us(frame));
    Bytes block_head;
    put_id(block_head, SIMPLE_BLOCK);
    // The size counts the picture that the caller sends afterwards. Sending any other number of
    // bytes than frame_bytes_ would make the reader look for the next cluster in the wrong place.
    put_size(block_head, BLOCK_HEADER_BYTES + frame_bytes_);
    // The track number is itself a variable-length integer, so its one-byte form carries the 0x80
    // marker: track 1 is 0x81.
    block_head.push_back(0x80 | VIDEO_TRACK);
    block_head.push_back(0);
    block_head.push_back(0);
    block_head.push_back(KEY_FRAME);

    prefix_.clear();
    put_id(prefix_, CLUSTER);
    // The cluster's size likewise covers the picture still to come, besides the two pieces built
    // above.
    put_size(prefix_, timestamp.size() + block_head.size() + frame_bytes_);
    prefix_.insert(prefix_.end(), timestamp.begin(), timestamp.end());
    prefix_.insert(prefix_.end(), block_head.begin(), block_head.end());
    return prefix_;
}

}  // namespace host
