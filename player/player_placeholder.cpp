// Stand-ins until the player's real operations land; each is removed as it is built.
#include "player/player.hpp"

void player_start() {}
uint16_t player_stop() {
    return 0;
}
