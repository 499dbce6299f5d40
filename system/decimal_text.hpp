// Unsigned numbers to and from decimal text in memory.
#pragma once

#include <cstdint>

#include "system/platform.hpp"

enum class ParseOutcome : uint8_t { success, failure };

struct ParsedByte {
    ParseOutcome outcome;
    uint8_t value;  // 0..255 on success; what was gathered so far on failure
};

// Reads decimal digits from `position` up to a blank, a comma or a CR, which ends the number and
// is left for the caller to look at (an empty field is 0). Any other character, NUL included, or
// a value past 255 is a failure. `position` is left on the separator or on the offending
// character.
ParsedByte parse_decimal_byte(platform::FarPtr& position);

// The value's decimal digits, most significant first, without leading zeros, ended by a 0. With
// an attribute above 0 (as a signed word) each digit and the end are text-screen cells, the
// attribute's low byte after each character: 2 x (digits + 1) bytes. Otherwise plain characters
// and a NUL: digits + 1 bytes.
void format_decimal(uint16_t value, platform::FarPtr destination, int16_t attribute);
