// The sound file render writes, in the format the output's name chose: a WAV file, bare
// frames, or a file ffmpeg encodes from 16-bit frames. Every one goes through the safe output
// file: nothing is left under the name unless the whole render reached it.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/output/output_file.hpp"
#include "tools/frostwick-mod/encoder_process.hpp"
#include "tools/frostwick-mod/options.hpp"
#include "tools/frostwick-mod/wav_file.hpp"

namespace frostwick_mod {

class SoundFile {
  public:
    // What an encoded format needs and cannot find, in one line for the user; nothing when
    // the format can be written.
    static std::optional<std::string> missing_for(OutputFormat format);

    // Opens the output: unsigned 8-bit or signed 16-bit stereo frames at `rate`. The failure
    // in a few words, if any.
    std::optional<std::string> open(const std::filesystem::path& path, OutputFormat format,
                                    uint32_t rate, uint16_t bits);
    // False once anything failed to reach the file.
    bool write(const void* bytes, std::size_t count);
    // Puts the file in place; the failure, if any, after which nothing new is left.
    std::optional<std::string> finish();
    void abandon();
    void stop_on(const volatile std::sig_atomic_t* flag);

  private:
    bool flush();

    OutputFormat format_ = OutputFormat::wav;
    WavFile wav_;
    frostwick_output::OutputFile out_;
    std::unique_ptr<EncoderProcess> encoder_;
    // Bytes gathered into large writes: a render hands over a tick's frames at a time.
    std::vector<uint8_t> pending_;
};

}  // namespace frostwick_mod
