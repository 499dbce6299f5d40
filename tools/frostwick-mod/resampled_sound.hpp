// The mixer's frames (unsigned 8-bit stereo at the mixing rate) through the demo's own
// resampler, the machine's audio stream: each frame held as a level for its stretch of
// virtual time, and the stream's 48000 Hz signed 16-bit stereo frames handed on as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "machine/audio_stream.hpp"

namespace frostwick_mod {

class ResampledSound final : private machine::HostSink {
  public:
    static constexpr uint32_t OUTPUT_RATE_HZ = machine::AudioStream::OUTPUT_RATE_HZ;
    using Frames = std::function<void(const int16_t* frames, std::size_t frame_count)>;

    ResampledSound(uint32_t input_rate, Frames frames);
    // `count` bytes of left, right unsigned 8-bit frames.
    void add(const uint8_t* bytes, std::size_t count);
    // Ends the sound where the last frame added ends, flushing the resampler.
    void finish();

  private:
    void audio(const int16_t* frames, std::size_t frame_count, machine::Tick tick) override;
    machine::Tick tick_of(uint64_t frame) const;

    uint32_t input_rate_;
    Frames frames_;
    machine::AudioStream stream_;
    machine::AudioStream::Input& input_;
    uint64_t frames_in_ = 0;
};

}  // namespace frostwick_mod
