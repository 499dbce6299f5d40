#include "machine/vga.hpp"

#include <algorithm>

// Sections: the default palettes - the beam - ports - mode set - the picture.

namespace machine {

// --- the default palettes -----------------------------------------------------------------------

namespace {

constexpr uint8_t TWO_THIRDS = 42;
constexpr uint8_t ONE_THIRD = 21;

// Mode 03h: DAC index bits 0-2 are blue, green and red at two thirds, bits 3-5 the same
// colours at one third, which is how an EGA monitor's six colour wires add up.
constexpr DacPalette make_text_palette() {
    DacPalette palette{};
    for (unsigned i = 0; i < 64; ++i) {
        const auto level = [i](unsigned strong_bit, unsigned weak_bit) {
            return static_cast<uint8_t>(((i >> strong_bit) & 1) * TWO_THIRDS +
                                        ((i >> weak_bit) & 1) * ONE_THIRD);
        };
        palette[i] = {level(2, 5), level(1, 4), level(0, 3)};
    }
    return palette;
}

// Mode 13h: the 16 colours of the text screen, 16 greys, then nine blocks of 24 hues (three
// intensities by three saturations) walking the colour wheel from blue, and 8 blacks.
constexpr DacPalette make_graphics_palette() {
    DacPalette palette{};
    for (unsigned i = 0; i < 16; ++i) {
        const auto level = [i](unsigned bit) {
            return static_cast<uint8_t>(((i >> bit) & 1) * TWO_THIRDS + ((i >> 3) & 1) * ONE_THIRD);
        };
        palette[i] = {level(2), level(1), level(0)};
    }
    palette[6].green = ONE_THIRD;  // brown, not dark yellow, as on a colour monitor

    constexpr uint8_t GREYS[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (unsigned i = 0; i < 16; ++i) palette[16 + i] = {GREYS[i], GREYS[i], GREYS[i]};

    // Each block spans five levels from its floor (the saturation) to its ceiling (the
    // intensity), at quarters rounded to nearest with ties going down.
    constexpr unsigned CEILINGS[3] = {63, 28, 16};
    constexpr unsigned FLOORS[3][3] = {{0, 31, 45}, {0, 14, 20}, {0, 8, 11}};
    // The wheel, as the channel that moves on each of its six legs and which way it moves:
    // red up, blue down, green up, red down, blue up, green down.
    constexpr unsigned LEG_CHANNEL[6] = {0, 2, 1, 0, 2, 1};
    constexpr int LEG_STEP[6] = {+1, -1, +1, -1, +1, -1};
    constexpr unsigned HUES_PER_BLOCK = 24;

    unsigned next = 32;
    for (unsigned intensity = 0; intensity < 3; ++intensity) {
        for (unsigned saturation = 0; saturation < 3; ++saturation) {
            const unsigned floor = FLOORS[intensity][saturation];
            const unsigned span = CEILINGS[intensity] - floor;
            uint8_t levels[5] = {};
            for (unsigned k = 0; k < 5; ++k) {
                levels[k] = static_cast<uint8_t>(floor + (span * k + 1) / 4);
            }
            int position[3] = {0, 0, 4};  // level indices of red, green, blue: pure blue
            for (unsigned hue = 0; hue < HUES_PER_BLOCK; ++hue) {
                palette[next++] = {levels[position[0]], levels[position[1]], levels[position[2]]};
                const unsigned leg = hue / 4;
                position[LEG_CHANNEL[leg]] += LEG_STEP[leg];
            }
        }
    }
    return palette;  // 248-255 stay black
}

constexpr DacPalette TEXT_PALETTE = make_text_palette();
constexpr DacPalette GRAPHICS_PALETTE = make_graphics_palette();

static_assert(GRAPHICS_PALETTE[55] == Rgb6{0, 16, 63});
static_assert(GRAPHICS_PALETTE[104] == Rgb6{0, 0, 28});
static_assert(GRAPHICS_PALETTE[247] == Rgb6{11, 12, 16});

// The attribute controller's defaults: colour 6 shows DAC 14h (brown) and the bright colours
// DAC 38h-3Fh, so that text colours land on the EGA palette.
constexpr std::array<uint8_t, 16> TEXT_ATTRIBUTE_PALETTE = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
constexpr uint8_t TEXT_MODE_CONTROL = 0x0C;      // blink, line graphics
constexpr uint8_t GRAPHICS_MODE_CONTROL = 0x41;  // 8-bit colour, graphics
constexpr uint8_t TEXT_PANNING = 0x08;           // no shift with 9-dot characters
constexpr uint8_t ATTRIBUTE_PALETTE_DRIVES_SCREEN = 0x20;

constexpr uint8_t TEXT_SCAN_LINE_REGISTER = 0x4F;      // 16-line characters
constexpr uint8_t GRAPHICS_SCAN_LINE_REGISTER = 0x41;  // each line shown twice
constexpr uint8_t TEXT_CURSOR_START = 0x0D;
constexpr uint8_t TEXT_CURSOR_END = 0x0E;

// The ports, by the register behind each.
constexpr uint16_t PORT_ATTRIBUTE = 0x3C0;  // index, then data, by the flip-flop
constexpr uint16_t PORT_ATTRIBUTE_DATA_READ = 0x3C1;
constexpr uint16_t PORT_PEL_MASK = 0x3C6;
constexpr uint16_t PORT_DAC_READ_INDEX = 0x3C7;  // read back: the DAC's state
constexpr uint16_t PORT_DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t PORT_DAC_DATA = 0x3C9;
constexpr uint16_t PORT_CRTC_INDEX = 0x3D4;
constexpr uint16_t PORT_CRTC_DATA = 0x3D5;
constexpr uint16_t PORT_INPUT_STATUS = 0x3DA;

// The bits the registers decode.
constexpr uint8_t ATTRIBUTE_INDEX_BITS = 0x1F;
constexpr uint8_t ATTRIBUTE_ADDRESS_BITS = 0x3F;  // the index and the palette source bit
constexpr uint8_t ATTRIBUTE_PALETTE_REGISTERS = 0x10;
constexpr uint8_t SIX_BITS = 0x3F;  // a palette register, a DAC level
constexpr uint8_t LOW_FOUR_BITS = 0x0F;
constexpr uint8_t ALL_PLANES = 0x0F;
constexpr uint8_t DAC_STATE_READING = 0x03;
constexpr uint8_t DAC_STATE_WRITING = 0x00;
constexpr uint8_t CRTC_INDEX_BITS = 0x1F;
constexpr uint8_t CRTC_LAST_REGISTER = 0x18;
constexpr uint8_t CURSOR_START_BITS = 0x3F;
constexpr uint8_t CURSOR_END_BITS = 0x7F;
// Mode control bit 7: DAC bits 5-4 come from colour select bits 1-0, not the palette register.
constexpr uint8_t MODE_CONTROL_SELECT_BITS_5_4 = 0x80;
constexpr uint8_t COLOUR_SELECT_BITS_5_4 = 0x03;
constexpr uint8_t COLOUR_SELECT_BITS_7_6 = 0x0C;

}  // namespace

DacPalette default_text_palette() {
    return TEXT_PALETTE;
}
DacPalette default_graphics_palette() {
    return GRAPHICS_PALETTE;
}

// --- the beam -----------------------------------------------------------------------------------

namespace {

// The dot the beam is at during tick t, counted from power-on: floor(t * dot clock / PIT rate),
// split so that it never overflows.
uint64_t dot_at(Tick t) {
    return (t / TICKS_PER_SECOND) * Vga::DOT_CLOCK_HZ +
           (t % TICKS_PER_SECOND) * Vga::DOT_CLOCK_HZ / TICKS_PER_SECOND;
}

// The first tick during which the beam has reached dot d: the exact inverse of `dot_at`.
Tick tick_of_dot(uint64_t d) {
    return (d / Vga::DOT_CLOCK_HZ) * TICKS_PER_SECOND +
           ((d % Vga::DOT_CLOCK_HZ) * TICKS_PER_SECOND + Vga::DOT_CLOCK_HZ - 1) / Vga::DOT_CLOCK_HZ;
}

}  // namespace

static_assert(Vga::FRAME_PERIOD.numerator ==
              uint64_t{TICKS_PER_SECOND} * Vga::DOTS_PER_LINE * Vga::LINES_PER_FRAME);

Tick Vga::retrace_start(uint64_t frame) {
    return tick_of_dot(frame * DOTS_PER_FRAME + uint64_t{RETRACE_FIRST_LINE} * DOTS_PER_LINE);
}

uint8_t Vga::input_status(Tick t) const {
    const uint64_t dot_in_frame = dot_at(t) % DOTS_PER_FRAME;
    const uint64_t line = dot_in_frame / DOTS_PER_LINE;
    const uint64_t dot_in_line = dot_in_frame % DOTS_PER_LINE;
    uint8_t status = 0;
    if (line >= RETRACE_FIRST_LINE && line < RETRACE_FIRST_LINE + RETRACE_LINES) {
        status |= STATUS_VERTICAL_RETRACE;
    }
    // The bit is the inverted display enable: set in the borders as well as in the blanking.
    if (line >= VISIBLE_LINES || dot_in_line >= VISIBLE_DOTS) status |= STATUS_DISPLAY_DISABLED;
    return status;
}

Vga::Vga(Memory& memory, Scheduler& scheduler, HostSink& sink, std::function<void()> after_retrace)
    : memory_(memory),
      scheduler_(scheduler),
      sink_(sink),
      after_retrace_(std::move(after_retrace)),
      retrace_timer_(scheduler, [this] { on_retrace(); }) {
    set_mode(VideoMode::text);
    load_default_palette(VideoMode::text);
    retrace_timer_.arm_at(retrace_start(0));
}

void Vga::on_retrace() {
    ++frame_number_;
    FrameOffer offer(scheduler_.now(), frame_number_, [this] { return frame(); });
    sink_.present(offer);
    retrace_timer_.arm_at(retrace_start(frame_number_));
    if (after_retrace_) after_retrace_();
}

// --- ports --------------------------------------------------------------------------------------

uint8_t Vga::port_read(uint16_t port) {
    switch (port) {
        case PORT_ATTRIBUTE:
            return attribute_address_;
        case PORT_ATTRIBUTE_DATA_READ:
            return attribute_[attribute_address_ & ATTRIBUTE_INDEX_BITS];
        case PORT_PEL_MASK:
            return pel_mask_;
        case PORT_DAC_READ_INDEX:
            return dac_reading_ ? DAC_STATE_READING : DAC_STATE_WRITING;
        case PORT_DAC_WRITE_INDEX:
            return dac_address_;
        case PORT_DAC_DATA:
            return read_dac_data();
        case PORT_CRTC_INDEX:
            return crtc_index_;
        case PORT_CRTC_DATA:
            return crtc_index_ <= CRTC_LAST_REGISTER ? crtc_[crtc_index_] : 0xFF;
        case PORT_INPUT_STATUS:
            // Reading input status also sends the attribute flip-flop back to the index.
            attribute_data_next_ = false;
            return input_status(scheduler_.now());
        default:
            return 0xFF;
    }
}

void Vga::port_write(uint16_t port, uint8_t value) {
    if (port == 0x3C0 || port == 0x3C6 || port == 0x3C9) palette_stale_ = true;
    switch (port) {
        case PORT_ATTRIBUTE:
            write_attribute(value);
            break;
        case PORT_PEL_MASK:
            pel_mask_ = value;
            break;
        case PORT_DAC_READ_INDEX:
            // The DAC fetches the entry at once and moves its one address register past it.
            dac_address_ = static_cast<uint8_t>(value + 1);
            dac_component_ = 0;
            dac_reading_ = true;
            break;
        case PORT_DAC_WRITE_INDEX:
            dac_address_ = value;
            dac_component_ = 0;
            dac_reading_ = false;
            break;
        case PORT_DAC_DATA:
            write_dac_data(value);
            break;
        case PORT_CRTC_INDEX:
            crtc_index_ = value & CRTC_INDEX_BITS;
            break;
        case PORT_CRTC_DATA:
            if (crtc_index_ <= CRTC_LAST_REGISTER) crtc_[crtc_index_] = value;
            break;
        default:
            break;  // 3C1h is read-only; the rest is not modelled
    }
}

void Vga::write_attribute(uint8_t value) {
    if (!attribute_data_next_) {
        attribute_address_ = value & ATTRIBUTE_ADDRESS_BITS;
        attribute_data_next_ = true;
        return;
    }
    attribute_data_next_ = false;
    const uint8_t index = attribute_address_ & ATTRIBUTE_INDEX_BITS;
    if (index < ATTRIBUTE_PALETTE_REGISTERS) {
        attribute_[index] = value & SIX_BITS;
    } else if (index <= ATTRIBUTE_COLOUR_SELECT) {
        attribute_[index] = value;
    }
}

uint8_t Vga::read_dac_data() {
    const auto entry = static_cast<uint8_t>(dac_address_ - 1);
    const uint8_t value = dac_[entry * 3u + dac_component_];
    if (++dac_component_ == 3) {
        dac_component_ = 0;
        ++dac_address_;  // wraps FFh -> 00h
    }
    return value;
}

void Vga::write_dac_data(uint8_t value) {
    dac_pending_[dac_component_] = value & SIX_BITS;
    if (++dac_component_ < 3) return;
    dac_component_ = 0;
    for (unsigned c = 0; c < 3; ++c) dac_[dac_address_ * 3u + c] = dac_pending_[c];
    ++dac_address_;
}

std::array<uint8_t, 3> Vga::dac_entry(uint8_t index) const {
    return {dac_[index * 3u], dac_[index * 3u + 1], dac_[index * 3u + 2]};
}

// --- mode set -----------------------------------------------------------------------------------

void Vga::set_mode(VideoMode mode) {
    mode_ = mode;
    palette_stale_ = true;
    pel_mask_ = 0xFF;
    attribute_.fill(0);
    attribute_address_ = ATTRIBUTE_PALETTE_DRIVES_SCREEN;
    attribute_data_next_ = false;
    attribute_[ATTRIBUTE_PLANE_ENABLE] = ALL_PLANES;
    crtc_.fill(0);
    crtc_index_ = 0;
    if (mode == VideoMode::text) {
        for (unsigned i = 0; i < 16; ++i) attribute_[i] = TEXT_ATTRIBUTE_PALETTE[i];
        attribute_[ATTRIBUTE_MODE_CONTROL] = TEXT_MODE_CONTROL;
        attribute_[ATTRIBUTE_PANNING] = TEXT_PANNING;
        crtc_[CRTC_MAXIMUM_SCAN_LINE] = TEXT_SCAN_LINE_REGISTER;
        set_cursor_shape(TEXT_CURSOR_START, TEXT_CURSOR_END);
    } else {
        for (unsigned i = 0; i < 16; ++i) attribute_[i] = static_cast<uint8_t>(i);
        attribute_[ATTRIBUTE_MODE_CONTROL] = GRAPHICS_MODE_CONTROL;
        crtc_[CRTC_MAXIMUM_SCAN_LINE] = GRAPHICS_SCAN_LINE_REGISTER;
    }
    set_cursor(0, 0);
}

void Vga::load_default_palette(VideoMode mode) {
    const DacPalette& palette = mode == VideoMode::text ? TEXT_PALETTE : GRAPHICS_PALETTE;
    palette_stale_ = true;
    for (unsigned i = 0; i < 256; ++i) {
        dac_[i * 3] = palette[i].red;
        dac_[i * 3 + 1] = palette[i].green;
        dac_[i * 3 + 2] = palette[i].blue;
    }
    // As after the BIOS's 768 writes: the address has wrapped back to 0.
    dac_address_ = 0;
    dac_component_ = 0;
    dac_reading_ = false;
}

void Vga::set_bright_backgrounds(bool bright) {
    palette_stale_ = true;
    uint8_t& control = attribute_[ATTRIBUTE_MODE_CONTROL];
    control = static_cast<uint8_t>(bright ? (control & ~MODE_CONTROL_BLINK)
                                          : (control | MODE_CONTROL_BLINK));
}

bool Vga::bright_backgrounds() const {
    return (attribute_[ATTRIBUTE_MODE_CONTROL] & MODE_CONTROL_BLINK) == 0;
}

void Vga::set_cursor(uint8_t column, uint8_t row) {
    const auto location = static_cast<uint16_t>(row * TEXT_COLUMNS + column);
    crtc_[CRTC_CURSOR_HIGH] = static_cast<uint8_t>(location >> 8);
    crtc_[CRTC_CURSOR_LOW] = static_cast<uint8_t>(location);
}

void Vga::set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    crtc_[CRTC_CURSOR_START] = start_line & CURSOR_START_BITS;
    crtc_[CRTC_CURSOR_END] = end_line & CURSOR_END_BITS;
}

// --- the picture --------------------------------------------------------------------------------

uint8_t Vga::text_dac_index(uint8_t colour) const {
    const uint8_t entry = attribute_[colour & attribute_[ATTRIBUTE_PLANE_ENABLE] & ALL_PLANES];
    const uint8_t select = attribute_[ATTRIBUTE_COLOUR_SELECT];
    uint8_t index = (attribute_[ATTRIBUTE_MODE_CONTROL] & MODE_CONTROL_SELECT_BITS_5_4) != 0
                        ? static_cast<uint8_t>((entry & LOW_FOUR_BITS) |
                                               ((select & COLOUR_SELECT_BITS_5_4) << 4))
                        : static_cast<uint8_t>(entry & SIX_BITS);
    return static_cast<uint8_t>(index | ((select & COLOUR_SELECT_BITS_7_6) << 4));
}

uint8_t Vga::graphics_dac_index(uint8_t pixel) const {
    // In 256-colour mode each half of the pixel still passes through the palette registers
    // (which the BIOS sets to the identity).
    const uint8_t planes = attribute_[ATTRIBUTE_PLANE_ENABLE] & ALL_PLANES;
    const uint8_t high = attribute_[(pixel >> 4) & planes] & LOW_FOUR_BITS;
    const uint8_t low = attribute_[pixel & planes] & LOW_FOUR_BITS;
    return static_cast<uint8_t>((high << 4) | low);
}

Rgb Vga::widened(uint8_t dac_index) const {
    const unsigned at = (dac_index & pel_mask_) * 3u;
    return {widen_dac_level(dac_[at]), widen_dac_level(dac_[at + 1]),
            widen_dac_level(dac_[at + 2])};
}

void Vga::convert_palette() {
    palette_stale_ = false;
    if ((attribute_address_ & ATTRIBUTE_PALETTE_DRIVES_SCREEN) == 0) {
        // The palette is open to the processor: the screen shows only the border colour.
        shown_palette_.fill(widened(attribute_[ATTRIBUTE_OVERSCAN]));
    } else if (mode_ == VideoMode::text) {
        // Only the 16 attribute colours show; the rest is black, so that frames compare alike.
        shown_palette_.fill(Rgb{});
        for (uint8_t colour = 0; colour < 16; ++colour) {
            shown_palette_[colour] = widened(text_dac_index(colour));
        }
    } else {
        for (unsigned pixel = 0; pixel < 256; ++pixel) {
            shown_palette_[pixel] = widened(graphics_dac_index(static_cast<uint8_t>(pixel)));
        }
    }
}

FramePtr Vga::frame() {
    const std::shared_ptr<Frame> made = frames_.take();
    Frame& frame = *made;
    frame.tick = scheduler_.now();
    frame.frame_number = frame_number_;
    frame.mode = mode_;
    const uint32_t screen = mode_ == VideoMode::graphics ? GRAPHICS_MEMORY : TEXT_MEMORY;
    const size_t size = mode_ == VideoMode::graphics ? GRAPHICS_BYTES : TEXT_BYTES;
    std::copy_n(memory_.data() + screen, size, frame.screen.begin());
    std::copy(dac_.begin(), dac_.end(), frame.dac.begin());
    if (palette_stale_) convert_palette();
    frame.palette = shown_palette_;

    frame.bright_backgrounds = bright_backgrounds();
    frame.blink_visible = (frame_number_ / CHARACTER_BLINK_FRAMES) % 2 == 0;

    const unsigned location = (crtc_[CRTC_CURSOR_HIGH] << 8) | crtc_[CRTC_CURSOR_LOW];
    const uint8_t start = crtc_[CRTC_CURSOR_START];
    const uint8_t end = crtc_[CRTC_CURSOR_END];
    frame.cursor_column = static_cast<uint8_t>(location % TEXT_COLUMNS);
    frame.cursor_row = static_cast<uint8_t>(location / TEXT_COLUMNS);
    frame.cursor_start_line = start & 0x1F;
    frame.cursor_end_line = end & 0x1F;
    // A start line below the end line shows no cursor on a VGA.
    const bool shown = mode_ == VideoMode::text && (start & CURSOR_DISABLE) == 0 &&
                       frame.cursor_start_line <= frame.cursor_end_line &&
                       location < TEXT_COLUMNS * TEXT_ROWS;
    frame.cursor_visible = shown && (frame_number_ / CURSOR_BLINK_FRAMES) % 2 == 0;
    return made;
}

}  // namespace machine
