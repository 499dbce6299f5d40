// The VGA DAC: one entry at a time through its index and data ports, and ramps that program a
// run of entries between two colours. Components are 6-bit levels 0-63 given as words; the low
// byte is sent unchanged.
#pragma once

#include <cstdint>

void set_palette_entry(uint16_t index, uint16_t red, uint16_t green, uint16_t blue);

// Each component is stored zero-extended, 0-63.
void get_palette_entry(uint16_t index, uint16_t& red, uint16_t& green, uint16_t& blue);

// Programs the entries from first_index towards end_index, up or down, stopping before
// end_index: the first entry gets the first colour exactly, each next one a further
// (end - first) / N of the way (8.8 fixed point, truncated), where N is the distance between
// the indices. The end index keeps its colour. Equal indices program nothing.
void ramp_palette(uint16_t first_index, uint16_t first_red, uint16_t first_green,
                  uint16_t first_blue, uint16_t end_index, uint16_t end_red, uint16_t end_green,
                  uint16_t end_blue);
