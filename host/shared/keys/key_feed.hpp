// A key script pressed on a machine: each key goes into the BIOS buffer at its moment.
//
// The keys of one moment are pressed together, in script order, by one timer; the timers are
// armed at the start, latest moment first, so that arming a million keys costs a million short
// steps (each lands next to the few device events already armed) and not a walk past every key
// armed before it. Armed before anything else the host adds (the recorder's moments, the time
// bound), a key is pressed before those of its own tick, as the script's order promises.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

#include "host/shared/keys/key_script.hpp"
#include "machine/machine.hpp"

namespace host {

class KeyFeed {
  public:
    // Told each key as it is pressed (the key recording's ear).
    using Pressed = std::function<void(const ScriptedKey&)>;

    // Arms the keys on `machine`, which must outlive the feed. Keys need not be in time order:
    // they are pressed in time order, keys of the same tick in the order given.
    KeyFeed(machine::Machine& machine, std::vector<ScriptedKey> keys, Pressed pressed = {});
    ~KeyFeed();
    KeyFeed(const KeyFeed&) = delete;
    KeyFeed& operator=(const KeyFeed&) = delete;

  private:
    // The keys of one tick, [first, end) of keys_, and the timer that presses them.
    struct Moment {
        Moment(KeyFeed& feed, std::size_t first, std::size_t end);
        void press();
        KeyFeed& feed;
        std::size_t first;
        std::size_t end;
        machine::Timer timer;
    };

    machine::Machine& machine_;
    std::vector<ScriptedKey> keys_;
    Pressed pressed_;
    std::deque<Moment> moments_;  // latest first, in the order armed
};

}  // namespace host
