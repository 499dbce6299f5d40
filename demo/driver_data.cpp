/*
 * Fills the driver's record in place; each copy is sized by the whole array, so the closing NUL
 * goes with the text.
 */
#include "demo/driver_data.hpp"

#include <cstring>

void demo_driver_initialise_data() {
    DemoDriverData& data = demo_driver_data();
    std::memcpy(data.scene_one_song, SCENE_ONE_SONG, sizeof(SCENE_ONE_SONG));
    std::memcpy(data.scene_two_song, SCENE_TWO_SONG, sizeof(SCENE_TWO_SONG));
    std::memcpy(data.scene_three_song, SCENE_THREE_SONG, sizeof(SCENE_THREE_SONG));
    data.frame_target = 0;
    std::memcpy(data.intro_text, INTRO_TEXT, sizeof(INTRO_TEXT));
}
