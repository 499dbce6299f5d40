#include "host/run/run_input.hpp"

#include "host/run/interruption.hpp"

namespace host {

RunInput::RunInput(machine::HostInput* window, std::vector<ScriptedKey> keys)
    : window_(window), keys_(std::move(keys)) {}

void RunInput::poll(machine::Tick tick, machine::InputReport& report) {
    if (window_ != nullptr) window_->poll(tick, report);
    // Keys typed first, as they came before this moment; then the script's due keys.
    keys_.take_due(tick, report.keys);
    if (record_) {
        for (const uint16_t code : report.keys) record_(tick, code);
    }
    if (interrupting_signal() != 0) {
        report.quit = static_cast<uint8_t>(interrupted_exit_code());
        report.paused = false;
    }
}

}  // namespace host
