// DOS memory blocks asked for by byte count and given back by segment. A block is named by its
// segment; DOS's failures are passed back unchanged.
#pragma once

#include <cstdint>

#include "system/platform.hpp"

// A block of ceil(bytes / 16) paragraphs (DOS function 48h). On success the value is the block's
// segment; on failure the error is DOS's code (7 memory control blocks destroyed, 8 not enough
// memory).
platform::DosResult<uint16_t> dos_alloc(uint16_t bytes);

// Releases the block at `segment` (DOS function 49h): 0, or DOS's code (9 not a block).
uint16_t dos_free(uint16_t segment);
