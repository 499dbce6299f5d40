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
    // Whether render_until(now) may have anything to do. Nearly always a device has nothing
    // new until a known tick (its next sample, the end of a batch): this compare spares the
    // call.
    bool render_due(Tick now) const { return now >= render_from_; }
    Tick render_from() const { return render_from_; }
    // The scheduler of the board the device is wired into, asked for a render whenever the
    // device's work comes sooner than it said.
    void render_through(Scheduler& scheduler) {
        scheduler_ = &scheduler;
        scheduler.want_render_at(render_from_);
    }

  protected:
    // The first tick at which render_until has something to do; 0, at every step of time.
    // A device keeps it at or before that tick whenever its state moves it.
    void set_render_from(Tick tick) {
        render_from_ = tick;
        if (scheduler_ != nullptr) scheduler_->want_render_at(tick);
    }

  private:
    Tick render_from_ = 0;
    Scheduler* scheduler_ = nullptr;
};

}  // namespace machine
