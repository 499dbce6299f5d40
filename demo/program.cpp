/*
 * Gives a loader one constant description of the program: its memory sizes, a function that fills
 * the data records, and the entry point.
 */
#include "demo/program.hpp"

#include "demo/driver.hpp"
#include "demo/driver_data.hpp"
#include "demo/scene_data.hpp"
#include "demo/snowfall.hpp"
#include "player/effects.hpp"
#include "player/player.hpp"
#include "player/sound_output.hpp"
#include "system/data_segment.hpp"
#include "system/random.hpp"
#include "system/startup.hpp"
#include "text/text_state.hpp"
#include "vga/polygon.hpp"
#include "vga/vga_state.hpp"

namespace {

// Every record of the data segment at its value as loaded.
void initialise_data() {
    program_memory_initialise();
    random_initialise_state();
    text_initialise_state();
    vga_initialise_state();
    poly_reset();
    // Must come before the entry runs: demo_run reads the intro text and song names from this
    // record and never fills it itself.
    demo_driver_initialise_data();
    scenes_initialise_data();
    snowfall_initialise_state();
    player_initialise_state();
    effect_tables_initialise();
    sound_output_initialise_state();
}

const platform::ProgramImage image{
    .code_bytes = 0x0400,
    .data_bytes = data_segment::DATA_BYTES,
    .stack_bytes = data_segment::STACK_BYTES,
    .initialise_data = initialise_data,
    .entry = demo_run,
};

}  // namespace

const platform::ProgramImage& frostwick_program_image() {
    // The image has static storage, so the reference stays valid after the call.
    return image;
}
