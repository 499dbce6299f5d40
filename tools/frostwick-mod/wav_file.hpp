// A WAV file of unsigned 8-bit or signed 16-bit stereo frames, written as they come through
// the safe output file. The header's sizes are patched in at the end where the output can
// seek; a stream that cannot (a pipe) keeps the streaming convention, both sizes 0xFFFFFFFF,
// which readers take as "to the end of the stream".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/output/output_file.hpp"

namespace frostwick_mod {

class WavFile {
  public:
    static constexpr uint32_t HEADER_BYTES = 44;
    // The most sound data one file can hold: its sizes are 32-bit.
    static constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - HEADER_BYTES;

    // Opens the output and writes the header; the failure in a few words, if any.
    std::optional<std::string> open(const std::filesystem::path& path, uint32_t frames_per_second,
                                    uint16_t bits);
    // False once anything failed to reach the file (or the data would pass MAX_DATA_BYTES).
    bool write(const void* bytes, std::size_t count);
    // Patches the sizes where it can and puts the file in place; the failure, if any. A
    // failure leaves nothing under the file's name that was not there before.
    std::optional<std::string> finish();
    void stop_on(const volatile std::sig_atomic_t* flag) { out_.stop_on(flag); }
    void abandon() {
        pending_.clear();
        out_.abandon();
    }

  private:
    // Gives a file of our own room on the disk ahead of the next `count` bytes, a stretch at a
    // time: the file system then finds its blocks once a stretch, not once a page.
    void reserve_for(std::size_t count);
    bool flush();

    frostwick_output::OutputFile out_;
    // Bytes gathered into large writes: a render hands over 880 bytes a tick.
    std::vector<uint8_t> pending_;
    uint64_t data_bytes_ = 0;
    uint64_t reserved_ = 0;  // bytes of the file with room on the disk
    bool reserving_ = false;
    bool too_long_ = false;
};

}  // namespace frostwick_mod
