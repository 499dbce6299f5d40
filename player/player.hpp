// The module player's operations, as the demo and the output engines call them.
#pragma once

#include <cstdint>

#include "player/player_state.hpp"
#include "system/platform.hpp"

// Puts every field of PlayerState at its value as loaded.
void player_initialise_state();

// Loading (module loader).
uint16_t mod_load(platform::FarPtr name);
void mod_free();

// Song control (sequencer).
void song_init();
void song_stop();

// Output start and stop.
void player_start();
uint16_t player_stop();
