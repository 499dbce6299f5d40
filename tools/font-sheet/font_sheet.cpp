// font-sheet OUTPUT.png [SCALE]
//
// Draws every glyph of both fonts into one picture: the text mode's 256 characters as a 16 x 16
// grid of 9 x 16 cells (the ninth column shown in a lighter dark, so that the line-drawing
// characters' repeated column stands out), then the ROM's 128 characters as a 16 x 8 grid of
// 8 x 8 cells. Row r, column c of each grid holds character 16 r + c. Each font pixel becomes a
// SCALE x SCALE square (3 unless given).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/record/png_writer.hpp"
#include "host/shared/picture/text_font.hpp"
#include "machine/rom_font.hpp"

namespace {

constexpr unsigned GRID_COLUMNS = 16;
constexpr unsigned TEXT_GRID_ROWS = 16;
constexpr unsigned ROM_GRID_ROWS = 8;
constexpr unsigned TEXT_CELL_WIDTH = 9;
constexpr unsigned TEXT_CELL_HEIGHT = 16;
constexpr unsigned ROM_CELL_SIZE = 8;
constexpr unsigned DEFAULT_SCALE = 3;
constexpr unsigned MAXIMUM_SCALE = 16;

struct Colour {
    uint8_t red, green, blue;
};
constexpr Colour LIT{255, 255, 255};
constexpr Colour DARK{0, 0, 0};
constexpr Colour NINTH_COLUMN_DARK{28, 28, 56};
constexpr Colour GRID_LINE{110, 40, 40};

class Sheet {
  public:
    Sheet(unsigned width, unsigned height) {
        image_.width = width;
        image_.height = height;
        image_.bytes.assign(size_t{width} * height * 4, 0xFF);
        fill(0, 0, width, height, GRID_LINE);
    }

    void fill(unsigned x, unsigned y, unsigned width, unsigned height, Colour colour) {
        for (unsigned row = y; row < y + height; ++row) {
            for (unsigned column = x; column < x + width; ++column) {
                uint8_t* pixel = &image_.bytes[(size_t{row} * image_.width + column) * 4];
                pixel[0] = colour.red;
                pixel[1] = colour.green;
                pixel[2] = colour.blue;
            }
        }
    }

    const host::RgbaImage& image() const { return image_; }

  private:
    host::RgbaImage image_;
};

}  // namespace

int main(int argc, char** argv) {
    unsigned scale = DEFAULT_SCALE;
    if (argc == 3) {
        char* end = nullptr;
        const unsigned long given = std::strtoul(argv[2], &end, 10);
        if (*end != '\0' || given == 0 || given > MAXIMUM_SCALE) {
            std::fprintf(stderr, "font-sheet: the scale must be a whole number from 1 to %u\n",
                         MAXIMUM_SCALE);
            return 2;
        }
        scale = static_cast<unsigned>(given);
    } else if (argc != 2) {
        std::fprintf(stderr, "usage: font-sheet OUTPUT.png [SCALE]\n");
        return 2;
    }

    // One grid line between cells and around each grid, and one more between the two grids.
    const unsigned text_pitch_x = TEXT_CELL_WIDTH * scale + 1;
    const unsigned text_pitch_y = TEXT_CELL_HEIGHT * scale + 1;
    const unsigned rom_pitch = ROM_CELL_SIZE * scale + 1;
    const unsigned width = GRID_COLUMNS * text_pitch_x + 1;
    const unsigned rom_top = TEXT_GRID_ROWS * text_pitch_y + 2;
    const unsigned height = rom_top + ROM_GRID_ROWS * rom_pitch + 1;
    Sheet sheet(width, height);

    for (unsigned character = 0; character < host::TEXT_FONT_9X16.size(); ++character) {
        const unsigned left = 1 + (character % GRID_COLUMNS) * text_pitch_x;
        const unsigned top = 1 + (character / GRID_COLUMNS) * text_pitch_y;
        for (unsigned y = 0; y < TEXT_CELL_HEIGHT; ++y) {
            for (unsigned x = 0; x < TEXT_CELL_WIDTH; ++x) {
                const bool lit = host::text_font_pixel(static_cast<uint8_t>(character), x, y);
                const Colour dark = x == TEXT_CELL_WIDTH - 1 ? NINTH_COLUMN_DARK : DARK;
                sheet.fill(left + x * scale, top + y * scale, scale, scale, lit ? LIT : dark);
            }
        }
    }

    for (unsigned character = 0; character < machine::ROM_FONT_8X8.size(); ++character) {
        const unsigned left = 1 + (character % GRID_COLUMNS) * rom_pitch;
        const unsigned top = rom_top + (character / GRID_COLUMNS) * rom_pitch;
        for (unsigned y = 0; y < ROM_CELL_SIZE; ++y) {
            for (unsigned x = 0; x < ROM_CELL_SIZE; ++x) {
                const bool lit = (machine::ROM_FONT_8X8[character][y] & (0x80u >> x)) != 0;
                sheet.fill(left + x * scale, top + y * scale, scale, scale, lit ? LIT : DARK);
            }
        }
    }
    // The ROM grid is narrower than the text grid: clear what lies to its right.
    const unsigned rom_right = GRID_COLUMNS * rom_pitch + 1;
    sheet.fill(rom_right, rom_top - 1, width - rom_right, height - rom_top + 1, DARK);

    const std::string problem = host::write_png(argv[1], sheet.image());
    if (!problem.empty()) {
        std::fprintf(stderr, "font-sheet: cannot write %s: %s\n", argv[1], problem.c_str());
        return 1;
    }
    return 0;
}
