// The machine's one input, the one road every key takes to the PC: what the window reports
// (keys typed, closing, a pause), the scripted keys at their moments, and a request to end once
// a signal has come. Every key it hands over, typed or scripted, goes to the key recording at
// the moment the PC gets it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/shared/keys/key_script.hpp"
#include "host/shared/keys/scripted_keys.hpp"
#include "machine/host_input.hpp"

namespace host {

class RunInput final : public machine::HostInput {
  public:
    // `window` is the window's input, or null for a headless run.
    RunInput(machine::HostInput* window, std::vector<ScriptedKey> keys);

    void record_keys(std::function<void(machine::Tick, uint16_t)> record) {
        record_ = std::move(record);
    }
    // The machine asks at each retrace; this has it ask at every scripted key's tick too, so
    // that each key reaches the PC at its very moment.
    void arm(machine::Machine& pc) const { keys_.arm(pc); }

    void poll(machine::Tick tick, machine::InputReport& report) override;

  private:
    machine::HostInput* window_;
    ScriptedKeys keys_;
    std::function<void(machine::Tick, uint16_t)> record_;
};

}  // namespace host
