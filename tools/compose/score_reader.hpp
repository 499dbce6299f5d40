// Reads a score text into a Score: finished cells for every pattern the order plays.
//
// The notation is described in songs/README.md. Any fault throws ScoreError with the number of
// the line it is on; nothing is half read.
#pragma once

#include <string_view>

#include "tools/compose/score.hpp"

namespace compose {

Score read_score(std::string_view text);

}  // namespace compose
