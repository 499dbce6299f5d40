#include "tools/frostwick-mod/wav_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace frostwick_mod {
namespace {

constexpr uint16_t CHANNELS = 2;
constexpr uint32_t STREAMING_SIZE = 0xFFFFFFFF;
constexpr std::size_t WRITE_BYTES = 1 << 20;
// The room the file is given ahead of its writes, a stretch at a time.
constexpr uint64_t RESERVE_BYTES = 8 << 20;

using Header = std::array<uint8_t, WavFile::HEADER_BYTES>;

// WAV numbers are stored low byte first: 22000, 55F0h, becomes F0 55.
void put16(Header& header, std::size_t at, uint16_t value) {
    header[at] = static_cast<uint8_t>(value);
    header[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(Header& header, std::size_t at, uint32_t value) {
    put16(header, at, static_cast<uint16_t>(value));
    put16(header, at + 2, static_cast<uint16_t>(value >> 16));
}

void put_sizes(Header& header, uint32_t riff_size, uint32_t data_size) {
    put32(header, 4, riff_size);
    put32(header, 40, data_size);
}

// At 48000 Hz and 16 bits this gives 192000 bytes a second and 4 bytes a frame. The sizes at 4 and
// 40 stay zero for put_sizes.
Header header_for(uint32_t frames_per_second, uint16_t bits) {
    Header header{'R', 'I', 'F', 'F', 0, 0, 0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                  ' ', 0,   0,   0,   0, 0, 0,   0,   0,   0,   0,   0,   0,   0,   0,
                  0,   0,   0,   0,   0, 0, 'd', 'a', 't', 'a', 0,   0,   0,   0};
    put32(header, 16, 16);  // the format chunk's size
    put16(header, 20, 1);   // PCM
    put16(header, 22, CHANNELS);
    put32(header, 24, frames_per_second);
    put32(header, 28, frames_per_second * CHANNELS * bits / 8);
    put16(header, 32, static_cast<uint16_t>(CHANNELS * bits / 8));
    put16(header, 34, bits);
    return header;
}

}  // namespace

std::optional<std::string> WavFile::open(const std::filesystem::path& path,
                                         uint32_t frames_per_second, uint16_t bits) {
    data_bytes_ = 0;
    too_long_ = false;
    reserved_ = 0;
    pending_.clear();
    pending_.reserve(WRITE_BYTES + 4096);
    if (auto failure = out_.open(path)) return failure;
    reserving_ = out_.kind() == frostwick_output::OutputFile::Kind::replaced;
    Header header = header_for(frames_per_second, bits);
    // Sizes to patch later where the output can seek, the streaming form where it cannot.
    if (out_.seekable()) {
        put_sizes(header, HEADER_BYTES - 8, 0);
    } else {
        put_sizes(header, STREAMING_SIZE, STREAMING_SIZE);
    }
    if (!out_.write(header.data(), header.size())) {
        const std::string failure = out_.error();
        out_.abandon();
        return failure;
    }
    return std::nullopt;
}

bool WavFile::write(const void* bytes, std::size_t count) {
    if (data_bytes_ + count > MAX_DATA_BYTES) {
        too_long_ = true;
        return false;
    }
    data_bytes_ += count;
    // What would not fit the gathered bytes' room goes after them, so the room never moves.
    if (pending_.size() + count > pending_.capacity() && !flush()) return false;
    const auto* from = static_cast<const uint8_t*>(bytes);
    pending_.insert(pending_.end(), from, from + count);
    if (pending_.size() < WRITE_BYTES) return !out_.failed();
    // The write ends where a stretch of WRITE_BYTES of the file ends, the header counted, so
    // that the writes after the first cover whole blocks of the disk.
    const auto over = static_cast<std::size_t>((HEADER_BYTES + data_bytes_) % WRITE_BYTES);
    const std::size_t whole = pending_.size() - over;
    reserve_for(whole);
    const bool written = out_.write(pending_.data(), whole);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
    return written;
}

void WavFile::reserve_for(std::size_t count) {
#ifdef FALLOC_FL_KEEP_SIZE
    const uint64_t end = out_.bytes_written() + count;
    if (!reserving_ || end <= reserved_) return;
    const uint64_t until = (end + RESERVE_BYTES - 1) / RESERVE_BYTES * RESERVE_BYTES;
    if (fallocate(out_.descriptor(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_),
                  static_cast<off_t>(until - reserved_)) != 0) {
        // Where the file system has no such room (or no space for it) the writes find their
        // own.
        reserving_ = false;
        return;
    }
    reserved_ = until;
#else
    (void)count;
#endif
}

bool WavFile::flush() {
    reserve_for(pending_.size());
    const bool written = out_.write(pending_.data(), pending_.size());
    pending_.clear();
    return written;
}

std::optional<std::string> WavFile::finish() {
    if (too_long_) {
        pending_.clear();
        out_.abandon();
        return "more sound than a WAV file can hold (4 GiB)";
    }
    flush();
    if (out_.seekable() && !out_.failed()) {
        Header header{};
        const auto data = static_cast<uint32_t>(data_bytes_);
        put_sizes(header, HEADER_BYTES - 8 + data, data);
        out_.write_at(4, header.data() + 4, 4);
        out_.write_at(40, header.data() + 40, 4);
    }
    // The room reserved past the end is given back; the file's size is already its own.
    if (reserved_ > 0 && !out_.failed()) {
        const auto size = static_cast<off_t>(out_.bytes_written());
        while (ftruncate(out_.descriptor(), size) != 0 && errno == EINTR) {
        }
    }
    return out_.commit();
}

}  // namespace frostwick_mod
