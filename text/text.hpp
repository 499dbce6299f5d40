// The text screen library: writing into the 80 x 25 colour text page at B800h.
//
// A cell is 16 bits: the character in the low byte (first in memory), the attribute in the high
// byte (foreground bits 0-3, background bits 4-7). Every character is one 16-bit store.
//
// Sections: the markup writer and its window (stateful, TextWriterState) - cells and blocks -
// lines, quadrilaterals and boxes - scrolling.
#pragma once

#include <cstdint>

#include "system/platform.hpp"
#include "text/text_state.hpp"

// --- the markup writer
// ----------------------------------------------------------------------------
//
// Markup: CR ends a line, LF is skipped (and not counted), NUL ends the text; "~" and a colour
// letter set the foreground, "~&" and a colour letter the background; "~~" writes a tilde; "~"
// or "~&" before any other byte writes that byte alone. Colour letters: l b g c r m y w for
// 0-7, L B G C R M Y W for 8-15.

// Writes `text` at the cursor, consuming at most `limit` bytes, and leaves the cursor and the
// attribute in the state for the next write. The write ends at the NUL, at the limit, when a
// line end would pass the window's bottom row, or before a character whose cell would lie off
// the 80 x 25 page (the writer never stores outside it, wherever the cursor was left).
void text_write_markup(platform::FarPtr text, uint16_t limit);
// Positions are 1-based and unchecked.
void text_set_cursor(uint16_t column, uint16_t row);
void text_set_attribute(uint16_t attribute);
// The cursor is not moved.
void text_set_window(uint16_t left, uint16_t right, uint16_t top, uint16_t bottom);
// Stores `cell` into every cell of the page at B800h:0 and homes the cursor to (1, 1).
void text_clear(uint16_t cell);
// Nonzero: attribute bit 7 selects bright backgrounds; zero: it makes the cell blink.
void text_set_bright_backgrounds(uint16_t enabled);

// --- cells and blocks
// ------------------------------------------------------------------------------
//
// These address the page at B800h:0 with 1-based columns and rows, 160 bytes a row. Nothing is
// clipped: offsets wrap inside segment B800h, so no store ever leaves it. A width or height of
// 0 touches nothing.

void text_put_cell(uint16_t column, uint16_t row, uint16_t cell);
void text_fill_block(uint16_t column, uint16_t row, uint16_t width, uint16_t height, uint16_t cell);
// Changes only the attribute byte of each cell.
void text_set_block_attribute(uint16_t column, uint16_t row, uint16_t width, uint16_t height,
                              uint16_t attribute);
// A TextBlock: width word, height word, then width x height cells row by row.
void text_put_block(platform::FarPtr block, uint16_t column, uint16_t row);
void text_capture_block(platform::FarPtr destination, uint16_t column, uint16_t row, uint16_t width,
                        uint16_t height);

// --- lines, quadrilaterals and boxes
// ---------------------------------------------------------------

// Draws a line of cells, both ends included, into the 80-column buffer at segment:base.
void text_draw_line(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t cell,
                    uint16_t segment, uint16_t base);
// Corners top-left, top-right, bottom-left, bottom-right: lines 1-2, 2-4, 3-4, 1-3 on the page.
void text_draw_quad(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t x3, uint16_t y3,
                    uint16_t x4, uint16_t y4, uint16_t cell);

inline constexpr uint16_t BOX_SINGLE_LINE = 0xFFFF;  // style -1
inline constexpr uint16_t BOX_DOUBLE_LINE = 0xFFFE;  // style -2
// Draws a box outline of box characters into the 80-column buffer at segment:base; the inside
// is untouched. Style -1 single lines, -2 double lines, 0 or above all six characters the
// style's low byte, any other negative style the previous box's characters; the attribute
// always becomes `attribute`. A box needs at least 2 columns and 2 rows: a smaller one (or one
// whose right or bottom lies before its left or top) sets the characters and draws nothing.
void text_draw_box(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t style,
                   uint16_t attribute, uint16_t segment, uint16_t base);

// --- scrolling
// -------------------------------------------------------------------------------------
//
// The rectangle is given by 0-based corners, both included, on the page at B800h:0. A nonzero
// fill is stored into the strip the move vacates; a fill of 0 leaves it as it was. An amount
// as large as the rectangle or larger moves nothing and (with a fill) fills the whole of it;
// a rectangle whose right or bottom lies before its left or top is left alone.

void text_scroll_up(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t amount,
                    uint16_t fill);
void text_scroll_down(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t amount,
                      uint16_t fill);
void text_scroll_left(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t amount,
                      uint16_t fill);
void text_scroll_right(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                       uint16_t amount, uint16_t fill);
