// The page's options, read from its query string ("?keys=5:enter&dump=1,6.5&fast"). They
// mirror the command line's: keys= takes the same key script, clock=HH:MM:SS (or HH:MM:SS.hh) the
// time of day the virtual PC starts at, nosb leaves the PC speaker alone; and for tests fast,
// stop=T, dump=T1,T2,... and sound=T.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/shared/keys/key_script.hpp"
#include "host/shared/time/time_of_day.hpp"
#include "machine/scheduler.hpp"

namespace web {

// A moment as the query wrote it, for the log lines, and as a tick.
struct Moment {
    std::string text;
    machine::Tick tick = 0;
    friend bool operator==(const Moment&, const Moment&) = default;
};

struct PageOptions {
    std::vector<host::ScriptedKey> keys;
    std::optional<host::TimeOfDay> clock;  // the visitor's local time of day when not given
    bool sound_blaster = true;
    bool fast = false;            // as fast as possible, in slices between timers
    std::optional<Moment> stop;   // the run ends here, its last picture left on show
    std::vector<Moment> dumps;    // a "dump T HASH" line at each
    std::optional<Moment> sound;  // a "sound T HASH" line for the sound from 0 to T
};

struct PageOptionsResult {
    PageOptions options;
    std::string error;  // one line naming the option; empty when the query is good
    bool ok() const { return error.empty(); }
};

// `query` with or without its leading '?'; names and values percent-decoded, '+' a space.
// Unknown names are an error, so that a misspelt test option cannot pass unnoticed. A control
// byte in the error (from an escape such as %00) is written \xNN, so the line is whole.
PageOptionsResult parse_page_options(std::string_view query);

}  // namespace web
