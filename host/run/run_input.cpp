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
    // One wake-up for each moment that has keys, armed latest first: each lands ahead of the
    // moments already armed, next to the few device events, so a million keys cost a million
    // short steps rather than a walk past every key armed before. Armed before anything else
    // the host adds (the recorder's moments, the time bound), a moment's keys come before those
    // of its own tick.
    for (size_t end = keys_.size(); end > 0; --end) {
        const machine::Tick when = keys_[end - 1].when;
        if (end < keys_.size() && keys_[end].when == when) continue;
        pc.at(when, [&pc] { pc.ask_input(); });
    }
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
