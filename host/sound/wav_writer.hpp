// --wav: the machine's sound output, exactly as the machine produced it, in a WAV file of
// 48000 Hz 16-bit stereo. Frame n of the file is the sound at n / 48000 s of virtual time, the
// time line the pictures' ticks are on; a gap before a block (none in a normal run) is filled
// with silence so the two stay in step.
//
// The file is written as every output is (host/output): a new or regular file through a
// temporary that appears under its name only when finished, a device, FIFO or "-" in place. In
// place, the header's sizes are brought up to date every second of sound and at the end when
// the output can seek, so a run cut short still leaves a valid WAV up to its last full second;
// when it cannot (a pipe), the header carries the streaming form's sizes, 0xFFFFFFFF, that
// readers take as "until the end". A failed write is reported once through the failure
// handler and nothing more is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/output/output_file.hpp"
#include "machine/host_sink.hpp"

namespace host {

class WavWriter final : public machine::HostSink {
  public:
    static constexpr uint32_t RATE_HZ = 48000;
    static constexpr uint16_t CHANNELS = 2;
    static constexpr uint16_t BITS = 16;
    static constexpr uint32_t HEADER_BYTES = 44;

    // Opens the output with its header, or returns nothing and says why in `problem`.
    static std::unique_ptr<WavWriter> create(const std::filesystem::path& file,
                                             std::string& problem);
    ~WavWriter() override;  // unfinished, nothing is left under the name
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Called once, with a one-line message, when a write fails.
    void on_failure(std::function<void(const std::string&)> handler) {
        on_failure_ = std::move(handler);
    }
    void audio(const int16_t* frames, size_t frame_count, machine::Tick tick) override;
    // Writes the final sizes and puts the file in place; false (and the message) if anything
    // failed, and then nothing is left under the name.
    bool finish(std::string& problem);
    bool failed() const { return failed_; }
    uint64_t frames_written() const { return frames_written_; }

  private:
    explicit WavWriter(std::filesystem::path path);
    bool flush();
    bool write_header();
    void fail(const std::string& reason);

    frostwick_output::OutputFile file_;
    std::filesystem::path path_;
    bool finished_ = false;
    std::function<void(const std::string&)> on_failure_;
    std::vector<uint8_t> bytes_;  // converted, not yet written
    uint64_t frames_written_ = 0;
    uint64_t frames_at_last_header_ = 0;
    bool failed_ = false;
    std::string problem_;
};

}  // namespace host
