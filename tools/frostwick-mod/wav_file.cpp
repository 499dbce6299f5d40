#include "tools/frostwick-mod/wav_file.hpp"

#include <array>

namespace frostwick_mod {
namespace {

constexpr uint16_t CHANNELS = 2;
constexpr uint16_t BITS_PER_SAMPLE = 8;
constexpr uint32_t HEADER_BYTES = 44;

void put16(std::array<char, HEADER_BYTES>& header, std::size_t at, uint16_t value) {
    header[at] = static_cast<char>(value);
    header[at + 1] = static_cast<char>(value >> 8);
}

void put32(std::array<char, HEADER_BYTES>& header, std::size_t at, uint32_t value) {
    put16(header, at, static_cast<uint16_t>(value));
    put16(header, at + 2, static_cast<uint16_t>(value >> 16));
}

std::array<char, HEADER_BYTES> header_for(uint32_t frames_per_second, uint32_t data_bytes) {
    std::array<char, HEADER_BYTES> header{'R', 'I', 'F', 'F', 0,   0,   0,   0, 'W', 'A', 'V',
                                          'E', 'f', 'm', 't', ' ', 0,   0,   0, 0,   0,   0,
                                          0,   0,   0,   0,   0,   0,   0,   0, 0,   0,   0,
                                          0,   0,   0,   'd', 'a', 't', 'a', 0, 0,   0,   0};
    put32(header, 4, HEADER_BYTES - 8 + data_bytes);
    put32(header, 16, 16);  // the format chunk's size
    put16(header, 20, 1);   // PCM
    put16(header, 22, CHANNELS);
    put32(header, 24, frames_per_second);
    put32(header, 28, frames_per_second * CHANNELS * BITS_PER_SAMPLE / 8);
    put16(header, 32, CHANNELS * BITS_PER_SAMPLE / 8);
    put16(header, 34, BITS_PER_SAMPLE);
    put32(header, 40, data_bytes);
    return header;
}

}  // namespace

WavFile::WavFile(const std::filesystem::path& path, uint32_t frames_per_second)
    : out_(path, std::ios::binary | std::ios::trunc) {
    const auto header = header_for(frames_per_second, 0);
    out_.write(header.data(), header.size());
}

void WavFile::write(const uint8_t* bytes, std::size_t count) {
    out_.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    data_bytes_ += count;
}

bool WavFile::finish() {
    // A RIFF size is 32 bits; the renderer's bound keeps far below it.
    const auto data_bytes = static_cast<uint32_t>(data_bytes_);
    std::array<char, HEADER_BYTES> header = header_for(0, data_bytes);
    out_.seekp(0);
    out_.write(header.data(), 8);  // RIFF and its size
    out_.seekp(40);
    out_.write(header.data() + 40, 4);
    out_.close();
    return !out_.fail() && data_bytes_ <= UINT32_MAX - HEADER_BYTES;
}

}  // namespace frostwick_mod
