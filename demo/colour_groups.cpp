#include "demo/colour_groups.hpp"

#include "demo/beat.hpp"
#include "system/random.hpp"
#include "vga/palette.hpp"

namespace {

// The group's ramp with each full component at `intensity`: FULL_INTENSITY lights it, 0 turns
// every programmed entry black. Its first entry is black either way.
void ramp_group(const ColourGroup& group, uint16_t intensity) {
    const auto at = [intensity](uint16_t component) -> uint16_t {
        return component == FULL_INTENSITY ? intensity : component;
    };
    ramp_palette(group.first_index, 0, 0, 0, group.end_index, at(group.red), at(group.green),
                 at(group.blue));
}

}  // namespace

void colour_groups_light(const ColourGroups& groups) {
    for (const ColourGroup& group : groups) ramp_group(group, FULL_INTENSITY);
}

void colour_groups_beat(const ColourGroups& groups) {
    if (!take_beat()) return;
    for (const ColourGroup& group : groups) {
        const auto intensity = static_cast<uint16_t>((random_number(2) - 1) * FULL_INTENSITY);
        ramp_group(group, intensity);
    }
}
