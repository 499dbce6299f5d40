#include "host/sound/wav_writer.hpp"

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

namespace host {

namespace {

constexpr uint32_t FRAME_BYTES = WavWriter::CHANNELS * (WavWriter::BITS / 8);
// The RIFF sizes are 32 bits: a little over six hours of sound.
constexpr uint64_t MAX_DATA_BYTES =
    std::numeric_limits<uint32_t>::max() - (WavWriter::HEADER_BYTES - 8);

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
    return seconds * WavWriter::RATE_HZ +
           (rest * WavWriter::RATE_HZ + machine::TICKS_PER_SECOND - 1) / machine::TICKS_PER_SECOND;
}

}  // namespace

std::unique_ptr<WavWriter> WavWriter::create(const std::filesystem::path& file,
                                             std::string& problem) {
    std::FILE* handle = std::fopen(file.c_str(), "wb");
    if (handle == nullptr) {
        problem = "cannot write " + file.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<WavWriter> writer(new WavWriter(handle, file));
    if (!writer->write_header() || std::fflush(handle) != 0) {
        problem = writer->problem_.empty()
                      ? "cannot write " + file.string() + ": " + std::strerror(errno)
                      : writer->problem_;
        return nullptr;
    }
    return writer;
}

WavWriter::WavWriter(std::FILE* file, std::filesystem::path path)
    : file_(file), path_(std::move(path)) {}

WavWriter::~WavWriter() {
    std::string ignored;
    finish(ignored);
}

void WavWriter::fail(int error) {
    if (failed_) return;
    failed_ = true;
    problem_ = "cannot write " + path_.string() + ": " + std::strerror(error);
    if (on_failure_) on_failure_(problem_);
}

bool WavWriter::write_bytes(const void* bytes, size_t size) {
    if (failed_) return false;
    if (std::fwrite(bytes, 1, size, file_) != size) {
        fail(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool WavWriter::write_header() {
    const uint64_t data_bytes = frames_written_ * FRAME_BYTES;
    uint8_t header[HEADER_BYTES];
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, static_cast<uint32_t>(HEADER_BYTES - 8 + data_bytes));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);  // the PCM format block
    put16(header + 20, 1);   // PCM
    put16(header + 22, CHANNELS);
    put32(header + 24, RATE_HZ);
    put32(header + 28, RATE_HZ * FRAME_BYTES);
    put16(header + 32, static_cast<uint16_t>(FRAME_BYTES));
    put16(header + 34, BITS);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, static_cast<uint32_t>(data_bytes));
    if (failed_) return false;
    errno = 0;
    if (std::fseek(file_, 0, SEEK_SET) != 0 || !write_bytes(header, sizeof header) ||
        std::fseek(file_, 0, SEEK_END) != 0) {
        fail(errno != 0 ? errno : EIO);
        return false;
    }
    frames_at_last_header_ = frames_written_;
    return true;
}

void WavWriter::audio(const int16_t* frames, size_t frame_count, machine::Tick tick) {
    if (failed_ || file_ == nullptr || frame_count == 0) return;
    const uint64_t first = frame_at(tick);
    const uint64_t gap = first > frames_written_ ? first - frames_written_ : 0;
    if ((frames_written_ + gap + frame_count) * FRAME_BYTES > MAX_DATA_BYTES) {
        fail(EFBIG);
        return;
    }
    if constexpr (std::endian::native == std::endian::little) {
        // The frames are already the file's bytes.
        if (gap == 0) {
            errno = 0;
            if (!write_bytes(frames, frame_count * FRAME_BYTES)) return;
            frames_written_ += frame_count;
            if (frames_written_ - frames_at_last_header_ >= RATE_HZ) write_header();
            return;
        }
    }
    bytes_.assign(static_cast<size_t>(gap) * FRAME_BYTES, 0);
    const size_t start = bytes_.size();
    bytes_.resize(start + frame_count * FRAME_BYTES);
    // WAV samples are little-endian whatever the host's order.
    for (size_t i = 0; i < frame_count * CHANNELS; ++i) {
        put16(bytes_.data() + start + 2 * i, static_cast<uint16_t>(frames[i]));
    }
    errno = 0;
    if (!write_bytes(bytes_.data(), bytes_.size())) return;
    frames_written_ += gap + frame_count;
    if (frames_written_ - frames_at_last_header_ >= RATE_HZ) write_header();
}

bool WavWriter::finish(std::string& problem) {
    if (file_ != nullptr) {
        write_header();
        if (std::fclose(file_) != 0) fail(errno);
        file_ = nullptr;
    }
    if (failed_) problem = problem_;
    return !failed_;
}

}  // namespace host
