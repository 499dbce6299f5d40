// The virtual PC's own sound (the machine's 48000 Hz frames) from the moment the player was
// started on, handed to a callback: what --through renders and plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "machine/audio_stream.hpp"
#include "machine/host_sink.hpp"
#include "machine/scheduler.hpp"

namespace frostwick_mod {

class DeviceSound final : public machine::HostSink {
  public:
    explicit DeviceSound(std::function<void(const int16_t*, std::size_t)> frames)
        : frames_(std::move(frames)) {}
    machine::Tick started_at = UINT64_MAX;

  private:
    void audio(const int16_t* frames, std::size_t count, machine::Tick) override {
        // Frame n stands for n / 48000 s; the first kept is the first at or after the start.
        const uint64_t first = started_at == UINT64_MAX
                                   ? UINT64_MAX
                                   : (started_at * machine::AudioStream::OUTPUT_RATE_HZ +
                                      machine::TICKS_PER_SECOND - 1) /
                                         machine::TICKS_PER_SECOND;
        const uint64_t end = seen_ + count;
        if (end > first) {
            const uint64_t skip = first > seen_ ? first - seen_ : 0;
            frames_(frames + 2 * skip, static_cast<std::size_t>(count - skip));
        }
        seen_ = end;
    }

    std::function<void(const int16_t*, std::size_t)> frames_;
    uint64_t seen_ = 0;
};

}  // namespace frostwick_mod
