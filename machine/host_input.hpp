// What the world outside tells the machine: the keys typed, a request to end, a pause. The
// machine asks once per retrace, after the sinks have had the frame, so a host reads its events
// at one place and never reaches into the machine. Asking does nothing by default.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/scheduler.hpp"

namespace machine {

struct InputReport {
    // Keys typed since the last report, in order, as buffer codes (scan code << 8 | character).
    std::vector<uint16_t> keys;
    // End the program with this exit code at the next moment time moves.
    std::optional<uint8_t> quit;
    // Virtual time stands still: the machine asks again, without moving time, until the host
    // says otherwise. A host that pauses waits for its events inside `poll`.
    bool paused = false;

    void clear() {
        keys.clear();
        quit.reset();
        paused = false;
    }
};

class HostInput {
  public:
    virtual ~HostInput() = default;
    // Fills `report` (empty on entry) with what happened since the last call; `tick` is now.
    virtual void poll(Tick tick, InputReport& report) {
        (void)tick;
        (void)report;
    }
};

}  // namespace machine
