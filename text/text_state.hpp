// The text screen library's static records: the markup writer's state, the box drawer's six
// box characters and the cell line's working values. They live in the library's region of the
// data segment for the whole run; no text operation is reentrant because of them.
#pragma once

#include <cstdint>

#include "system/data_segment.hpp"
#include "system/pc.hpp"
#include "system/platform.hpp"

#pragma pack(push, 1)

// Where the writer writes, its cursor, its current attribute and its window. Screen width,
// height, segment, base and line-end mode are fixed configuration: nothing sets them.
struct TextWriterState {
    uint16_t screen_width;   // cells per row; the writer's address rule uses it
    uint16_t screen_height;  // rows; the writer keeps every store on the page it spans
    uint16_t screen_segment;
    uint16_t screen_base;  // offset of column 1, row 1
    uint8_t attribute;
    int8_t cursor_column;  // 1-based
    int8_t cursor_row;
    int8_t window_left;     // where every new line starts
    int8_t window_right;    // last column of a line
    int8_t window_top;      // recorded only: the writer never moves upward
    int8_t window_bottom;   // last row the writer may move to
    uint8_t line_end_mode;  // bit 4 or 5 set: wrap at the right edge; both clear: clip there
};

// One box character with its attribute, character first as in a screen cell.
struct BoxCharacter {
    uint8_t character;
    uint8_t attribute;
};

// The box drawer's characters, kept from one box to the next.
struct BoxCharacters {
    BoxCharacter top_left;
    BoxCharacter top_right;
    BoxCharacter bottom_left;
    BoxCharacter bottom_right;
    BoxCharacter horizontal;
    BoxCharacter vertical;
};

// The cell line's working values, left as the last line set them.
struct TextLineStatics {
    uint16_t horizontal_step;  // +2 or -2 (FFFEh) bytes
    uint16_t vertical_step;    // +160 or -160 bytes
    uint16_t delta_x;          // |x2 - x1|
    uint16_t delta_y;          // |y2 - y1|
    uint16_t error;            // below the major delta between steps
};

#pragma pack(pop)

inline constexpr uint16_t TEXT_WRITER_STATE_OFFSET = data_segment::TEXT.offset;
inline constexpr uint16_t BOX_CHARACTERS_OFFSET =
    TEXT_WRITER_STATE_OFFSET + sizeof(TextWriterState);
inline constexpr uint16_t TEXT_LINE_STATICS_OFFSET = BOX_CHARACTERS_OFFSET + sizeof(BoxCharacters);
static_assert(TEXT_LINE_STATICS_OFFSET + sizeof(TextLineStatics) <= data_segment::TEXT.end());

// The colour text page and its layout, as the BIOS sets it up in mode 3.
using pc::TEXT_SCREEN_SEGMENT;
inline constexpr uint16_t TEXT_COLUMNS = 80;
inline constexpr uint16_t TEXT_ROWS = 25;
inline constexpr uint16_t TEXT_ROW_BYTES = 2 * TEXT_COLUMNS;

// Line-end mode bits that select wrapping.
inline constexpr uint8_t LINE_END_WRAP_BITS = 0x30;

inline TextWriterState& text_writer_state() {
    return platform::record<TextWriterState>(TEXT_WRITER_STATE_OFFSET);
}
inline BoxCharacters& box_characters() {
    return platform::record<BoxCharacters>(BOX_CHARACTERS_OFFSET);
}
inline TextLineStatics& text_line_statics() {
    return platform::record<TextLineStatics>(TEXT_LINE_STATICS_OFFSET);
}

// Puts the library's records at their values as loaded: the writer on the whole 80 x 25 page at
// B800h:0 in bright white on blue with the cursor at (1, 1) and wrapping on; every box
// character 0 in attribute 01h.
void text_initialise_state();
