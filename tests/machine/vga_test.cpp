/*
 * The tests drive an emulated PC's display adapter through its I/O ports and compare the
 * registers, status bits and frames that come back with documented values. Colours are followed
 * along the whole path: an attribute register picks a DAC entry, the PEL mask is applied, and the
 * 6-bit levels are widened to 8 bits in the frame's palette. Index and data bytes share state
 * inside the adapter, so the port helpers must send them in a fixed order. The timing tests turn a
 * beam position into a tick, run the machine up to it, and look at the status port or at the
 * frames gathered by a recording host.
 */
#include "machine/vga.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.hpp"

namespace machine {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of the colour type and not in the anonymous one below. The channels go through int because a
// stream prints a byte as a character.
void PrintTo(const Rgb6& colour, std::ostream* out) {
    *out << '(' << int{colour.red} << ", " << int{colour.green} << ", " << int{colour.blue} << ')';
}
void PrintTo(const Rgb& colour, std::ostream* out) {
    *out << '(' << int{colour.red} << ", " << int{colour.green} << ", " << int{colour.blue} << ')';
}

namespace {

// The default mode 13h DAC as the VGA documentation tables it, entry by entry (6-bit R, G, B).
constexpr Rgb6 DOCUMENTED_GRAPHICS_PALETTE[256] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}, {0, 0, 0},    {5, 5, 5},
    {8, 8, 8},    {11, 11, 11}, {14, 14, 14}, {17, 17, 17}, {20, 20, 20}, {24, 24, 24},
    {28, 28, 28}, {32, 32, 32}, {36, 36, 36}, {40, 40, 40}, {45, 45, 45}, {50, 50, 50},
    {56, 56, 56}, {63, 63, 63}, {0, 0, 63},   {16, 0, 63},  {31, 0, 63},  {47, 0, 63},
    {63, 0, 63},  {63, 0, 47},  {63, 0, 31},  {63, 0, 16},  {63, 0, 0},   {63, 16, 0},
    {63, 31, 0},  {63, 47, 0},  {63, 63, 0},  {47, 63, 0},  {31, 63, 0},  {16, 63, 0},
    {0, 63, 0},   {0, 63, 16},  {0, 63, 31},  {0, 63, 47},  {0, 63, 63},  {0, 47, 63},
    {0, 31, 63},  {0, 16, 63},  {31, 31, 63}, {39, 31, 63}, {47, 31, 63}, {55, 31, 63},
    {63, 31, 63}, {63, 31, 55}, {63, 31, 47}, {63, 31, 39}, {63, 31, 31}, {63, 39, 31},
    {63, 47, 31}, {63, 55, 31}, {63, 63, 31}, {55, 63, 31}, {47, 63, 31}, {39, 63, 31},
    {31, 63, 31}, {31, 63, 39}, {31, 63, 47}, {31, 63, 55}, {31, 63, 63}, {31, 55, 63},
    {31, 47, 63}, {31, 39, 63}, {45, 45, 63}, {49, 45, 63}, {54, 45, 63}, {58, 45, 63},
    {63, 45, 63}, {63, 45, 58}, {63, 45, 54}, {63, 45, 49}, {63, 45, 45}, {63, 49, 45},
    {63, 54, 45}, {63, 58, 45}, {63, 63, 45}, {58, 63, 45}, {54, 63, 45}, {49, 63, 45},
    {45, 63, 45}, {45, 63, 49}, {45, 63, 54}, {45, 63, 58}, {45, 63, 63}, {45, 58, 63},
    {45, 54, 63}, {45, 49, 63}, {0, 0, 28},   {7, 0, 28},   {14, 0, 28},  {21, 0, 28},
    {28, 0, 28},  {28, 0, 21},  {28, 0, 14},  {28, 0, 7},   {28, 0, 0},   {28, 7, 0},
    {28, 14, 0},  {28, 21, 0},  {28, 28, 0},  {21, 28, 0},  {14, 28, 0},  {7, 28, 0},
    {0, 28, 0},   {0, 28, 7},   {0, 28, 14},  {0, 28, 21},  {0, 28, 28},  {0, 21, 28},
    {0, 14, 28},  {0, 7, 28},   {14, 14, 28}, {17, 14, 28}, {21, 14, 28}, {24, 14, 28},
    {28, 14, 28}, {28, 14, 24}, {28, 14, 21}, {28, 14, 17}, {28, 14, 14}, {28, 17, 14},
    {28, 21, 14}, {28, 24, 14}, {28, 28, 14}, {24, 28, 14}, {21, 28, 14}, {17, 28, 14},
    {14, 28, 14}, {14, 28, 17}, {14, 28, 21}, {14, 28, 24}, {14, 28, 28}, {14, 24, 28},
    {14, 21, 28}, {14, 17, 28}, {20, 20, 28}, {22, 20, 28}, {24, 20, 28}, {26, 20, 28},
    {28, 20, 28}, {28, 20, 26}, {28, 20, 24}, {28, 20, 22}, {28, 20, 20}, {28, 22, 20},
    {28, 24, 20}, {28, 26, 20}, {28, 28, 20}, {26, 28, 20}, {24, 28, 20}, {22, 28, 20},
    {20, 28, 20}, {20, 28, 22}, {20, 28, 24}, {20, 28, 26}, {20, 28, 28}, {20, 26, 28},
    {20, 24, 28}, {20, 22, 28}, {0, 0, 16},   {4, 0, 16},   {8, 0, 16},   {12, 0, 16},
    {16, 0, 16},  {16, 0, 12},  {16, 0, 8},   {16, 0, 4},   {16, 0, 0},   {16, 4, 0},
    {16, 8, 0},   {16, 12, 0},  {16, 16, 0},  {12, 16, 0},  {8, 16, 0},   {4, 16, 0},
    {0, 16, 0},   {0, 16, 4},   {0, 16, 8},   {0, 16, 12},  {0, 16, 16},  {0, 12, 16},
    {0, 8, 16},   {0, 4, 16},   {8, 8, 16},   {10, 8, 16},  {12, 8, 16},  {14, 8, 16},
    {16, 8, 16},  {16, 8, 14},  {16, 8, 12},  {16, 8, 10},  {16, 8, 8},   {16, 10, 8},
    {16, 12, 8},  {16, 14, 8},  {16, 16, 8},  {14, 16, 8},  {12, 16, 8},  {10, 16, 8},
    {8, 16, 8},   {8, 16, 10},  {8, 16, 12},  {8, 16, 14},  {8, 16, 16},  {8, 14, 16},
    {8, 12, 16},  {8, 10, 16},  {11, 11, 16}, {12, 11, 16}, {13, 11, 16}, {15, 11, 16},
    {16, 11, 16}, {16, 11, 15}, {16, 11, 13}, {16, 11, 12}, {16, 11, 11}, {16, 12, 11},
    {16, 13, 11}, {16, 15, 11}, {16, 16, 11}, {15, 16, 11}, {13, 16, 11}, {12, 16, 11},
    {11, 16, 11}, {11, 16, 12}, {11, 16, 13}, {11, 16, 15}, {11, 16, 16}, {11, 15, 16},
    {11, 13, 16}, {11, 12, 16}, {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
};

// The 16 text colours of a freshly set mode 03h, as a monitor shows them (8 bits a channel).
constexpr Rgb DOCUMENTED_TEXT_COLOURS[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Takes DAC levels to what the frame's palette holds, for example {0, 0, 42} to {0, 0, 0xAA}. It
// uses the machine's own widening, so expectations built with it rest on the separate test of
// widen_dac_level.
Rgb widened(Rgb6 colour) {
    return {widen_dac_level(colour.red), widen_dac_level(colour.green),
            widen_dac_level(colour.blue)};
}

// Keeps every offered frame in order of arrival, so that pictures[k] is the picture of retrace k,
// counted from 0.
struct RecordingSink : HostSink {
    std::vector<FramePtr> pictures;
    void present(FrameOffer& offer) override { pictures.push_back(offer.frame()); }
};

// GoogleTest builds a new fixture for each test, so each one starts with a fresh machine in text
// mode, and register changes do not carry over.
struct VgaTest : ::testing::Test {
    Machine pc;
    uint8_t in(uint16_t port) { return pc.ports().read(port); }
    void out(uint16_t port, uint8_t value) { pc.ports().write(port, value); }
    // Index and data go to the same port 3C0h in turn, so the status read must come first. Bit 5
    // is set with the index (6 is sent as 26h) to keep the palette driving the screen; without it
    // the next frame would show only the border colour. The two writes leave the flip-flop at the
    // index again.
    void write_attribute(uint8_t index, uint8_t value) {
        in(0x3DA);  // the flip-flop to the index
        out(0x3C0, static_cast<uint8_t>(0x20 | index));
        out(0x3C0, value);
    }
    // One index serves all three bytes, and the entry is stored when blue arrives. The index then
    // moves on, so after entry 20h it stands at 21h.
    void write_dac(uint8_t index, Rgb6 colour) {
        out(0x3C8, index);
        out(0x3C9, colour.red);
        out(0x3C9, colour.green);
        out(0x3C9, colour.blue);
    }
    // Looks at the entry without the DAC ports, since a read through 3C7h and 3C9h would move the
    // address and the colour step that the tests are in the middle of checking.
    Rgb6 dac(uint8_t index) {
        const auto entry = pc.vga().dac_entry(index);
        return {entry[0], entry[1], entry[2]};
    }
};

// --- the default palettes -----------------------------------------------------------------------

TEST(VgaPalette, GraphicsDefaultMatchesTheDocumentedTable) {
    const DacPalette palette = default_graphics_palette();
    for (unsigned i = 0; i < 256; ++i) {
        EXPECT_EQ(palette[i], DOCUMENTED_GRAPHICS_PALETTE[i]) << "entry " << i;
    }
}

TEST(VgaPalette, WideningRepeatsTheTopBits) {
    EXPECT_EQ(widen_dac_level(0), 0x00);
    EXPECT_EQ(widen_dac_level(21), 0x55);
    EXPECT_EQ(widen_dac_level(42), 0xAA);
    // Each level is shifted up by two and its top two bits fill the gap: 21 gives 84 + 1 = 55h.
    // For 11 those bits are zero, which leaves 44 = 2Ch, where scaling by 255/63 with rounding
    // would give 45.
    EXPECT_EQ(widen_dac_level(11), 0x2C);
    EXPECT_EQ(widen_dac_level(63), 0xFF);
}

TEST_F(VgaTest, TextPictureShowsTheSixteenColoursThroughTheAttributePalette) {
    const FramePtr picture = pc.vga().frame();
    ASSERT_EQ(picture->mode, VideoMode::text);
    for (unsigned colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(picture->palette[colour], DOCUMENTED_TEXT_COLOURS[colour]) << "colour " << colour;
    }
    // Colour 6 is DAC entry 14h: reprogramming DAC 6 leaves it alone, DAC 14h changes it.
    write_dac(6, {63, 0, 0});
    write_dac(0x14, {0, 0, 63});
    EXPECT_EQ(pc.vga().frame()->palette[6], (Rgb{0, 0, 0xFF}));
    // Pointing palette register 6 at DAC 6 shows that entry instead.
    write_attribute(6, 0x06);
    // DAC 6 still holds the red written above, which no colour showed until now.
    EXPECT_EQ(pc.vga().frame()->palette[6], (Rgb{0xFF, 0, 0}));
    // The PEL mask applies on the way to the DAC: colour 15 (DAC 3Fh) shows entry 0Fh.
    out(0x3C6, 0x0F);
    EXPECT_EQ(pc.vga().frame()->palette[15], widened(default_text_palette()[0x0F]));
}

TEST_F(VgaTest, GraphicsPictureShowsTheWholeDacThroughThePelMask) {
    pc.bios().set_video_mode(0x13);
    FramePtr picture = pc.vga().frame();
    ASSERT_EQ(picture->mode, VideoMode::graphics);
    for (unsigned i = 0; i < 256; ++i) {
        EXPECT_EQ(picture->palette[i], widened(DOCUMENTED_GRAPHICS_PALETTE[i])) << "entry " << i;
    }
    // With this mask, pixel value 2Fh looks up 2Fh & F0h = 20h, and 0Fh looks up entry 0.
    out(0x3C6, 0xF0);
    picture = pc.vga().frame();
    EXPECT_EQ(picture->palette[0x2F], widened(DOCUMENTED_GRAPHICS_PALETTE[0x20]));
    EXPECT_EQ(picture->palette[0x0F], widened(DOCUMENTED_GRAPHICS_PALETTE[0x00]));
}

// --- the DAC ports ------------------------------------------------------------------------------

TEST_F(VgaTest, DacWritesKeepSixBitsAndTheIndexWrapsAfterEntryFF) {
    out(0x3C8, 0xFF);
    // The first three bytes fill entry FFh, cut to 6 bits: FFh becomes 3Fh and 40h becomes 0. The
    // next three land in entry 0 without a new index, which leaves the index at 1.
    for (uint8_t value : {0xFF, 0x40, 0x3F, 1, 2, 3}) out(0x3C9, value);
    EXPECT_EQ(dac(0xFF), (Rgb6{0x3F, 0x00, 0x3F}));
    EXPECT_EQ(dac(0x00), (Rgb6{1, 2, 3}));
    EXPECT_EQ(in(0x3C8), 0x01);
    EXPECT_EQ(in(0x3C7), 0x00);  // write mode
    // An entry is stored only once its blue arrives.
    out(0x3C9, 9);
    out(0x3C9, 9);
    // Red and green are waiting at this point, so entry 1 must still hold its text mode default.
    EXPECT_EQ(dac(0x01), (Rgb6{default_text_palette()[1]}));
    out(0x3C9, 9);
    EXPECT_EQ(dac(0x01), (Rgb6{9, 9, 9}));
}

TEST_F(VgaTest, DacReadsGiveRedGreenBlueAndMoveOn) {
    write_dac(0xFE, {10, 20, 30});
    write_dac(0xFF, {40, 50, 60});
    write_dac(0x00, {1, 2, 3});
    out(0x3C7, 0xFE);
    EXPECT_EQ(in(0x3C7), 0x03);  // read mode
    std::vector<int> read;
    for (int i = 0; i < 9; ++i) read.push_back(in(0x3C9));
    EXPECT_EQ(read, (std::vector<int>{10, 20, 30, 40, 50, 60, 1, 2, 3}));
}

TEST_F(VgaTest, OneAddressRegisterServesBothDirections) {
    // After a read index n the write index reads back as n + 1, and a write lands there.
    out(0x3C7, 0x10);
    EXPECT_EQ(in(0x3C8), 0x11);
    // No write index is set here: the bytes must go to 11h, where the read index left the address,
    // and entry 10h must stay as it was.
    for (uint8_t value : {7, 8, 9}) out(0x3C9, value);
    EXPECT_EQ(dac(0x11), (Rgb6{7, 8, 9}));
    EXPECT_EQ(dac(0x10), (Rgb6{default_text_palette()[0x10]}));
    // After a write index n, reading starts at entry n - 1.
    write_dac(0x20, {33, 34, 35});
    out(0x3C8, 0x21);
    EXPECT_EQ(in(0x3C9), 33);
    EXPECT_EQ(in(0x3C9), 34);
    EXPECT_EQ(in(0x3C9), 35);
}

// --- the attribute controller -------------------------------------------------------------------

TEST_F(VgaTest, AttributeFlipFlopAlternatesAndAStatusReadSendsItToTheIndex) {
    in(0x3DA);
    out(0x3C0, 0x28);  // index 8, the palette driving the screen
    // Reading the index back must not turn the flip-flop, or the 01h that follows would be taken
    // as an index.
    EXPECT_EQ(in(0x3C0), 0x28);
    out(0x3C0, 0x01);  // data
    EXPECT_EQ(pc.vga().attribute_register(8), 0x01);
    EXPECT_EQ(in(0x3C1), 0x01);
    out(0x3C0, 0x29);  // index 9 ...
    in(0x3DA);         // ... abandoned: the next byte is an index again
    out(0x3C0, 0x2A);
    out(0x3C0, 0x02);
    // Register 9 still has its default. Had the status read not reset the flip-flop, 2Ah would
    // have been stored here as data.
    EXPECT_EQ(pc.vga().attribute_register(9), 0x39);
    EXPECT_EQ(pc.vga().attribute_register(10), 0x02);
    // Palette registers keep 6 bits.
    write_attribute(3, 0xFF);
    EXPECT_EQ(pc.vga().attribute_register(3), 0x3F);
}

TEST_F(VgaTest, PaletteOpenToTheProcessorBlanksTheScreenToTheBorderColour) {
    write_attribute(Vga::ATTRIBUTE_OVERSCAN, 0x01);
    in(0x3DA);
    out(0x3C0, 0x00);  // index 0 without bit 5
    const FramePtr blank = pc.vga().frame();
    for (unsigned colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(blank->palette[colour], DOCUMENTED_TEXT_COLOURS[1]);
    }
    // The index byte above left the flip-flop at data, so this zero goes into palette register 0,
    // which holds 0 by default. Only then is 20h taken as an index, with bit 5 set.
    out(0x3C0, 0x00);
    out(0x3C0, 0x20);  // bit 5 back: the picture returns
    EXPECT_EQ(pc.vga().frame()->palette[15], DOCUMENTED_TEXT_COLOURS[15]);
}

// --- the frame ----------------------------------------------------------------------------------

// The first tick during which the beam has reached a dot of frame `frame`.
Tick tick_of(uint64_t frame, uint64_t line, uint64_t dot) {
    // Counts dots from the start of frame 0 and divides rounding up, so that one tick earlier the
    // beam has not yet reached the dot. The product must fit in 64 bits, so this is for small
    // frame numbers only.
    const uint64_t dots = frame * Vga::DOTS_PER_FRAME + line * Vga::DOTS_PER_LINE + dot;
    return (dots * TICKS_PER_SECOND + Vga::DOT_CLOCK_HZ - 1) / Vga::DOT_CLOCK_HZ;
}

TEST_F(VgaTest, InputStatusChangesAtEachEdgeOfTheFrame) {
    struct Edge {
        uint64_t line, dot;
        uint8_t before, after;
    };
    // The edges must stay in order of time, because the machine only runs forward from one to the
    // next. Bit 0 of the status means that no picture is being drawn, bit 3 vertical retrace.
    const Edge edges[] = {
        {0, 0, 0x01, 0x00},    // the top of the picture
        {0, 640, 0x00, 0x01},  // the right border and horizontal blanking
        {1, 0, 0x01, 0x00},   {399, 640, 0x00, 0x01},
        {412, 0, 0x01, 0x09},  // vertical retrace for two lines
        {414, 0, 0x09, 0x01},
    };
    for (const Edge& edge : edges) {
        const Tick at = tick_of(3, edge.line, edge.dot);
        pc.run_for(at - 1 - pc.now());
        EXPECT_EQ(in(0x3DA), edge.before) << "line " << edge.line << " dot " << edge.dot;
        pc.run_for(1);
        EXPECT_EQ(in(0x3DA), edge.after) << "line " << edge.line << " dot " << edge.dot;
    }
}

TEST(VgaFrame, EachRetraceHandsAPictureToTheHostAt70Hz) {
    RecordingSink sink;
    Machine pc({}, &sink);
    pc.run_for(10 * TICKS_PER_SECOND);
    ASSERT_EQ(sink.pictures.size(), 700u);  // 70.086 frames a second
    for (uint64_t k = 0; k < 5; ++k) {
        EXPECT_EQ(sink.pictures[k]->tick, tick_of(k, 412, 0));
        EXPECT_EQ(sink.pictures[k]->frame_number, k + 1);
    }
    // The grid is exact: after one frame per dot-clock cycle it is a whole number of ticks on.
    const uint64_t frames = Vga::DOT_CLOCK_HZ;
    // At 2^32 frames the plain product of dots and ticks per second no longer fits in 64 bits, so
    // this start also checks that retrace_start copes with large frame numbers.
    for (uint64_t k : {uint64_t{0}, uint64_t{12345}, uint64_t{1} << 32}) {
        EXPECT_EQ(Vga::retrace_start(k + frames) - Vga::retrace_start(k),
                  uint64_t{TICKS_PER_SECOND} * Vga::DOTS_PER_FRAME);
    }
}

// Lengths of the runs of equal values, the first and last (partial) runs left out.
std::vector<size_t> inner_runs(const std::vector<bool>& values) {
    // A run is stored when the value changes, so the last one is never stored, and the first is
    // erased at the end. The values 1 1 0 0 0 1 store 2 and 3 and return just 3. Empty input or a
    // single run returns nothing.
    std::vector<size_t> runs;
    size_t length = 1;
    for (size_t i = 1; i < values.size(); ++i) {
        if (values[i] == values[i - 1]) {
            ++length;
            continue;
        }
        runs.push_back(length);
        length = 1;
    }
    // Without a change of value there is no run to drop, and erasing from an empty vector is
    // undefined.
    if (!runs.empty()) runs.erase(runs.begin());
    return runs;
}

TEST(VgaFrame, CursorBlinksEvery8FramesAndCharactersEvery16) {
    RecordingSink sink;
    Machine pc({}, &sink);
    EXPECT_TRUE(pc.vga().frame()->cursor_visible);
    EXPECT_TRUE(pc.vga().frame()->blink_visible);
    pc.run_for(Vga::retrace_start(100));
    std::vector<bool> cursor, characters;
    for (const FramePtr& picture : sink.pictures) {
        cursor.push_back(picture->cursor_visible);
        characters.push_back(picture->blink_visible);
    }
    // Eleven whole runs of 8 take 88 of the roughly 100 frames, and the cut runs at both ends take
    // the rest. The parentheses matter: braces would make a vector of the two numbers 11 and 8.
    EXPECT_EQ(inner_runs(cursor), std::vector<size_t>(11, 8));
    EXPECT_EQ(inner_runs(characters), std::vector<size_t>(5, 16));
}

TEST_F(VgaTest, PictureShowsTheCursorTheCrtcDescribes) {
    FramePtr picture = pc.vga().frame();
    EXPECT_EQ(picture->cursor_column, 0);
    EXPECT_EQ(picture->cursor_row, 0);
    EXPECT_EQ(picture->cursor_start_line, 0x0D);
    EXPECT_EQ(picture->cursor_end_line, 0x0E);
    const auto crtc = [this](uint8_t index, uint8_t value) {
        out(0x3D4, index);
        out(0x3D5, value);
    };
    crtc(Vga::CRTC_CURSOR_HIGH, 0x01);
    crtc(Vga::CRTC_CURSOR_LOW, 0x41);  // 321 = row 4, column 1
    crtc(Vga::CRTC_CURSOR_START, 0x02);
    crtc(Vga::CRTC_CURSOR_END, 0x0F);
    picture = pc.vga().frame();
    EXPECT_EQ(picture->cursor_column, 1);
    EXPECT_EQ(picture->cursor_row, 4);
    EXPECT_EQ(picture->cursor_start_line, 0x02);
    EXPECT_EQ(picture->cursor_end_line, 0x0F);
    EXPECT_TRUE(picture->cursor_visible);
    // The last crtc call left the index at the cursor end register, so the low byte has to be
    // selected again before it is read back.
    out(0x3D4, Vga::CRTC_CURSOR_LOW);
    EXPECT_EQ(in(0x3D5), 0x41);

    // Each case sets all four registers, so none depends on the one before. The machine does not
    // run during this test, so the blink stays in its visible phase and cannot be what hides the
    // cursor.
    struct Hidden {
        const char* why;
        uint8_t start, end, high, low;
    };
    const Hidden hidden[] = {
        {"disabled", 0x22, 0x0F, 0x00, 0x00},
        {"start below end", 0x0E, 0x0D, 0x00, 0x00},
        {"off the screen", 0x0D, 0x0E, 0x07, 0xD0},  // location 2000
    };
    for (const Hidden& h : hidden) {
        crtc(Vga::CRTC_CURSOR_START, h.start);
        crtc(Vga::CRTC_CURSOR_END, h.end);
        crtc(Vga::CRTC_CURSOR_HIGH, h.high);
        crtc(Vga::CRTC_CURSOR_LOW, h.low);
        EXPECT_FALSE(pc.vga().frame()->cursor_visible) << h.why;
    }
    pc.bios().set_video_mode(0x13);
    EXPECT_FALSE(pc.vga().frame()->cursor_visible) << "graphics";
}

}  // namespace
}  // namespace machine
