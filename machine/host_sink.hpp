// What the machine offers the world outside it: a frame at every vertical retrace and the sound
// it made. Every method does nothing by default, so a test needs no host at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "machine/frame.hpp"
#include "machine/scheduler.hpp"

namespace machine {

// A retrace's frame, offered to the sinks: it is built the first time a sink asks for it, and
// every sink after that gets the same one, so a retrace nobody looks at costs nothing.
class FrameOffer {
  public:
    using Build = std::function<FramePtr()>;
    FrameOffer(Tick tick, uint64_t frame_number, Build build)
        : tick_(tick), frame_number_(frame_number), build_(std::move(build)) {}
    // A frame already built (a host passing on one it kept).
    explicit FrameOffer(FramePtr frame)
        : tick_(frame->tick), frame_number_(frame->frame_number), frame_(std::move(frame)) {}

    Tick tick() const { return tick_; }
    uint64_t frame_number() const { return frame_number_; }
    const FramePtr& frame() {
        if (!frame_) frame_ = build_();
        return frame_;
    }

  private:
    Tick tick_;
    uint64_t frame_number_;
    Build build_;
    FramePtr frame_;
};

// When the retraces come, for a host that lays the frames on a time line of its own (a video,
// a screenshot due between two retraces): frame k's retrace is at dots_to_first_retrace +
// k x dots_per_frame dots of a clock of dots_per_second, from the start of the run.
struct FrameTiming {
    uint32_t dots_per_second = 0;
    uint32_t dots_per_frame = 0;
    uint32_t dots_to_first_retrace = 0;
    // A frame's length in ticks, rounded up.
    Tick whole_ticks_per_frame() const {
        return uint64_t{TICKS_PER_SECOND} * dots_per_frame / dots_per_second + 1;
    }
};
// The machine's own: a VGA frame of 70.086 a second.
FrameTiming frame_timing();

class HostSink {
  public:
    virtual ~HostSink() = default;
    // Called at the start of every vertical retrace (about 70 times a second of virtual time).
    virtual void present(FrameOffer& offer) { (void)offer; }
    // Sound for the host, already at the host's rate: interleaved left, right frames.
    virtual void audio(const int16_t* frames, size_t frame_count, Tick tick) {
        (void)frames;
        (void)frame_count;
        (void)tick;
    }
};

}  // namespace machine
