#include "host/record/recorder.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "machine/machine.hpp"
#include "tests/host/frostwick_process.hpp"
#include "tests/support/program_machine.hpp"

namespace host {
namespace {

using machine::Tick;
using machine::Vga;

constexpr machine::Rgb BLACK{0x00, 0x00, 0x00};
constexpr machine::Rgb BLUE{0x00, 0x00, 0xAA};
constexpr machine::Rgb GREEN{0x00, 0xAA, 0x00};
constexpr machine::Rgb RED{0xAA, 0x00, 0x00};
constexpr uint32_t FIRST_ATTRIBUTE = 0xB8001;

// A bare machine in text mode whose first cell's background the test changes at chosen ticks,
// and a recorder that is its sink.
struct RecorderTest : ::testing::Test {
    test_support::TemporaryFolder folder;
    std::ostringstream errors;
    HostOptions options;
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<machine::Machine> pc;

    void start() {
        recorder = std::make_unique<Recorder>(options, errors);
        pc = std::make_unique<machine::Machine>(machine::MachineConfig{}, recorder.get());
        // As the composition arms them: a failed write ends the run.
        for (const Recorder::Moment& moment : recorder->moments()) {
            pc->at(moment.when, [this, request = moment.request] {
                if (!recorder->at_moment(request, pc->vga().frame())) pc->request_exit(1);
            });
        }
    }
    bool finish() { return recorder->finish(pc->now(), pc->vga().frame()); }
    void paint_at(Tick when, uint8_t attribute) {
        pc->at(when, [this, attribute] { pc->memory().write8(FIRST_ATTRIBUTE, attribute); });
    }
    std::filesystem::path file(const char* name) const { return folder.path() / name; }
    // The background of the first cell (a blank) in a text screenshot.
    machine::Rgb first_cell(const char* name) const {
        const auto image = host_test::read_png(file(name));
        if (!image || image->width != 720) return {0x12, 0x34, 0x56};
        return image->at(4, 4);
    }
};

TEST_F(RecorderTest, ScreenshotIsTheLastPicturePresentedAtOrBeforeItsMoment) {
    const Tick retrace_10 = Vga::retrace_start(10);
    const Tick retrace_19 = Vga::retrace_start(19);
    const Tick retrace_20 = Vga::retrace_start(20);
    options.screenshots = {{retrace_10, file("at-retrace.png")},
                           {retrace_20 - 1, file("before-retrace.png")},
                           {retrace_10 - 1, file("just-before.png")}};
    options.screen_dumps = {{retrace_20 - 1, file("before-retrace.bin")}};
    start();
    paint_at(retrace_10 - 5, 0x10);    // shown from retrace 10 on
    paint_at(retrace_19 - 100, 0x20);  // shown from retrace 19 on
    paint_at(retrace_20 - 2, 0x40);    // in memory, but not shown before retrace 20
    pc->run_for(retrace_20 + 10 - pc->now());
    ASSERT_TRUE(finish()) << errors.str();

    // A picture presented at the moment itself counts; one before the memory changed does too.
    EXPECT_EQ(first_cell("at-retrace.png"), BLUE);
    EXPECT_EQ(first_cell("just-before.png"), BLACK);
    EXPECT_EQ(first_cell("before-retrace.png"), GREEN);
    // The dump is memory as it stands at its moment.
    const std::vector<uint8_t> dump = host_test::read_bytes(file("before-retrace.bin"));
    ASSERT_EQ(dump.size(), 4000u);
    EXPECT_EQ(dump[1], 0x40);
    EXPECT_EQ(errors.str(), "");
}

TEST_F(RecorderTest, GraphicsDumpIsTheFrameThenTheDacInSixBitLevels) {
    options.screen_dumps = {{1000, file("graphics.bin")}};
    start();
    pc->at(10, [this] {
        pc->bios().set_video_mode(0x13);
        pc->memory().write8(0xA0000 + 123, 0x42);
    });
    pc->run_for(2000);
    ASSERT_TRUE(finish()) << errors.str();
    const std::vector<uint8_t> dump = host_test::read_bytes(file("graphics.bin"));
    ASSERT_EQ(dump.size(), 64000u + 768u);
    EXPECT_EQ(dump[123], 0x42);
    for (unsigned index = 0; index < 256; ++index) {
        const auto entry = pc->vga().dac_entry(static_cast<uint8_t>(index));
        for (unsigned component = 0; component < 3; ++component) {
            ASSERT_EQ(dump[64000 + index * 3 + component], entry[component]) << index;
            ASSERT_LT(entry[component], 64);
        }
    }
    EXPECT_EQ(dump[64000 + 15 * 3], 0x3F);  // default palette entry 15 is white
}

TEST_F(RecorderTest, FinishWritesWhatFellDueAtTheEndAndReportsWhatNeverCame) {
    options.screenshots = {{5000, file("at-end.png")}, {9000, file("too-late.png")}};
    options.screen_dumps = {{5000, file("at-end.bin")}};
    start();
    // The run stops at tick 5000: the dump's own moment, but before the screenshot's turn.
    pc->run_for(5000 - pc->now());
    EXPECT_FALSE(std::filesystem::exists(file("at-end.png")));
    EXPECT_FALSE(finish());
    EXPECT_TRUE(std::filesystem::exists(file("at-end.png")));
    EXPECT_EQ(host_test::read_bytes(file("at-end.bin")).size(), 4000u);
    EXPECT_FALSE(std::filesystem::exists(file("too-late.png")));
    EXPECT_EQ(errors.str(),
              "frostwick: the run ended at 0.00 s, before the screenshot at 0.01 s; '" +
                  file("too-late.png").string() + "' was not written\n");
}

TEST_F(RecorderTest, FailedWriteEndsTheRunWithExitCodeOne) {
    options.screenshots = {{Vga::retrace_start(2), file("missing/shot.png")}};
    start();
    pc->run_for(Vga::retrace_start(3));
    EXPECT_TRUE(pc->exit_requested());
    EXPECT_TRUE(recorder->failed());
    EXPECT_FALSE(finish());
    const std::string message = errors.str();
    EXPECT_EQ(message.rfind("frostwick: cannot write the screenshot '", 0), 0u) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

TEST(FourByThreeScreenshots, RepeatDotsToWholeMultiplesAndSmoothOnlyTheRest) {
    // A dot's column (modulo 256) in red; rows alternately dark and bright in green, so that
    // any blend of two rows shows.
    const auto picture_of = [](unsigned width, unsigned height) {
        RgbaImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4, 0xFF)};
        for (unsigned y = 0; y < height; ++y) {
            for (unsigned x = 0; x < width; ++x) {
                uint8_t* pixel = &image.bytes[(size_t{y} * width + x) * 4];
                pixel[0] = static_cast<uint8_t>(x);
                pixel[1] = y % 2 == 0 ? 0x00 : 0xFF;
                pixel[2] = 0;
            }
        }
        return image;
    };
    struct Case {
        unsigned width;
        unsigned height;
        unsigned scaled_width;
        unsigned scaled_height;
        bool rows_blend;
    };
    // Graphics dots become exactly 5 x 6; a text dot is 2 across and 2.7 rows high.
    const Case cases[] = {{320, 200, 1600, 1200, false}, {720, 400, 1440, 1080, true}};
    for (const Case& test : cases) {
        const std::string context = std::to_string(test.width) + "x" + std::to_string(test.height);
        const RgbaImage picture = picture_of(test.width, test.height);
        RgbaImage scaled;
        scale_to_four_by_three(picture, scaled);
        ASSERT_EQ(scaled.width, test.scaled_width) << context;
        ASSERT_EQ(scaled.height, test.scaled_height) << context;
        const unsigned across = scaled.width / test.width;
        size_t blended_rows = 0;
        unsigned run = 0;  // rows in a row showing the same picture row
        for (unsigned y = 0; y < scaled.height; ++y) {
            const uint8_t level = scaled.at(0, y).green;
            const bool blended = level != 0x00 && level != 0xFF;
            blended_rows += blended ? 1 : 0;
            run = !blended && y > 0 && level == scaled.at(0, y - 1).green ? run + 1 : 1;
            // No picture row is repeated more often than the whole factor allows.
            ASSERT_LE(run, (test.scaled_height + test.height - 1) / test.height)
                << context << " " << y;
            for (unsigned x = 0; x < scaled.width; x += 3) {
                // Columns are only repeated, never blended, and every row is the same across.
                ASSERT_EQ(scaled.at(x, y).red, static_cast<uint8_t>(x / across))
                    << context << " " << x << "," << y;
                ASSERT_EQ(scaled.at(x, y).green, level) << context << " " << x << "," << y;
            }
        }
        if (test.rows_blend) {
            EXPECT_GT(blended_rows, 0u) << context;
            EXPECT_LT(blended_rows, size_t{scaled.height} / 2) << context;
        } else {
            EXPECT_EQ(blended_rows, 0u) << context;
            for (unsigned y = 0; y < scaled.height; ++y) {
                ASSERT_EQ(scaled.at(0, y), picture.at(0, y / 6)) << context << " " << y;
            }
        }
    }
}

TEST(FourByThreeScreenshots, TheOptionWritesThemAtThatSize) {
    test_support::TemporaryFolder folder;
    const host_test::Outcome outcome =
        host_test::run_frostwick({"--headless", "--max-seconds", "0.6", "--screenshot-aspect",
                                  "4:3", "--screenshot", "0.5=intro.png"},
                                 folder.path());
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    const auto image = host_test::read_png(folder.path() / "intro.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1440u);
    EXPECT_EQ(image->height, 1080u);
}

}  // namespace
}  // namespace host
