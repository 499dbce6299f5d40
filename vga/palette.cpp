/*
 * Sets and reads VGA colour registers through the DAC's ports, and builds colour ramps out of
 * single-entry writes. A ramp works in the record that ramp_statics() hands out, so its last
 * index, steps and accumulators stay there after the call.
 */
#include "vga/palette.hpp"

#include "system/pc.hpp"
#include "system/platform.hpp"
#include "vga/fixed_step.hpp"
#include "vga/vga_state.hpp"

namespace {

using pc::DAC_DATA;
using pc::DAC_READ_INDEX;
using pc::DAC_WRITE_INDEX;

uint8_t low_byte(uint16_t word) {
    return static_cast<uint8_t>(word);
}

}  // namespace

void set_palette_entry(uint16_t index, uint16_t red, uint16_t green, uint16_t blue) {
    // The index goes first: the DAC then takes three data writes as red, green and blue and only
    // after the third moves to the next entry.
    platform::port_out(DAC_WRITE_INDEX, low_byte(index));
    platform::port_out(DAC_DATA, low_byte(red));
    platform::port_out(DAC_DATA, low_byte(green));
    platform::port_out(DAC_DATA, low_byte(blue));
}

void get_palette_entry(uint16_t index, uint16_t& red, uint16_t& green, uint16_t& blue) {
    platform::port_out(DAC_READ_INDEX, low_byte(index));
    red = platform::port_in(DAC_DATA);
    green = platform::port_in(DAC_DATA);
    blue = platform::port_in(DAC_DATA);
}

void ramp_palette(uint16_t first_index, uint16_t first_red, uint16_t first_green,
                  uint16_t first_blue, uint16_t end_index, uint16_t end_red, uint16_t end_green,
                  uint16_t end_blue) {
    RampStatics& ramp = ramp_statics();
    // Indices compare as signed words, so 0xFFFF counts as -1 and a ramp from there to 2 rises
    // over 3 entries.
    const bool rising = static_cast<int16_t>(first_index) <= static_cast<int16_t>(end_index);
    ramp.direction = rising ? 1 : -1;
    ramp.count = static_cast<uint16_t>(rising ? end_index - first_index : first_index - end_index);
    // Nothing lies between equal indices; this also keeps the step's division defined.
    if (ramp.count == 0) return;

    const uint16_t first[3] = {first_red, first_green, first_blue};
    const uint16_t end[3] = {end_red, end_green, end_blue};
    for (int component = 0; component < 3; ++component) {
        const auto difference = static_cast<int16_t>(end[component] - first[component]);
        // From 0 to 63 over 16 entries the step is 63 * 256 / 16 = 1008, so the second entry gets
        // 1008 >> 8 = 3 and the last 15120 >> 8 = 59.
        ramp.step[component] = fixed_point_step(difference, ramp.count);
        ramp.accumulator[component] = static_cast<int16_t>(first[component] << 8);
    }
    ramp.index = first_index;
    for (uint16_t entries_left = ramp.count; entries_left > 0; --entries_left) {
        set_palette_entry(ramp.index, static_cast<uint16_t>(whole_part(ramp.accumulator[0])),
                          static_cast<uint16_t>(whole_part(ramp.accumulator[1])),
                          static_cast<uint16_t>(whole_part(ramp.accumulator[2])));
        for (int component = 0; component < 3; ++component) {
            ramp.accumulator[component] =
                wrapping_add(ramp.accumulator[component], ramp.step[component]);
        }
        ramp.index = static_cast<uint16_t>(ramp.index + ramp.direction);
    }
}
