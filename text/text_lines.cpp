// Lines of cells, quadrilateral outlines and boxes of line-drawing characters.
#include <cstdint>
#include <initializer_list>

#include "system/platform.hpp"
#include "text/text.hpp"
#include "text/text_state.hpp"

namespace {

// The cell at a 1-based column and row of an 80-column buffer at segment:base; the offset
// wraps inside the segment.
platform::FarPtr buffer_cell(uint16_t segment, uint16_t base, int32_t column, int32_t row) {
    return platform::FarPtr(
        segment, static_cast<uint16_t>(base + (row - 1) * TEXT_ROW_BYTES + (column - 1) * 2));
}

// Packs the pair as a screen cell, character low and attribute high: character 0xDA with attribute
// 0x1F gives 0x1FDA.
uint16_t cell_of(BoxCharacter box_character) {
    return static_cast<uint16_t>(box_character.character | (box_character.attribute << 8));
}

// Characters alone, without attributes, since a box may change its attribute and keep its
// characters. The sets below are filled by position, so the field order matters.
struct BoxSet {
    uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};
constexpr BoxSet SINGLE_LINE_SET{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr BoxSet DOUBLE_LINE_SET{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

// Updates the box characters shared by successive calls, which is how a later box can reuse the
// earlier ones.
void set_box_characters(uint16_t style, uint8_t attribute) {
    BoxCharacters& box = box_characters();
    const auto signed_style = static_cast<int16_t>(style);
    BoxSet set{};
    bool new_characters = true;
    // The two named styles are negative as signed numbers, so they are tested before the sign.
    // Style 0x0123 then fills all six places with 0x23, while 0xFFFD keeps what is there.
    if (style == BOX_SINGLE_LINE) {
        set = SINGLE_LINE_SET;
    } else if (style == BOX_DOUBLE_LINE) {
        set = DOUBLE_LINE_SET;
    } else if (signed_style >= 0) {
        const auto character = static_cast<uint8_t>(style);
        set = BoxSet{character, character, character, character, character, character};
    } else {
        new_characters = false;  // the previous box's characters stay
    }
    if (new_characters) {
        box.top_left.character = set.top_left;
        box.top_right.character = set.top_right;
        box.bottom_left.character = set.bottom_left;
        box.bottom_right.character = set.bottom_right;
        box.horizontal.character = set.horizontal;
        box.vertical.character = set.vertical;
    }
    for (BoxCharacter* each : {&box.top_left, &box.top_right, &box.bottom_left, &box.bottom_right,
                               &box.horizontal, &box.vertical}) {
        each->attribute = attribute;
    }
}

// One row of the outline: a corner, `inner` horizontals, a corner.
void box_edge_row(platform::FarPtr at, uint32_t inner, uint16_t first, uint16_t middle,
                  uint16_t last) {
    platform::poke16(at, first);
    // A box two columns wide has an inner count of 0: the loop writes nothing and the corners land
    // side by side, at byte offsets 0 and 2.
    for (uint32_t i = 1; i <= inner; ++i)
        platform::poke16(at + static_cast<uint16_t>(2 * i), middle);
    platform::poke16(at + static_cast<uint16_t>(2 * (inner + 1)), last);
}

}  // namespace

// Steps one cell at a time along the longer axis and adds the shorter delta to an error; when that
// reaches the longer delta, it also steps along the shorter axis. From (1, 1) to (6, 3) the deltas
// are 5 and 2, the error runs 2, 4, 1, 3, 0, 2, and the cells are (1,1), (2,1), (3,1), (4,2),
// (5,2), (6,3).
void text_draw_line(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t cell,
                    uint16_t segment, uint16_t base) {
    // Coordinates are signed 16-bit values, widened before subtracting: 32767 minus -32768 is
    // 65535, which would not fit an int16_t.
    const int32_t dx = int32_t{static_cast<int16_t>(x2)} - static_cast<int16_t>(x1);
    const int32_t dy = int32_t{static_cast<int16_t>(y2)} - static_cast<int16_t>(y1);
    // A backward step is kept as its 16-bit complement: -2 becomes 0xFFFE, which moves the offset
    // back one cell modulo 65536.
    const auto horizontal_step = static_cast<uint16_t>(dx < 0 ? -2 : 2);
    const auto vertical_step = static_cast<uint16_t>(dy < 0 ? -TEXT_ROW_BYTES : TEXT_ROW_BYTES);
    const auto delta_x = static_cast<uint32_t>(dx < 0 ? -dx : dx);
    const auto delta_y = static_cast<uint32_t>(dy < 0 ? -dy : dy);

    platform::FarPtr at =
        buffer_cell(segment, base, static_cast<int16_t>(x1), static_cast<int16_t>(y1));
    // Both deltas fit 16 bits, so the error (always below the major delta before the add)
    // stays below 2^17 here.
    uint32_t error = 0;
    // Equal deltas count as x-major; the error then reaches the limit on each pass, giving a pure
    // diagonal.
    const bool x_major = delta_x >= delta_y;
    const uint32_t major = x_major ? delta_x : delta_y;
    const uint32_t minor = x_major ? delta_y : delta_x;
    const uint16_t major_step = x_major ? horizontal_step : vertical_step;
    const uint16_t minor_step = x_major ? vertical_step : horizontal_step;
    // The inclusive bound writes major + 1 cells, so both ends are drawn. A line whose ends
    // coincide has major 0 and still writes its one cell.
    for (uint32_t i = 0; i <= major; ++i) {
        platform::poke16(at, cell);
        at = at + major_step;
        error += minor;
        if (error >= major) {
            error -= major;
            at = at + minor_step;
        }
    }

    // Leaves this line's working values in the library's shared state, replacing those of the line
    // before. The error is the one after the final add: 2 in the example above.
    TextLineStatics& statics = text_line_statics();
    statics.horizontal_step = horizontal_step;
    statics.vertical_step = vertical_step;
    statics.delta_x = static_cast<uint16_t>(delta_x);
    statics.delta_y = static_cast<uint16_t>(delta_y);
    statics.error = static_cast<uint16_t>(error);
}

void text_draw_quad(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t x3, uint16_t y3,
                    uint16_t x4, uint16_t y4, uint16_t cell) {
    text_draw_line(x1, y1, x2, y2, cell, TEXT_SCREEN_SEGMENT, 0);
    text_draw_line(x2, y2, x4, y4, cell, TEXT_SCREEN_SEGMENT, 0);
    text_draw_line(x3, y3, x4, y4, cell, TEXT_SCREEN_SEGMENT, 0);
    // The line statics end up holding the values of this left side, the last one drawn. Each
    // corner is stored twice, harmlessly, since all sides use the same cell.
    text_draw_line(x1, y1, x3, y3, cell, TEXT_SCREEN_SEGMENT, 0);
}

void text_draw_box(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t style,
                   uint16_t attribute, uint16_t segment, uint16_t base) {
    // Must come before the size test: even a box too small to draw sets the characters that a
    // later box may reuse.
    set_box_characters(style, static_cast<uint8_t>(attribute));

    const int32_t left_column = static_cast<int16_t>(left);
    const int32_t top_row = static_cast<int16_t>(top);
    // Both edges are included, hence the + 1: columns 3 to 12 give a width of 10 and an inner
    // width of 8.
    const int32_t width = int32_t{static_cast<int16_t>(right)} - left_column + 1;
    const int32_t height = int32_t{static_cast<int16_t>(bottom)} - top_row + 1;
    // Too small for two corners a side: there is no outline to draw.
    if (width < 2 || height < 2) return;

    const BoxCharacters& box = box_characters();
    // The size test above keeps this subtraction from going negative and turning into a huge
    // unsigned count.
    const auto inner_width = static_cast<uint32_t>(width - 2);
    box_edge_row(buffer_cell(segment, base, left_column, top_row), inner_width,
                 cell_of(box.top_left), cell_of(box.horizontal), cell_of(box.top_right));
    // Covers only the rows between the two edges. For rows 5 to 8 the height is 4 and the loop
    // draws 6 and 7; a box two rows high skips it.
    for (int32_t row = top_row + 1; row < top_row + height - 1; ++row) {
        platform::poke16(buffer_cell(segment, base, left_column, row), cell_of(box.vertical));
        platform::poke16(buffer_cell(segment, base, left_column + width - 1, row),
                         cell_of(box.vertical));
    }
    box_edge_row(buffer_cell(segment, base, left_column, top_row + height - 1), inner_width,
                 cell_of(box.bottom_left), cell_of(box.horizontal), cell_of(box.bottom_right));
}
