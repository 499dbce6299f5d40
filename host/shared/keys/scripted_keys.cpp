#include "host/shared/keys/scripted_keys.hpp"

#include <algorithm>
#include <utility>

#include "machine/machine.hpp"

namespace host {

ScriptedKeys::ScriptedKeys(std::vector<ScriptedKey> keys) : keys_(std::move(keys)) {
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.when < b.when; });
}

void ScriptedKeys::arm(machine::Machine& pc) const {
    // Latest first: each moment lands ahead of the moments already armed, next to the few
    // device events, so a million keys cost a million short steps rather than a walk past
    // every key armed before.
    for (size_t end = keys_.size(); end > 0; --end) {
        const machine::Tick when = keys_[end - 1].when;
        if (end < keys_.size() && keys_[end].when == when) continue;
        pc.at(when, [&pc] { pc.ask_input(); });
    }
}

void ScriptedKeys::take_due(machine::Tick tick, std::vector<uint16_t>& codes) {
    while (next_ < keys_.size() && keys_[next_].when <= tick) codes.push_back(keys_[next_++].code);
}

}  // namespace host
