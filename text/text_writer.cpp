// The markup writer, its cursor, attribute and window, the clear and the blink switch.
#include <cstdint>

#include "system/platform.hpp"
#include "text/text.hpp"
#include "text/text_state.hpp"

namespace {

constexpr uint8_t NUL = 0x00;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t CODE = '~';
constexpr uint8_t BACKGROUND = '&';

// A text that runs round its whole segment without a NUL has no end (a segment of nothing but
// LF bytes would never count against the limit); the write stops after one segment's worth.
constexpr uint32_t MOST_BYTES_READ = 0x10000;

constexpr int NO_COLOUR = -1;

// The colour a colour letter names: dark colours in lower case, bright ones in upper case.
int colour_of_letter(uint8_t letter) {
    switch (letter) {
        case 'l':
            return 0;
        case 'b':
            return 1;
        case 'g':
            return 2;
        case 'c':
            return 3;
        case 'r':
            return 4;
        case 'm':
            return 5;
        case 'y':
            return 6;
        case 'w':
            return 7;
        case 'L':
            return 8;
        case 'B':
            return 9;
        case 'G':
            return 10;
        case 'C':
            return 11;
        case 'R':
            return 12;
        case 'M':
            return 13;
        case 'Y':
            return 14;
        case 'W':
            return 15;
        default:
            return NO_COLOUR;
    }
}

int8_t low_signed_byte(uint16_t word) {
    return static_cast<int8_t>(static_cast<uint8_t>(word));
}

enum class Flow : uint8_t { go_on, end };

// One call of the writer: the cursor and attribute it works on, the text it reads and what it
// has counted against the limit. The state gets the cursor and attribute back at the end.
class MarkupWrite {
  public:
    MarkupWrite(TextWriterState& state, platform::FarPtr text, uint16_t limit)
        : state_(state),
          source_(text),
          limit_(limit),
          column_(state.cursor_column),
          row_(state.cursor_row),
          attribute_(state.attribute) {}

    void run() {
        while (element() == Flow::go_on && counted_ < limit_) {
        }
        state_.cursor_column = column_;
        state_.cursor_row = row_;
        state_.attribute = attribute_;
    }

  private:
    uint8_t read() {
        const uint8_t byte = platform::peek8(source_);
        source_ = source_ + 1;
        ++bytes_read_;
        return byte;
    }

    // One element of the markup: a character, a code, a line end or a skipped LF.
    Flow element() {
        if (bytes_read_ >= MOST_BYTES_READ) return Flow::end;
        uint8_t byte = read();
        if (byte == LF) return Flow::go_on;
        if (byte == NUL) return Flow::end;
        ++counted_;
        if (byte == CR) return next_line();
        if (byte != CODE) return put(byte);

        // A code is read whole, even when the limit runs out inside it.
        byte = read();
        ++counted_;
        if (byte == CODE) return put(byte);
        bool background = false;
        if (byte == BACKGROUND) {
            background = true;
            byte = read();
            ++counted_;
        }
        if (byte == NUL) return Flow::end;
        const int colour = colour_of_letter(byte);
        if (colour == NO_COLOUR) return put(byte);
        if (background) {
            attribute_ = static_cast<uint8_t>((attribute_ & 0x0F) | (colour << 4));
        } else {
            attribute_ = static_cast<uint8_t>((attribute_ & 0xF0) | colour);
        }
        state_.attribute = attribute_;
        return Flow::go_on;
    }

    // The cursor is used as it stands, inside the window or not; only a cell off the page ends
    // the write, so that nothing is ever stored outside it.
    bool cursor_on_page() const {
        return column_ >= 1 && column_ <= state_.screen_width && row_ >= 1 &&
               row_ <= state_.screen_height;
    }

    Flow put(uint8_t character) {
        if (!cursor_on_page()) return Flow::end;
        const auto cell_index =
            static_cast<uint16_t>((row_ - 1) * state_.screen_width + (column_ - 1));
        const platform::FarPtr cell(state_.screen_segment,
                                    static_cast<uint16_t>(state_.screen_base + 2 * cell_index));
        platform::poke16(cell, static_cast<uint16_t>(character | (attribute_ << 8)));

        if (column_ < state_.window_right) {
            column_ = static_cast<int8_t>(column_ + 1);
            return Flow::go_on;
        }
        // The line is full.
        if ((state_.line_end_mode & LINE_END_WRAP_BITS) != 0) return next_line();
        return skip_rest_of_line() == Flow::go_on ? next_line() : Flow::end;
    }

    // Clip mode: the rest of the source line is dropped, up to and including its CR; every
    // byte dropped counts, LF included.
    Flow skip_rest_of_line() {
        for (;;) {
            if (counted_ >= limit_ || bytes_read_ >= MOST_BYTES_READ) return Flow::end;
            const uint8_t byte = read();
            if (byte == NUL) return Flow::end;
            ++counted_;
            if (byte == CR) return Flow::go_on;
        }
    }

    // A line end below the window's bottom row ends the write, leaving the cursor there.
    Flow next_line() {
        column_ = state_.window_left;
        row_ = static_cast<int8_t>(row_ + 1);
        return row_ > state_.window_bottom ? Flow::end : Flow::go_on;
    }

    TextWriterState& state_;
    platform::FarPtr source_;
    uint32_t bytes_read_ = 0;
    uint32_t counted_ = 0;  // wide, so that a code at the end of a 65535 limit cannot wrap it
    const uint16_t limit_;
    int8_t column_;
    int8_t row_;
    uint8_t attribute_;
};

}  // namespace

void text_write_markup(platform::FarPtr text, uint16_t limit) {
    if (limit == 0) return;
    MarkupWrite(text_writer_state(), text, limit).run();
}

void text_set_cursor(uint16_t column, uint16_t row) {
    TextWriterState& state = text_writer_state();
    state.cursor_column = low_signed_byte(column);
    state.cursor_row = low_signed_byte(row);
}

void text_set_attribute(uint16_t attribute) {
    text_writer_state().attribute = static_cast<uint8_t>(attribute);
}

void text_set_window(uint16_t left, uint16_t right, uint16_t top, uint16_t bottom) {
    TextWriterState& state = text_writer_state();
    state.window_left = low_signed_byte(left);
    state.window_right = low_signed_byte(right);
    state.window_top = low_signed_byte(top);
    state.window_bottom = low_signed_byte(bottom);
}

// The whole page at B800h:0, whatever segment and base the writer is configured with.
void text_clear(uint16_t cell) {
    for (uint16_t index = 0; index < TEXT_COLUMNS * TEXT_ROWS; ++index) {
        platform::poke16(platform::FarPtr(TEXT_SCREEN_SEGMENT, static_cast<uint16_t>(2 * index)),
                         cell);
    }
    TextWriterState& state = text_writer_state();
    state.cursor_column = 1;
    state.cursor_row = 1;
}

void text_set_bright_backgrounds(uint16_t enabled) {
    // INT 10h function 1003h: selector 0 gives bright backgrounds, 1 blinking.
    platform::bios_toggle_blink(enabled != 0 ? 0 : 1);
}
