/*
 * Resets the library's three static records by assigning each one whole, so no field keeps an
 * earlier value; the screen itself is not touched.
 */
#include "text/text_state.hpp"

void text_initialise_state() {
    text_writer_state() = TextWriterState{
        .screen_width = TEXT_COLUMNS,
        .screen_height = TEXT_ROWS,
        .screen_segment = TEXT_SCREEN_SEGMENT,
        .screen_base = 0,
        .attribute = 0x1F,
        .cursor_column = 1,
        .cursor_row = 1,
        .window_left = 1,
        .window_right = TEXT_COLUMNS,
        .window_top = 1,
        .window_bottom = TEXT_ROWS,
        .line_end_mode = LINE_END_WRAP_BITS,
    };
    const BoxCharacter blank{.character = 0x00, .attribute = 0x01};
    box_characters() = BoxCharacters{blank, blank, blank, blank, blank, blank};
    // Value-initialisation zeroes all the line's working values, steps included.
    text_line_statics() = TextLineStatics{};
}
