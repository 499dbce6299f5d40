// The figure's poses as pixel art: one character per pixel, read through the legend below.
// The colours are entries of the adapter's default mode 13h palette, and 64, which scene one
// programs to its brightest green (the sprig at the mouth of the sack).
#include "demo/figure_images.hpp"

#include <array>
#include <string_view>

namespace {

using Rows = std::array<std::string_view, FIGURE_HEIGHT>;

struct LegendEntry {
    char symbol;
    uint8_t colour;
};

constexpr LegendEntry LEGEND[] = {
    {'.', 0},    // transparent
    {'R', 40},   // bright red: the cap and the sack
    {'r', 4},    // dark red: the suit
    {'d', 113},  // darkest red-brown: the suit's shading and the far leg
    {'W', 31},   // white: the beard, the cap's band, the cuffs and the hem
    {'w', 29},   // light grey: the shade of the hair
    {'o', 30},   // pale grey: the bobble
    {'s', 91},   // skin
    {'p', 88},   // pink: the nose and the sack's shine
    {'e', 127},  // midnight blue: the eye and the boots
    {'k', 24},   // dark grey: the mittens
    {'g', 26},   // grey: the belt
    {'G', 28},   // light grey: the near boot's outline
    {'h', 25},   // darker grey: the far boot's outline
    {'y', 43},   // gold: the buckle
    {'O', 42},   // orange: the cord round the sack's neck
    {'V', 64},   // bright green: the sprig
};

constexpr int colour_of(char symbol) {
    for (const LegendEntry& entry : LEGEND) {
        if (entry.symbol == symbol) return entry.colour;
    }
    return -1;
}

// Every row full width, every symbol in the legend, and nothing outside the figure's columns.
constexpr bool rows_are_valid(const Rows& rows) {
    for (std::string_view row : rows) {
        if (row.size() != FIGURE_WIDTH) return false;
        for (uint16_t column = 0; column < FIGURE_WIDTH; ++column) {
            const int colour = colour_of(row[column]);
            if (colour < 0) return false;
            const bool inside = column >= FIGURE_FIRST_COLUMN && column <= FIGURE_LAST_COLUMN;
            if (colour != 0 && !inside) return false;
        }
    }
    return true;
}

constexpr FigureImage image_from(const Rows& rows) {
    FigureImage image{};
    for (uint16_t y = 0; y < FIGURE_HEIGHT; ++y) {
        for (uint16_t x = 0; x < FIGURE_WIDTH; ++x) {
            image.pixels[y * FIGURE_WIDTH + x] = static_cast<uint8_t>(colour_of(rows[y][x]));
        }
    }
    return image;
}

// Both legs together.
constexpr Rows STAND_ROWS = {
    "................RRRRR...........",  // 0
    ".............RRRRRRRRR..........", "...........RRRRRRRRRRRR.........",
    ".........ooRRR.RRRRRRRRR........", "........oooo...RRRRRRRRRR.......",
    ".........oo...WWWWWWWWWWWW......", "...........V..WWWWWWWWWWWW......",
    "..........RVR.wWWsssssssss......", ".........RRRRRwWWssssesssp......",
    ".........RROOOkkWWssssssspp.....",
    "........RpRRRkkkWWWWsWWWWW......",  // 10
    ".......RppRRRRkrWWWWWWWWWW......", "......RRpRRRRdrrrrdWWWWWWW......",
    "......RRRRRRRdrrrrdWWWWWWr......", "......RRRRRRRdrrrrdWWWWWrr......",
    "......RRRRRRRdrrrrdWWWWWrr......", "......RRRRRRRdrrrrdrWWWrrr......",
    "......RRRRRRRdrrrrdrrWWrrr......", "......RRRRRRRdWWWWdrrrrrrr......",
    "......rRRRRRRdkkkrrrrrrrrr......",
    "......rRRRRRRddkkkrrrrrrrr......",  // 20
    "......rrRRRRRdggggggggyygg......", ".......rRRRRRdggggggggyygg......",
    ".......rrRRRRddrrrrrrrrrrr......", "........rrRRRddrrrrrrrrrrr......",
    ".........rrrrddrrrrrrrrrrr......", ".............WWWWWWWWWWWWW......",
    ".............WWWWWWWWWWWWW......", "...............ddrrrrrr.........",
    "...............ddrrrrrr.........",
    "...............ddrrrrrr.........",  // 30
    "...............ddrrrrrr.........", "...............ddrrrrrr.........",
    "..............hhhGrrrrG.........", ".............heehGeeeeG.........",
    "............heeeeGeeeeeG........", "............heeeeGeeeeeeGG......",
    "............heeeeGeeeeeeeeG.....", "............heeeeGeeeeeeeeG.....",
    "............hhhhhGGGGGGGGGG.....",
};

// The near leg forward, the far leg stretched back; the near arm swings back.
constexpr Rows STRIDE_1_ROWS = {
    "................RRRRR...........",  // 0
    ".............RRRRRRRRR..........", "...........RRRRRRRRRRRR.........",
    ".........ooRRR.RRRRRRRRR........", "........oooo...RRRRRRRRRR.......",
    ".........oo...WWWWWWWWWWWW......", "...........V..WWWWWWWWWWWW......",
    "..........RVR.wWWsssssssss......", ".........RRRRRwWWssssesssp......",
    ".........RROOOkkWWssssssspp.....",
    "........RpRRRkkkWWWWsWWWWW......",  // 10
    ".......RppRRRRkrWWWWWWWWWW......", "......RRpRRRRdrrrrdWWWWWWW......",
    "......RRRRRRRdrrrrdWWWWWWr......", "......RRRRRRdrrrrdrWWWWWrr......",
    "......RRRRRRdrrrrdrWWWWWrr......", "......RRRRRdrrrrdrrrWWWrrr......",
    "......RRRRRdrrrrdrrrrWWrrr......", "......RRRRdWWWWdrrrrrrrrrr......",
    "......rRRRRkkkddrrrrrrrrrr......",
    "......rRRRRRkkkdrrrrrrrrrr......",  // 20
    "......rrRRRRRdggggggggyygg......", ".......rRRRRRdggggggggyygg......",
    ".......rrRRRRddrrrrrrrrrrr......", "........rrRRRddrrrrrrrrrrr......",
    ".........rrrrddrrrrrrrrrrr......", ".............WWWWWWWWWWWWW......",
    ".............WWWWWWWWWWWWW......", "..............ddrrrrrrr.........",
    ".............dddd.rrrrrr........",
    "............dddd...rrrrr........",  // 30
    "...........dddd....rrrrr........", "..........dddd.....rrrrrr.......",
    ".........hhhhh....GrrrrrG.......", "........heeeeh....GeeeeeG.......",
    ".......heeeeeh....GeeeeeeG......", "........heeeeeh...GeeeeeeeGG....",
    ".........heeeeh...GeeeeeeeeG....", "..........heeeh...GeeeeeeeeG....",
    "...........hhhh...GGGGGGGGGG....",
};

// The far leg forward, the near leg back; the near arm swings forward.
constexpr Rows STRIDE_2_ROWS = {
    "................RRRRR...........",  // 0
    ".............RRRRRRRRR..........", "...........RRRRRRRRRRRR.........",
    ".........ooRRR.RRRRRRRRR........", "........oooo...RRRRRRRRRR.......",
    ".........oo...WWWWWWWWWWWW......", "...........V..WWWWWWWWWWWW......",
    "..........RVR.wWWsssssssss......", ".........RRRRRwWWssssesssp......",
    ".........RROOOkkWWssssssspp.....",
    "........RpRRRkkkWWWWsWWWWW......",  // 10
    ".......RppRRRRkrWWWWWWWWWW......", "......RRpRRRRdrrrrdWWWWWWW......",
    "......RRRRRRRdrrrrdWWWWWWr......", "......RRRRRRRdrrrrrdWWWWrr......",
    "......RRRRRRRddrrrrdWWWWrr......", "......RRRRRRRdrdrrrrdWWWrr......",
    "......RRRRRRRdrrdrrrrdWWrr......", "......RRRRRRRdrrrdWWWWdrrr......",
    "......rRRRRRRdrrrrrkkkrrrr......",
    "......rRRRRRRdrrrrrrkkkrrr......",  // 20
    "......rrRRRRRdggggggggyygg......", ".......rRRRRRdggggggggyygg......",
    ".......rrRRRRddrrrrrrrrrrr......", "........rrRRRddrrrrrrrrrrr......",
    ".........rrrrddrrrrrrrrrrr......", ".............WWWWWWWWWWWWW......",
    ".............WWWWWWWWWWWWW......", "..............rrrrrrrd..........",
    ".............rrrrr.dddd.........",
    "............rrrr...dddd.........",  // 30
    "...........rrrr....dddd.........", "..........rrrr.....ddddd........",
    ".........GGGGG....hdddddh.......", "........GeeeeG....heeeeeh.......",
    ".......GeeeeeG....heeeeeeh......", "........GeeeeeG...heeeeeeehh....",
    ".........GeeeeG...heeeeeeeeh....", "..........GeeeG...heeeeeeeeh....",
    "...........GGGG...hhhhhhhhhh....",
};

static_assert(rows_are_valid(STAND_ROWS));
static_assert(rows_are_valid(STRIDE_1_ROWS));
static_assert(rows_are_valid(STRIDE_2_ROWS));

}  // namespace

constinit const FigureImage FIGURE_STAND = image_from(STAND_ROWS);
constinit const FigureImage FIGURE_STRIDE_1 = image_from(STRIDE_1_ROWS);
constinit const FigureImage FIGURE_STRIDE_2 = image_from(STRIDE_2_ROWS);
