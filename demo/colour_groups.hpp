// The light shows of scenes two and three: four groups of palette entries, each a ramp from
// black at its first index towards its colour, switched on or off at random on every beat.
#pragma once

#include <cstdint>

// A ramp from black at first_index towards the colour at end_index; the end index itself is
// not programmed. Components are 0 or FULL_INTENSITY.
struct ColourGroup {
    uint16_t first_index;
    uint16_t end_index;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

inline constexpr uint16_t FULL_INTENSITY = 60;
inline constexpr uint16_t COLOUR_GROUPS = 4;

using ColourGroups = ColourGroup[COLOUR_GROUPS];

// Green, blue, red and yellow, in that order.
inline constexpr ColourGroups SCENE_TWO_GROUPS = {
    {16, 31, 0, FULL_INTENSITY, 0},
    {32, 47, 0, 0, FULL_INTENSITY},
    {48, 63, FULL_INTENSITY, 0, 0},
    {64, 79, FULL_INTENSITY, FULL_INTENSITY, 0},
};
// The yellow group reaches to 160, one entry more than the others, and 160 is never
// programmed: its ramp stops at 159, and the panel draws with 128 to 159 only.
inline constexpr ColourGroups SCENE_THREE_GROUPS = {
    {32, 63, 0, FULL_INTENSITY, 0},
    {64, 95, 0, 0, FULL_INTENSITY},
    {96, 127, FULL_INTENSITY, 0, 0},
    {128, 160, FULL_INTENSITY, FULL_INTENSITY, 0},
};

// Every group lit, in order.
void colour_groups_light(const ColourGroups& groups);

// On a beat of the first channel (taken from the beat flags), each group in order, one random
// draw each, lit or blackened with equal chance. Without a beat nothing changes.
void colour_groups_beat(const ColourGroups& groups);
