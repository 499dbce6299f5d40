// `frostwick-mod play`: modules one after another through the sound device (SDL audio), at
// the audio stream's rate through the demo's resampler, with a status line and keys on a
// terminal.
#pragma once

#include <string>
#include <vector>

#include "tools/frostwick-mod/options.hpp"

namespace frostwick_mod {

// Plays every file; returns the exit status (0, 1 for a file or device that failed, 130, 143
// or 129 when ended by SIGINT, SIGTERM or SIGHUP).
int play_files(const Options& options);

}  // namespace frostwick_mod
