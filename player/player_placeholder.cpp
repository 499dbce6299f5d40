// Stand-ins until the player's real operations land; each is removed as it is built.
#include "player/player.hpp"

#include <new>

void player_initialise_state() { new (&player_state()) PlayerState{}; }
uint16_t mod_load(platform::FarPtr) { return platform::DOS_FILE_NOT_FOUND; }
void mod_free() {}
void song_init() {}
void song_stop() {}
void player_start() {}
uint16_t player_stop() { return 0; }
