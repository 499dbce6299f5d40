// Copying and filling bytes across segments. Offsets are 16-bit: a run that reaches the end of
// its segment goes on at offset 0 of the same segment.
#pragma once

#include <cstdint>

#include "system/platform.hpp"

// count bytes from source to destination in ascending order, a word at a time and then the odd
// byte. A destination above an overlapping source is not supported: it repeats the source's
// first bytes.
void far_copy(platform::FarPtr source, platform::FarPtr destination, uint16_t count);

// count bytes from destination upward set to the low byte of value.
void far_fill(platform::FarPtr destination, uint16_t count, uint16_t value);
