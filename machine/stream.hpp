// A device that makes sound sample by sample (the DSP, the speaker). Before any timer fires or
// any handler runs, the machine lets every stream render all samples whose time has passed,
// reading memory and chip state as they are at that moment.
#pragma once

#include "machine/scheduler.hpp"

namespace machine {

class StreamingDevice {
  public:
    virtual ~StreamingDevice() = default;
    virtual void render_until(Tick now) = 0;
    // Whether render_until(now) may have anything to do. The machine asks before every port
    // access, timer and interrupt, and nearly always a device has nothing new until a known
    // tick (its next sample, the end of a window or a batch): this compare spares the call.
    bool render_due(Tick now) const { return now >= render_from_; }

  protected:
    // The first tick at which render_until has something to do; 0, at every step of time.
    // A device keeps it at or before that tick whenever its state moves it.
    Tick render_from_ = 0;
};

}  // namespace machine
