// Writes a Score as a 31-sample, four-channel module file ("M.K."), synthesising its samples.
//
// Layout: a 20-byte title, 31 sample headers of 30 bytes, the song length, the restart
// position, 128 order entries, the tag, 1024 bytes a pattern (64 rows of 4 cells of 4 bytes),
// then the sample data. Numbers are big-endian.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/compose/score.hpp"

namespace compose {

// The four bytes of a cell as the format packs them.
std::array<uint8_t, 4> pack_cell(const Cell& cell);

std::vector<uint8_t> build_module(const Score& score);

}  // namespace compose
