#include "tools/frostwick-mod/resampled_sound.hpp"

#include <utility>

namespace frostwick_mod {
namespace {

// An unsigned byte as a level of the stream's full scale: 80h is silence.
int32_t level_of(uint8_t byte) {
    return (int32_t{byte} - 0x80) * (machine::AudioStream::LEVEL_FULL_SCALE / 0x80);
}

}  // namespace

ResampledSound::ResampledSound(uint32_t input_rate, Frames frames)
    : input_rate_(input_rate),
      frames_(std::move(frames)),
      stream_(*this, machine::SoundOutput::resampled),
      input_(stream_.add_input()) {}

machine::Tick ResampledSound::tick_of(uint64_t frame) const {
    // Whole seconds first, so the product stays far inside 64 bits for any length.
    return frame / input_rate_ * machine::TICKS_PER_SECOND +
           frame % input_rate_ * machine::TICKS_PER_SECOND / input_rate_;
}

void ResampledSound::add(const uint8_t* bytes, std::size_t count) {
    for (std::size_t at = 0; at + 1 < count; at += 2) {
        ++frames_in_;
        input_.level_until(tick_of(frames_in_), level_of(bytes[at]), level_of(bytes[at + 1]));
    }
    stream_.render_until(tick_of(frames_in_));
}

void ResampledSound::finish() {
    stream_.finish(tick_of(frames_in_));
}

void ResampledSound::audio(const int16_t* frames, std::size_t frame_count, machine::Tick) {
    frames_(frames, frame_count);
}

}  // namespace frostwick_mod
