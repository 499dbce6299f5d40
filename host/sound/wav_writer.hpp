// --wav: the machine's sound output, exactly as the machine produced it, in a WAV file of
// 48000 Hz 16-bit stereo. Frame n of the file is the sound at n / 48000 s of virtual time, the
// time line the pictures' ticks are on; a gap before a block (none in a normal run) is filled
// with silence so the two stay in step.
//
// The header's sizes are brought up to date every second of sound and when the writer
// finishes, so a run that ends early, or is cut short, still leaves a file that reads as a
// valid WAV up to its last full second. A failed write is reported once through the failure
// handler and nothing more is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/host_sink.hpp"

namespace host {

class WavWriter final : public machine::HostSink {
  public:
    static constexpr uint32_t RATE_HZ = 48000;
    static constexpr uint16_t CHANNELS = 2;
    static constexpr uint16_t BITS = 16;
    static constexpr uint32_t HEADER_BYTES = 44;

    // Creates the file with its header, or returns nothing and says why in `problem`.
    static std::unique_ptr<WavWriter> create(const std::filesystem::path& file,
                                             std::string& problem);
    ~WavWriter() override;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Called once, with a one-line message, when a write fails.
    void on_failure(std::function<void(const std::string&)> handler) {
        on_failure_ = std::move(handler);
    }
    void audio(const int16_t* frames, size_t frame_count, machine::Tick tick) override;
    // Writes the final sizes and closes the file; false (and the message) if anything failed.
    bool finish(std::string& problem);
    bool failed() const { return failed_; }
    uint64_t frames_written() const { return frames_written_; }

  private:
    WavWriter(std::FILE* file, std::filesystem::path path);
    bool write_bytes(const void* bytes, size_t size);
    bool write_header();
    void fail(int error);

    std::FILE* file_;
    std::filesystem::path path_;
    std::function<void(const std::string&)> on_failure_;
    std::vector<uint8_t> bytes_;
    uint64_t frames_written_ = 0;
    uint64_t frames_at_last_header_ = 0;
    bool failed_ = false;
    std::string problem_;
};

}  // namespace host
