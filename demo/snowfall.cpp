#include "demo/snowfall.hpp"

#include "system/dos_memory.hpp"
#include "system/random.hpp"
#include "vga/surface.hpp"

namespace {

constexpr uint16_t BACKGROUND = 0;
constexpr uint16_t SCREEN_ROWS = 200;
constexpr int8_t MAX_DRIFT = 2;

// A flake drifts by -1, 0 or +1 each step, held to at most 2 pixels either way.
int8_t next_drift(int8_t drift) {
    const int wander = static_cast<int>(random_number(3)) - 2;
    const int drifted = drift + wander;
    if (drifted <= -MAX_DRIFT) return -MAX_DRIFT;
    if (drifted >= MAX_DRIFT) return MAX_DRIFT;
    return static_cast<int8_t>(drifted);
}

void step_flake(SnowFlake& flake) {
    // The x word goes to the library as it is: past the right edge it lands on the next row,
    // past the left on the row above, as the addressing rule has it.
    auto x = static_cast<uint16_t>(flake.x);
    uint16_t y = flake.y;

    const uint16_t under = get_pixel(x, y);
    if (under == BACKGROUND || under == SNOW_COLOUR) put_pixel(x, y, BACKGROUND);

    y = static_cast<uint16_t>(y + flake.speed);
    if (y >= SCREEN_ROWS) y = 0;  // back to the top row, not to y - 200
    flake.drift = next_drift(flake.drift);
    x = static_cast<uint16_t>(x + flake.drift);

    if (get_pixel(x, y) == BACKGROUND) put_pixel(x, y, SNOW_COLOUR);
    flake.x = static_cast<int16_t>(x);
    flake.y = y;
}

}  // namespace

void snowfall_initialise_state() {
    snowfall_state() = SnowfallState{};
}

void snow_init() {
    const platform::DosResult<uint16_t> block = platform::dos_allocate(SNOW_BLOCK_PARAGRAPHS);
    if (!block.ok()) return;
    snowfall_state().block = block.value;
    for (uint16_t index = 0; index < SNOW_FLAKES; ++index) {
        SnowFlake& flake = snow_flake(block.value, index);
        flake.x = static_cast<int16_t>(random_number(319));
        flake.y = random_number(199);
        flake.drift = static_cast<int8_t>(random_number(7) - 4);
        flake.speed = static_cast<uint8_t>(random_number(3));
    }
}

void snow_step() {
    const uint16_t block = snowfall_state().block;
    if (block == 0) return;  // no block was obtained: no snow
    for (uint16_t index = 0; index < SNOW_FLAKES; ++index) step_flake(snow_flake(block, index));
}

void snow_free() {
    SnowfallState& snowfall = snowfall_state();
    if (snowfall.block == 0) return;
    dos_free(snowfall.block);
    snowfall.block = 0;
}
