// The real window, on a virtual X display: the intro must be on the window's own frame.
#include <gtest/gtest.h>

#include "tests/host/frostwick_process.hpp"
#include "tests/support/program_machine.hpp"

namespace host_test {
namespace {

struct MeanColour {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// The mean colour of the middle half of a text cell (1-based column and row) as the window
// shows it in its 4:3 box, away from the edges where neighbouring cells blend in.
MeanColour cell_mean(const host::RgbaImage& frame, unsigned column, unsigned row) {
    const double box_width = std::min<double>(frame.width, frame.height * 4.0 / 3.0);
    const double box_height = box_width * 3.0 / 4.0;
    const double left = (frame.width - box_width) / 2;
    const double top = (frame.height - box_height) / 2;
    const double cell_width = box_width / 80;
    const double cell_height = box_height / 25;
    const auto x0 = static_cast<unsigned>(left + (column - 1 + 0.25) * cell_width);
    const auto x1 = static_cast<unsigned>(left + (column - 1 + 0.75) * cell_width);
    const auto y0 = static_cast<unsigned>(top + (row - 1 + 0.25) * cell_height);
    const auto y1 = static_cast<unsigned>(top + (row - 1 + 0.75) * cell_height);
    MeanColour mean;
    unsigned count = 0;
    for (unsigned y = y0; y <= y1; ++y) {
        for (unsigned x = x0; x <= x1; ++x) {
            const machine::Rgb dot = frame.at(x, y);
            mean.red += dot.red;
            mean.green += dot.green;
            mean.blue += dot.blue;
            ++count;
        }
    }
    mean.red /= count;
    mean.green /= count;
    mean.blue /= count;
    return mean;
}

// Runs `command` on a virtual X display of the given size.
Outcome run_on_virtual_display(const std::filesystem::path& xvfb_run, const std::string& screen,
                               std::vector<std::string> command,
                               const std::filesystem::path& folder) {
    // The libraries under SDL (D-Bus, the GL driver) keep a few allocations until the process
    // ends, which a sanitizer build's leak checker would blame on the program: leaks are
    // checked by the headless runs, not here.
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    const std::string options =
        std::string(sanitizer_options != nullptr ? sanitizer_options : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    command.insert(command.begin(), {"-a", "-s", "-screen 0 " + screen});
    return run_program(xvfb_run, command, folder);
}

TEST(Window, ShowsTheIntroScaledIntoItsFourByThreeBox) {
    const auto xvfb_run = find_on_path("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    test_support::TemporaryFolder folder;
    const Outcome outcome =
        run_on_virtual_display(*xvfb_run, "1280x1024x24",
                               {frostwick_binary().string(), "--keys", "", "--window-screenshot",
                                "1=window.png", "--max-seconds", "1.2"},
                               folder.path());
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;

    const auto frame = read_png(folder.path() / "window.png");
    ASSERT_TRUE(frame);
    // The largest of the default sizes that fits the 1280 x 1024 display.
    EXPECT_EQ(frame->width, 1280u);
    EXPECT_EQ(frame->height, 960u);

    // The title's leading blank: the blue of attribute colour 1, with nothing else in it.
    const MeanColour title = cell_mean(*frame, 24, 6);
    EXPECT_NEAR(title.red, 0x00, 2);
    EXPECT_NEAR(title.green, 0x00, 2);
    EXPECT_NEAR(title.blue, 0xAA, 2);
    // The shade background, in the corners and either side of the title: red, lightened by
    // whatever dots of the shade character are lit in bright white.
    for (const auto& [column, row] : {std::pair{1u, 1u}, {23u, 6u}, {80u, 25u}, {40u, 20u}}) {
        const MeanColour shade = cell_mean(*frame, column, row);
        EXPECT_GE(shade.red, 0xA8) << column << "," << row;
        EXPECT_NEAR(shade.green, shade.blue, 2) << column << "," << row;
        EXPECT_GT(shade.red - shade.blue, 0x60) << column << "," << row;
    }
}

// Scene one in the window, drawn both ways: by the processor (what a display without a graphics
// processor gets, as this virtual one) and through SDL's textures (asked for by name). Wherever
// the picture is one colour around a dot, the window shows that dot's colour exactly, at the
// dot's place in the 4:3 box. Only dots whose red and blue differ are compared, so that the
// colours' order counts too.
TEST(Window, ShowsTheScenesDotsInTheirColoursDrawnEitherWay) {
    const auto xvfb_run = find_on_path("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    for (const char* renderer : {"", "opengl"}) {
        SCOPED_TRACE(std::string("renderer '") + renderer + "'");
        test_support::TemporaryFolder folder;
        setenv("SDL_RENDER_DRIVER", renderer, 1);
        const Outcome outcome = run_on_virtual_display(
            *xvfb_run, "1280x1024x24",
            {frostwick_binary().string(), "--keys", "0.3:enter", "--screenshot", "1.5=picture.png",
             "--window-screenshot", "1.5=window.png", "--max-seconds", "1.6"},
            folder.path());
        unsetenv("SDL_RENDER_DRIVER");
        ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
        const auto picture = read_png(folder.path() / "picture.png");
        const auto frame = read_png(folder.path() / "window.png");
        ASSERT_TRUE(picture && frame);
        ASSERT_EQ(picture->width, 320u);
        ASSERT_EQ(frame->width, 1280u);
        ASSERT_EQ(frame->height, 960u);
        unsigned compared = 0;
        unsigned matching = 0;
        for (unsigned y = 1; y + 1 < picture->height; ++y) {
            for (unsigned x = 1; x + 1 < picture->width; ++x) {
                const machine::Rgb dot = picture->at(x, y);
                bool uniform = true;
                for (unsigned ny = y - 1; ny <= y + 1; ++ny) {
                    for (unsigned nx = x - 1; nx <= x + 1; ++nx) {
                        uniform = uniform && picture->at(nx, ny) == dot;
                    }
                }
                if (!uniform || dot.red == dot.blue) continue;
                ++compared;
                // The centre of the dot's block: 4 pixels across and 4.8 down.
                const machine::Rgb shown = frame->at(x * 4 + 2, y * 24 / 5 + 2);
                matching += shown == dot ? 1 : 0;
            }
        }
        // Snowflakes fall between the picture and the window's frame: a few may differ.
        ASSERT_GT(compared, 300u) << "too few coloured dots to compare";
        EXPECT_GT(matching, compared * 98 / 100) << matching << " of " << compared;
    }
}

TEST(Window, SigtermEndsTheDemoAtItsNextPictureWithExitCode143) {
    const auto xvfb_run = find_on_path("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    test_support::TemporaryFolder folder;
    // The script waits until the window has drawn a frame (its screenshot exists), then asks it
    // to end; the bound is only a backstop and must not be what ends the run.
    const std::string script =
        "\"$1\" --keys '' --window-screenshot 0.2=up.png --max-seconds 60 & pid=$!; "
        "tries=0; while [ ! -f up.png ] && [ $tries -lt 200 ]; do sleep 0.05; "
        "tries=$((tries + 1)); done; kill -TERM $pid; wait $pid";
    const Outcome outcome = run_on_virtual_display(
        *xvfb_run, "640x480x24", {"sh", "-c", script, "sh", frostwick_binary().string()},
        folder.path());
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "up.png"));
    EXPECT_EQ(outcome.exit_code, 143) << outcome.errors;
    EXPECT_NE(outcome.errors.find("stopped by SIGTERM"), std::string::npos) << outcome.errors;
    EXPECT_EQ(outcome.errors.find("time bound"), std::string::npos) << outcome.errors;
}

}  // namespace
}  // namespace host_test
