// A key script on its way to the PC: its keys in the order of their moments (a moment's keys
// in script order), one wake-up of the machine's input armed for each moment, and the keys
// handed over as they fall due, by the same road as typed ones.
#pragma once

#include <cstdint>
#include <vector>

#include "host/shared/keys/key_script.hpp"
#include "machine/scheduler.hpp"

namespace machine {
class Machine;
}

namespace host {

class ScriptedKeys {
  public:
    explicit ScriptedKeys(std::vector<ScriptedKey> keys);

    // Has the machine ask its input at every moment that has keys, so that each key reaches
    // the PC at its very tick. Armed before anything else the host adds at the same tick, a
    // moment's keys come before it.
    void arm(machine::Machine& pc) const;
    // The keys due by `tick` and not yet handed over, appended to `codes`.
    void take_due(machine::Tick tick, std::vector<uint16_t>& codes);

  private:
    std::vector<ScriptedKey> keys_;
    size_t next_ = 0;
};

}  // namespace host
