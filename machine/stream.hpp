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
};

}  // namespace machine
