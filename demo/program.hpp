// The program as a loader sees it: its image (sizes, initial data, entry).
#pragma once

#include "system/platform.hpp"

const platform::ProgramImage& frostwick_program_image();
