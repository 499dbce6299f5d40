// A WAV file of 8-bit unsigned stereo frames, written as they come; the header's sizes are
// filled in when the file is finished.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace frostwick_mod {

class WavFile {
  public:
    WavFile(const std::filesystem::path& path, uint32_t frames_per_second);
    bool is_open() const { return out_.is_open() && out_.good(); }
    void write(const uint8_t* bytes, std::size_t count);
    // Fills in the sizes and closes the file; false when anything failed to reach it.
    bool finish();

  private:
    std::ofstream out_;
    uint64_t data_bytes_ = 0;
};

}  // namespace frostwick_mod
