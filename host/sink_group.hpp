// Several sinks behind the machine's one: each picture and each block of sound goes to every
// sink added, in the order they were added.
#pragma once

#include <vector>

#include "machine/host_sink.hpp"

namespace host {

class SinkGroup final : public machine::HostSink {
  public:
    void add(machine::HostSink& sink) { sinks_.push_back(&sink); }

    void present(const machine::Picture& picture) override {
        for (machine::HostSink* sink : sinks_) sink->present(picture);
    }
    void audio(const int16_t* frames, size_t frame_count, machine::Tick tick) override {
        for (machine::HostSink* sink : sinks_) sink->audio(frames, frame_count, tick);
    }

  private:
    std::vector<machine::HostSink*> sinks_;
};

}  // namespace host
