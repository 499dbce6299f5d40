// Several sinks behind the machine's one: each retrace's offer and each block of sound goes to
// every sink added, in the order they were added. The offer is the same for all, so the frame
// is built at most once, by the first sink that asks for it.
#pragma once

#include <vector>

#include "machine/host_sink.hpp"

namespace host {

class SinkGroup final : public machine::HostSink {
  public:
    void add(machine::HostSink& sink) { sinks_.push_back(&sink); }

    void present(machine::FrameOffer& offer) override {
        for (machine::HostSink* sink : sinks_) sink->present(offer);
    }
    void audio(const int16_t* frames, size_t frame_count, machine::Tick tick) override {
        for (machine::HostSink* sink : sinks_) sink->audio(frames, frame_count, tick);
    }

  private:
    std::vector<machine::HostSink*> sinks_;
};

}  // namespace host
