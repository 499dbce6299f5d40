/*
 * Turns blocks of 16-bit stereo samples into a WAV stream, placing them by tick and collecting the
 * bytes in memory before larger writes. create opens the output and writes a first header, audio
 * appends samples, and finish drains the buffer, rewrites the header where possible and commits.
 * The frame count ties these together: it locates the next block, sizes the header and limits the
 * length. The first failure is latched, and later audio calls then do nothing.
 */
#include "host/sound/wav_writer.hpp"

#include <bit>
#include <cstring>
#include <limits>

namespace host {

namespace {

// 2 channels of 2 bytes give 4 bytes a frame.
constexpr uint32_t FRAME_BYTES = WavWriter::CHANNELS * (WavWriter::BITS / 8);
// The RIFF sizes are 32 bits: a little over six hours of sound.
constexpr uint64_t MAX_DATA_BYTES =
    std::numeric_limits<uint32_t>::max() - (WavWriter::HEADER_BYTES - 8);

// Shifts fix the byte order whatever the host's: 48000 (0xBB80) is stored as 80 BB.
void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    put16(at, static_cast<uint16_t>(value));
    put16(at + 2, static_cast<uint16_t>(value >> 16));
}

// The first output frame at or after `tick`, on the 48000 Hz time line from tick 0.
uint64_t frame_at(machine::Tick tick) {
    const uint64_t seconds = tick / machine::TICKS_PER_SECOND;
    const uint64_t rest = tick % machine::TICKS_PER_SECOND;
    // Whole seconds are converted apart from the rest, which keeps the product small on long runs.
    // Adding TICKS_PER_SECOND - 1 rounds up, yet a rest of 0 still gives 0, so exactly two seconds
    // is frame 96000.
    return seconds * WavWriter::RATE_HZ +
           (rest * WavWriter::RATE_HZ + machine::TICKS_PER_SECOND - 1) / machine::TICKS_PER_SECOND;
}

// Sound is written in blocks of about a third of a second.
constexpr size_t WRITE_BYTES = size_t{1} << 16;

}  // namespace

std::unique_ptr<WavWriter> WavWriter::create(const std::filesystem::path& file,
                                             std::string& problem) {
    std::unique_ptr<WavWriter> writer(new WavWriter(file));
    if (const auto failure = writer->file_.open(file)) {
        problem = "cannot write " + file.string() + ": " + *failure;
        return nullptr;
    }
    // No frames are counted yet, so a seekable output starts with a RIFF size of 36 and a data
    // size of 0. No handler can be set this early, hence the failure travels through problem_.
    if (!writer->write_header()) {
        problem = writer->problem_;
        return nullptr;
    }
    return writer;
}

WavWriter::WavWriter(std::filesystem::path path) : path_(std::move(path)) {}

WavWriter::~WavWriter() {
    file_.abandon();
}

// Only the first reason is kept, so a caller may report again after a nested call has already
// failed.
void WavWriter::fail(const std::string& reason) {
    if (failed_) return;
    failed_ = true;
    problem_ = "cannot write " + path_.string() + ": " + reason;
    if (on_failure_) on_failure_(problem_);
}

bool WavWriter::flush() {
    if (failed_) return false;
    if (!bytes_.empty() && !file_.write(bytes_.data(), bytes_.size())) {
        fail(file_.error());
        return false;
    }
    bytes_.clear();
    return true;
}

bool WavWriter::write_header() {
    // Sizes a reader can trust, or on an output that cannot be rewritten the streaming form's.
    const bool known = file_.seekable();
    const uint64_t data_bytes = frames_written_ * FRAME_BYTES;
    const uint32_t riff_size =
        known ? static_cast<uint32_t>(HEADER_BYTES - 8 + data_bytes) : UINT32_MAX;
    const uint32_t data_size = known ? static_cast<uint32_t>(data_bytes) : UINT32_MAX;
    uint8_t header[HEADER_BYTES];
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, riff_size);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);  // the PCM format block
    put16(header + 20, 1);   // PCM
    put16(header + 22, CHANNELS);
    put32(header + 24, RATE_HZ);
    put32(header + 28, RATE_HZ * FRAME_BYTES);
    put16(header + 32, static_cast<uint16_t>(FRAME_BYTES));
    put16(header + 34, BITS);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, data_size);
    if (failed_) return false;
    frames_at_last_header_ = frames_written_;
    if (file_.bytes_written() == 0) {
        // The first header is simply the start of the stream, so it needs no seeking. Later ones
        // overwrite offset 0, after a flush, because the sizes also count frames still in bytes_.
        if (!file_.write(header, sizeof header)) fail(file_.error());
    } else if (known && (!flush() || !file_.write_at(0, header, sizeof header))) {
        fail(file_.error());
    }
    return !failed_;
}

void WavWriter::audio(const int16_t* frames, size_t frame_count, machine::Tick tick) {
    if (failed_ || finished_ || frame_count == 0) return;
    const uint64_t first = frame_at(tick);
    // With 48000 frames written and a block starting at frame 48100, the gap is 100 frames, or 400
    // zero bytes. A block that starts earlier than the end is appended whole, without a gap.
    const uint64_t gap = first > frames_written_ ? first - frames_written_ : 0;
    // Tested before the buffer grows, so a huge gap is refused rather than allocated.
    if ((frames_written_ + gap + frame_count) * FRAME_BYTES > MAX_DATA_BYTES) {
        fail("more sound than a WAV file can hold (about six hours)");
        return;
    }
    size_t start = bytes_.size();
    bytes_.resize(start + static_cast<size_t>(gap) * FRAME_BYTES, 0);
    start = bytes_.size();
    bytes_.resize(start + frame_count * FRAME_BYTES);
    // WAV samples are little-endian whatever the host's order; on a little-endian host the
    // frames are already the file's bytes.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes_.data() + start, frames, frame_count * FRAME_BYTES);
    } else {
        for (size_t i = 0; i < frame_count * CHANNELS; ++i) {
            put16(bytes_.data() + start + 2 * i, static_cast<uint16_t>(frames[i]));
        }
    }
    frames_written_ += gap + frame_count;
    // Large writes; in place, the sizes follow every second.
    if (bytes_.size() >= WRITE_BYTES && !flush()) return;
    if (file_.kind() == frostwick_output::OutputFile::Kind::direct &&
        frames_written_ - frames_at_last_header_ >= RATE_HZ) {
        write_header();
    }
}

bool WavWriter::finish(std::string& problem) {
    if (!finished_) {
        // Set first, so a repeated call skips the work and returns the same result.
        finished_ = true;
        if (flush() && write_header()) {
            if (const auto failure = file_.commit()) fail(*failure);
        }
        file_.abandon();
    }
    if (failed_) problem = problem_;
    return !failed_;
}

}  // namespace host
