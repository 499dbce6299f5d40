/*
 * Checks how the machine's picture reaches a host, from comparing frames to building them. Small
 * builders make text and graphics frames, and a table of changes to them states which ones
 * shows_differently must report. The pool test follows shared ownership: a frame may be reused
 * only after its last outside holder lets go. The offer tests run a real Machine, whose retraces
 * call a sink that takes some frames and passes over others, and then compare the frames with
 * video memory, the DAC and the palette registers.
 */
#include "machine/frame.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "machine/machine.hpp"

namespace machine {

// GoogleTest finds this by argument-dependent lookup when a palette comparison fails, so it has to
// be declared in Rgb's own namespace and not in the unnamed one below.
void PrintTo(const Rgb& colour, std::ostream* out);

namespace {

// A text frame with a few cells written and its cursor lit, the start of every case below.
Frame text_frame() {
    Frame frame;
    frame.mode = VideoMode::text;
    // The red levels run from 0x00 to 0xF0 in steps of 16, so the 16 colours differ and still fit
    // a byte.
    for (unsigned colour = 0; colour < 16; ++colour) {
        frame.palette[colour] = {static_cast<uint8_t>(colour * 16), 0x20, 0x40};
    }
    frame.screen[0] = 'A';
    frame.screen[1] = 0x07;
    frame.cursor_visible = true;
    frame.cursor_column = 3;
    frame.cursor_row = 4;
    return frame;
}

// The same with its first cell blinking, shown with the blink or with bright backgrounds.
Frame blinking_frame() {
    Frame frame = text_frame();
    // This is attribute 0x07 with bit 7 set. That bit makes the cell blink, or brightens its
    // background when bright_backgrounds is on.
    frame.screen[1] = 0x87;
    return frame;
}
Frame bright_background_frame() {
    Frame frame = blinking_frame();
    frame.bright_backgrounds = true;
    return frame;
}

Frame dark_cursor_frame() {
    Frame frame = text_frame();
    frame.cursor_visible = false;
    return frame;
}

Frame graphics_frame() {
    Frame frame;
    frame.mode = VideoMode::graphics;
    for (unsigned index = 0; index < 256; ++index) {
        frame.palette[index] = {static_cast<uint8_t>(index), 0, 0};
    }
    frame.screen[1234] = 0x55;
    return frame;
}

TEST(FrameRule, AMonitorShowsADifferenceOnlyWhereItCanBeSeen) {
    struct Case {
        const char* what;
        Frame (*start)();
        std::function<void(Frame&)> change;
        bool shows;
    };
    // State that another setting can hide is tried both ways. The blink phase shows over
    // blinking_frame, but not over text_frame, where no cell blinks, nor over
    // bright_background_frame, where bit 7 is a colour bit. Likewise TEXT_BYTES - 1 is the last
    // attribute on the page and must show, while TEXT_BYTES is the first byte past it and must
    // not.
    const Case cases[] = {
        {"nothing", text_frame, [](Frame&) {}, false},
        {"the retrace's tick and number", text_frame,
         [](Frame& f) {
             f.tick += 1000;
             f.frame_number += 1;
         },
         false},
        {"the mode", text_frame, [](Frame& f) { f.mode = VideoMode::graphics; }, true},
        {"a character", text_frame, [](Frame& f) { f.screen[2] = 'B'; }, true},
        {"an attribute", text_frame, [](Frame& f) { f.screen[TEXT_BYTES - 1] = 0x1F; }, true},
        {"memory past the text page", text_frame, [](Frame& f) { f.screen[TEXT_BYTES] = 1; },
         false},
        {"one of the 16 text colours", text_frame, [](Frame& f) { f.palette[15].blue = 1; }, true},
        {"a colour text cannot show", text_frame, [](Frame& f) { f.palette[16].blue = 1; }, false},
        {"the DAC's own levels alone", text_frame, [](Frame& f) { f.dac[7] = 63; }, false},
        {"bright backgrounds", text_frame, [](Frame& f) { f.bright_backgrounds = true; }, true},
        {"the cursor's lit phase", text_frame, [](Frame& f) { f.cursor_visible = false; }, true},
        {"a lit cursor's place", text_frame, [](Frame& f) { f.cursor_row = 5; }, true},
        {"a lit cursor's shape", text_frame, [](Frame& f) { f.cursor_start_line = 0; }, true},
        {"a dark cursor's place and shape", dark_cursor_frame,
         [](Frame& f) {
             f.cursor_row = 5;
             f.cursor_end_line = 15;
         },
         false},
        {"the blink phase with nothing blinking", text_frame,
         [](Frame& f) { f.blink_visible = false; }, false},
        {"the blink phase", blinking_frame, [](Frame& f) { f.blink_visible = false; }, true},
        {"the blink phase over bright backgrounds", bright_background_frame,
         [](Frame& f) { f.blink_visible = false; }, false},
        {"a dot", graphics_frame, [](Frame& f) { f.screen[GRAPHICS_BYTES - 1] = 1; }, true},
        {"any palette entry in mode 13h", graphics_frame,
         [](Frame& f) { f.palette[255].green = 1; }, true},
        {"the text state in mode 13h", graphics_frame,
         [](Frame& f) {
             f.blink_visible = false;
             f.cursor_row = 9;
         },
         false},
    };
    for (const Case& c : cases) {
        const Frame before = c.start();
        Frame after = before;
        c.change(after);
        EXPECT_EQ(shows_differently(before, after), c.shows) << c.what;
        EXPECT_EQ(shows_differently(after, before), c.shows) << c.what << ", the other way";
    }
}

TEST(FramePool, GivesAFrameBackOnlyOnceNobodyHoldsIt) {
    FramePool pool;
    std::shared_ptr<Frame> first = pool.take();
    // A raw pointer remembers which frame this was without counting as a holder, which would keep
    // the pool from reusing it.
    const Frame* first_address = first.get();
    FramePtr held = first;
    first.reset();
    const std::shared_ptr<Frame> second = pool.take();
    EXPECT_NE(second.get(), first_address);  // a host still holds the first
    EXPECT_EQ(pool.size(), 2u);
    held.reset();
    // The second frame is still held here, so the pool can stay at two frames only by handing out
    // the first again.
    const std::shared_ptr<Frame> third = pool.take();
    EXPECT_EQ(third.get(), first_address);
    EXPECT_EQ(pool.size(), 2u);
}

// Counts what the sinks are offered and what they take.
struct ChoosySink final : HostSink {
    uint64_t every = 1;  // takes the frame of every n-th retrace
    uint64_t offers = 0;
    std::vector<FramePtr> taken;
    // A passed-over retrace returns before frame() is called, so it asks for no frame to be built.
    // A taken one is kept as a shared pointer, which holds the frame after the offer is gone.
    // `every` must not be 0, as it is the divisor.
    void present(FrameOffer& offer) override {
        ++offers;
        if (offer.frame_number() % every != 0) return;
        const FramePtr& frame = offer.frame();
        EXPECT_EQ(offer.frame().get(), frame.get()) << "built once per retrace";
        EXPECT_EQ(frame->frame_number, offer.frame_number());
        EXPECT_EQ(frame->tick, offer.tick());
        taken.push_back(frame);
    }
};

TEST(FrameOffer, TheFrameIsBuiltWhenTakenFromTheScreenAsItStands) {
    ChoosySink sink;
    sink.every = 7;
    Machine pc({}, &sink);
    pc.bios().set_video_mode(0x13);
    pc.memory().write8(GRAPHICS_MEMORY + 5, 0x2A);
    // run_for takes a length of time, so the current tick is subtracted. Stopping one tick short
    // of retrace 20 leaves retraces 0 to 19, which make 20 offers.
    pc.run_for(Vga::retrace_start(20) - 1 - pc.now());
    EXPECT_EQ(sink.offers, 20u);
    // Two frames fit numbers that run from 1 to 20, of which 7 and 14 are multiples of 7. Numbers
    // from 0 would give three.
    ASSERT_EQ(sink.taken.size(), 2u);
    const Frame& frame = *sink.taken.back();
    EXPECT_EQ(frame.mode, VideoMode::graphics);
    EXPECT_EQ(frame.screen[5], 0x2A);
    for (unsigned index = 0; index < 256; ++index) {
        const auto entry = pc.vga().dac_entry(static_cast<uint8_t>(index));
        for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(frame.dac[index * 3 + c], entry[c]) << index;
    }
}

// The palette is converted again only after a register behind it was written: every way of
// writing one shows in the next frame.
TEST(FrameOffer, EveryPaletteWriteShowsInTheNextFrame) {
    struct Case {
        const char* what;
        std::function<void(Machine&)> write;
        unsigned entry;
        Rgb expected;
    };
    const Case cases[] = {
        {"a DAC entry",
         [](Machine& pc) {
             pc.ports().write(0x3C8, 0x01);
             // Three writes fill one entry in the order red, green, blue. Levels have six bits, so
             // 63 is full red and becomes 0xFF.
             for (uint8_t level : {63, 0, 0}) pc.ports().write(0x3C9, level);
         },
         1,
         {0xFF, 0, 0}},
        {"the PEL mask", [](Machine& pc) { pc.ports().write(0x3C6, 0x00); }, 15, {0, 0, 0}},
        {"an attribute palette register",
         [](Machine& pc) {
             // Reading 3DAh makes the next write to 3C0h an index. Without it, 0x21 could be taken
             // as data for a register chosen earlier.
             pc.ports().read(0x3DA);
             pc.ports().write(0x3C0, 0x21);  // register 1, the palette still driving the screen
             pc.ports().write(0x3C0, 0x04);
         },
         1,
         {0xAA, 0, 0}},
        {"a mode set and its default palette",
         [](Machine& pc) { pc.bios().set_video_mode(0x13); },
         32,
         {0, 0, 0xFF}},
    };
    for (const Case& c : cases) {
        Machine pc;
        pc.bios().set_video_mode(0x03);
        // Taking a frame first has the old palette converted before the write, so a conversion
        // wrongly kept from then would show up in the check below.
        const FramePtr before = pc.vga().frame();
        c.write(pc);
        EXPECT_EQ(pc.vga().frame()->palette[c.entry], c.expected) << c.what;
    }
}

}  // namespace
}  // namespace machine
