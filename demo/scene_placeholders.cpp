// Stand-ins for the scenes' steps and the snowfall until they are built; each is removed as its
// real one lands. They keep the shape of the real steps: scene one's picture starts the snow
// and its clean-up ends it, and every loop body consumes the beat as the driver's contract
// says, so a run behaves as the finished demo would apart from the pictures.
#include <cstdint>

#include "demo/scenes.hpp"
#include "demo/snowfall.hpp"
#include "player/player_state.hpp"

namespace {

// Bit 0 is the first channel's beat; the whole word is cleared when it is found set.
bool take_beat() {
    PlayerState& state = player_state();
    if ((state.beat_flags & 1) == 0) return false;
    state.beat_flags = 0;
    return true;
}

}  // namespace

void snow_init() {}
void snow_step() {}
void snow_free() {}

void scene_one_picture() {
    snow_init();
}
void scene_one_frame() {
    take_beat();
    snow_step();
}
void scene_one_clean_up() {
    snow_free();
}

void scene_two_picture() {}
void scene_two_beat() {
    take_beat();
}
void scene_three_picture() {}
void scene_three_beat() {
    take_beat();
}
