// A busy wait measured in BIOS timer ticks (about 18.2 a second).
#pragma once

#include <cstdint>

// Returns when the BIOS tick count has advanced by n ticks. It also returns as soon as it sees
// the low half of the count at or below n, which is what ends a wait across the low half's wrap
// and across the BIOS's reset of the count at midnight; a wait begun in that window returns at
// once. n = 0 returns without waiting.
void tick_wait(uint16_t n);
