// The module player's operations: what the demo calls, what the output engines call, and the
// pieces they are built from.
//
//   player_state    player_initialise_state: every field of PlayerState as loaded
//   module_loader   mod_load, mod_free, sample_load, sample_free, file_size
//   sequencer       player_tick, song_init, song_stop, song_set_position, note_start
//   effects         the effect handlers and the two dispatch tables (player/effects.hpp)
//   mixer           build_step_table, build_volume_table, mix_tick
//   output_prepare  player_prepare_output: the tables and the first mixed half of a start
#pragma once

#include <cstdint>

#include "player/player_state.hpp"
#include "system/platform.hpp"

// Puts every field of PlayerState at its value as loaded, but for the two effect tables, which
// are the effects' own (effect_tables_initialise); the program's start-up list calls both.
void player_initialise_state();

// --- loading ---------------------------------------------------------------------------------

// Reads a module file (a NUL-ended name in the current directory) into PlayerState, one pattern
// block and one block per sample. 0, or the DOS error code of the call that failed.
uint16_t mod_load(platform::FarPtr name);
// Releases the pattern block and every sample block; releasing twice does nothing.
void mod_free();
// Allocates sample `number`'s block and reads `length` bytes into it from the file. 0, or the
// error code of the failed allocation or read.
uint16_t sample_load(uint16_t handle, uint16_t length, uint16_t number);
void sample_free(uint16_t number);
// The size of a file, as the directory reports it; 0 when the directory has no such file.
uint32_t file_size(platform::FarPtr name);

// The DOS error code the loader gives a file too short to hold the module headers: 0Dh,
// "invalid data".
inline constexpr uint16_t LOADER_INVALID_DATA = 0x0D;

// --- the song -----------------------------------------------------------------------------------

// One tick: mixes the next half of the output buffer, then advances the song by a tick. Called
// by the output engines' interrupt handlers, with interrupts disabled.
void player_tick();
// Puts the song at its start and switches the sequencer on.
void song_init();
// Silences the four channels and switches the sequencer off.
void song_stop();
// Requests a jump to an order position and a row, taken at the next row advance. Negative
// values choose relative to where the song is (see the sequencer).
void song_set_position(int16_t position, int16_t row);
// Starts a note at once: channel 1..4, sample 1..31, a period, a volume 0..64.
void note_start(uint16_t channel, uint16_t sample, uint16_t period, uint16_t volume);

// --- the mixer ------------------------------------------------------------------------------

void build_step_table();
void build_volume_table();
// Mixes 440 frames of the four channels into the output-buffer half at `half_offset` (0 or 880).
void mix_tick(uint16_t half_offset);

// --- output start and stop ------------------------------------------------------------------

// What every start does before it chooses a device: raises mix_rate to MIN_MIX_RATE, sets
// timer_divisor, builds both tables, mixes the half at offset 880 with play_half 0, and puts
// play_position two samples before the end of the first half.
void player_prepare_output();

void player_start();
uint16_t player_stop();
