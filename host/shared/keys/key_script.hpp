// Key scripts: keys pressed at moments of virtual time, written "1.5:space,30:esc".
//
// A moment is virtual seconds (see virtual_seconds.hpp); a key is one of esc, enter, space,
// tab, backspace, up, down, left, right, home, end, pgup, pgdn, ins, del, f1-f12, a single
// digit, or a single letter (a capital letter is that key with Shift). Names other than single
// letters may be written in any case. Any other key is written as its buffer code, "0x2e03"
// (Ctrl+C). Keys at the same moment are pressed in script order. Entries are separated by
// commas or line breaks, so a recorded session can be kept one key a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/scheduler.hpp"

namespace host {

struct ScriptedKey {
    machine::Tick when = 0;
    uint16_t code = 0;  // scan code << 8 | character, as the BIOS buffer holds it
    friend bool operator==(const ScriptedKey&, const ScriptedKey&) = default;
};

struct KeyScriptResult {
    std::vector<ScriptedKey> keys;
    std::string error;  // empty when the script is good
    bool ok() const { return error.empty(); }
};

// An empty script presses nothing.
KeyScriptResult parse_key_script(std::string_view script);

// One entry, "TIME:KEY" with spaces around either part allowed: into `key`, or what is wrong
// with it in a few words (outside text quoted, cut and with control bytes escaped).
std::string read_key_entry(std::string_view entry, ScriptedKey& key);

// Outside text as a message quotes it: "'text'", cut after 40 characters with "...", a
// control byte written as \xNN, so a message never carries a NUL, an escape sequence or a
// line break of its own.
std::string quoted_for_message(std::string_view text);

// The buffer code for one key name (or "0x" and four hexadecimal digits), or 0 when the name
// is not known.
uint16_t key_code_for_name(std::string_view name);

// One entry of a script that presses `code` at `when`, exactly: its seconds are rounded up to
// the nanosecond, so that reading them back gives the same tick. The key is written by name
// where it has one.
std::string key_script_entry(machine::Tick when, uint16_t code);

}  // namespace host
