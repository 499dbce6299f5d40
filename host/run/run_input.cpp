#include "host/run/run_input.hpp"

#include <algorithm>

#include "host/run/interruption.hpp"
#include "machine/machine.hpp"

namespace host {

RunInput::RunInput(machine::HostInput* window, std::vector<ScriptedKey> keys)
    : window_(window), keys_(std::move(keys)) {
    // Keys at one moment keep their script order.
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.when < b.when; });
}

void RunInput::arm(machine::Machine& pc) const {
    for (const ScriptedKey& key : keys_) pc.at(key.when, [&pc] { pc.ask_input(); });
}

void RunInput::poll(machine::Tick tick, machine::InputReport& report) {
    if (window_ != nullptr) window_->poll(tick, report);
    // Keys typed first, as they came before this moment; then the script's due keys.
    while (next_key_ < keys_.size() && keys_[next_key_].when <= tick) {
        report.keys.push_back(keys_[next_key_++].code);
    }
    if (record_) {
        for (const uint16_t code : report.keys) record_(tick, code);
    }
    if (interrupting_signal() != 0) {
        report.quit = static_cast<uint8_t>(interrupted_exit_code());
        report.paused = false;
    }
}

}  // namespace host
