// Virtual time as the options write it: seconds with an optional decimal fraction ("1.5",
// "30", "0.25"), turned into machine ticks in integers so that no rounding of a binary fraction
// can move a scripted moment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "machine/scheduler.hpp"

namespace host {

// The longest run the options accept: a little over eleven days of virtual time.
inline constexpr uint64_t MAX_VIRTUAL_SECONDS = 999999;

// The accepted range in words, for the messages that refuse a time.
inline constexpr const char* VIRTUAL_SECONDS_RANGE = "from 0 to 999999";

// "S" or "S.F" (digits only, up to 9 fraction digits, at most MAX_VIRTUAL_SECONDS) as the
// tick at or just before that moment; nothing for anything else.
std::optional<machine::Tick> parse_virtual_seconds(std::string_view text);

// A tick as seconds to the nearest hundredth, for messages ("12.50 s").
std::string format_virtual_seconds(machine::Tick tick);

}  // namespace host
