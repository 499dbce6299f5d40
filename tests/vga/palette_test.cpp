/*
 * Checks that palette entries written through the library arrive in the emulated DAC, and that
 * ramp_palette writes the right run of entries. The ramp test first gives all 256 entries a marker
 * colour, runs one ramp, then compares the full palette, so a missing entry and an extra one both
 * fail.
 */
#include "vga/palette.hpp"

#include <array>
#include <map>

#include "tests/vga/vga_fixture.hpp"

namespace vga_test {
namespace {

using Colour = std::array<uint8_t, 3>;

// No expected ramp colour equals this one, so an entry that still holds it was not written.
constexpr Colour UNTOUCHED{33, 34, 35};

class PaletteTest : public VgaTest {
  protected:
    // Reads the machine's DAC directly, which tests set_palette_entry without relying on
    // get_palette_entry.
    Colour entry(int index) { return machine->vga().dac_entry(static_cast<uint8_t>(index)); }
};

TEST_F(PaletteTest, EntriesGoToTheDacAndComeBack) {
    set_palette_entry(200, 1, 2, 63);
    set_palette_entry(0x0101, 0x0110, 0x0120, 0x0130);  // low bytes only: entry 1, (16, 32, 48)
    EXPECT_EQ(entry(200), (Colour{1, 2, 63}));
    EXPECT_EQ(entry(1), (Colour{16, 32, 48}));
    // Starting from 0xFFFF shows that the whole word is replaced: a call that stored just the low
    // byte would leave 0xFF01 in red.
    uint16_t red = 0xFFFF, green = 0xFFFF, blue = 0xFFFF;
    get_palette_entry(200, red, green, blue);
    EXPECT_EQ(red, 1);
    EXPECT_EQ(green, 2);
    EXPECT_EQ(blue, 63);
}

TEST_F(PaletteTest, RampProgramsEveryEntryBeforeTheEndIndex) {
    struct Case {
        uint16_t first_index;
        Colour first;
        uint16_t end_index;
        Colour end;
        std::map<int, Colour> expected;  // the entries written; the rest stay untouched
    };
    // Fifteen steps from 0 to 60 raise green by 4 each. From 31 downward the run covers 31 to 17,
    // and entry 16, the end index, keeps its marker.
    auto green_run = [](int from, int direction) {
        std::map<int, Colour> entries;
        for (int k = 0; k < 15; ++k) entries[from + direction * k] = {0, uint8_t(4 * k), 0};
        return entries;
    };
    std::map<int, Colour> falling;
    for (int k = 0; k < 15; ++k)
        falling[k] = {uint8_t(60 - 4 * k), uint8_t(60 - 4 * k), uint8_t(60 - 4 * k)};
    const Case cases[] = {
        {16, {0, 0, 0}, 31, {0, 60, 0}, green_run(16, +1)},
        {31, {0, 0, 0}, 16, {0, 60, 0}, green_run(31, -1)},
        {0, {60, 60, 60}, 15, {0, 0, 0}, falling},
        // Not from black: the first entry gets the first colour exactly.
        {100,
         {10, 20, 30},
         103,
         {40, 20, 0},
         {{100, {10, 20, 30}}, {101, {20, 20, 20}}, {102, {30, 20, 10}}}},
        // Steps that do not divide: 60 x 256 / 7 = 2194 rising, -2194 falling, whole parts only.
        {50,
         {0, 60, 0},
         57,
         {60, 0, 0},
         {{50, {0, 60, 0}},
          {51, {8, 51, 0}},
          {52, {17, 42, 0}},
          {53, {25, 34, 0}},
          {54, {34, 25, 0}},
          {55, {42, 17, 0}},
          {56, {51, 8, 0}}}},
        // Equal indices: nothing lies before the end index.
        {70, {1, 2, 3}, 70, {50, 50, 50}, {}},
    };
    for (const Case& ramp : cases) {
        // The reset runs before each ramp because entries written by the previous case would
        // otherwise look like stray writes.
        for (int index = 0; index < 256; ++index) {
            set_palette_entry(index, UNTOUCHED[0], UNTOUCHED[1], UNTOUCHED[2]);
        }
        ramp_palette(ramp.first_index, ramp.first[0], ramp.first[1], ramp.first[2], ramp.end_index,
                     ramp.end[0], ramp.end[1], ramp.end[2]);
        for (int index = 0; index < 256; ++index) {
            // Entries missing from the map must still hold the marker; for equal indices the map
            // is empty, so that applies to the full palette.
            const auto written = ramp.expected.find(index);
            const Colour expected = written != ramp.expected.end() ? written->second : UNTOUCHED;
            EXPECT_EQ(entry(index), expected)
                << "ramp " << ramp.first_index << " to " << ramp.end_index << ", entry " << index;
        }
    }
}

}  // namespace
}  // namespace vga_test
