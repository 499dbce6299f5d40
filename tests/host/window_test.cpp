// The real window, on a virtual X display: the intro must be on the window's own frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "host/shared/picture/picture_box.hpp"
#include "host/shared/picture/screen_label.hpp"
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

// --- the window's options and hotkeys; keys typed through the window's own event queue ---

// Runs frostwick in a window on a 1024 x 768 virtual display, with `keys` typed into the
// window (FROSTWICK_WINDOW_TEST_KEYS: virtual seconds, or wall-clock ones after "~").
Outcome run_window_typing(const std::filesystem::path& xvfb_run, const std::string& keys,
                          std::vector<std::string> arguments, const std::filesystem::path& folder) {
    arguments.insert(arguments.begin(), frostwick_binary().string());
    setenv("FROSTWICK_WINDOW_TEST_KEYS", keys.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Outcome outcome = run_on_virtual_display(xvfb_run, "1024x768x24", arguments, folder);
    unsetenv("FROSTWICK_WINDOW_TEST_KEYS");
    unsetenv("SDL_AUDIODRIVER");
    return outcome;
}

// How sharply the window's box shows a picture. Each box pixel covers a part of the picture;
// one that lies wholly inside a dot must show the dot's colour exactly, and along a row of such
// pixels an edge between two runs of colour may have at most one pixel of neither among the
// pixels within a pixel of it.
struct Sharpness {
    unsigned pure = 0;        // pixels wholly inside a dot
    unsigned wrong = 0;       // ... and do not
    unsigned edges = 0;       // edges between two colours, along pure rows
    unsigned soft_edges = 0;  // ... with more than one blended pixel
};

Sharpness sharpness(const host::RgbaImage& picture, const host::RgbaImage& frame,
                    const host::Box& box) {
    const double across = double(picture.width) / box.width;  // picture dots a box pixel
    const double down = double(picture.height) / box.height;
    const auto inside = [](double position, double pixel) {
        const double fraction = position - std::floor(position);
        return fraction >= pixel / 2 && 1 - fraction >= pixel / 2;
    };
    Sharpness result;
    for (int y = 0; y < box.height; ++y) {
        const double picture_y = (y + 0.5) * down;
        if (!inside(picture_y, down)) continue;
        const auto dot_y = static_cast<unsigned>(picture_y);
        const auto shown = [&](int x) { return frame.at(box.x + x, box.y + y); };
        for (int x = 0; x < box.width; ++x) {
            const double picture_x = (x + 0.5) * across;
            if (!inside(picture_x, across)) continue;
            ++result.pure;
            result.wrong += shown(x) == picture.at(unsigned(picture_x), dot_y) ? 0 : 1;
        }
        // Edges between runs of two dots or more, so that no other edge's blend is near.
        for (unsigned edge = 2; edge + 1 < picture.width; ++edge) {
            const machine::Rgb left = picture.at(edge - 1, dot_y);
            const machine::Rgb right = picture.at(edge, dot_y);
            if (left == right || picture.at(edge - 2, dot_y) != left ||
                picture.at(edge + 1, dot_y) != right) {
                continue;
            }
            ++result.edges;
            // The pixels whose centres lie within a pixel of the edge.
            unsigned blended = 0;
            const int first = std::max(0, int(std::floor((edge - across) / across - 0.5)));
            const int last = std::min(box.width - 1, int(std::ceil((edge + across) / across)));
            for (int x = first; x <= last; ++x) {
                if (std::abs((x + 0.5) * across - edge) >= across) continue;
                blended += shown(x) == left || shown(x) == right ? 0 : 1;
            }
            result.soft_edges += blended > 1 ? 1 : 0;
        }
    }
    return result;
}

// By default the picture fills the largest 4:3 box of any window, or of the screen, with its
// dots' edges sharp: the intro's text and the first scene, drawn by the processor and through
// SDL's textures; Ctrl+F5 saves that box.
TEST(WindowScaling, SharpFillsTheFourByThreeBoxOfAnyWindow) {
    const auto xvfb_run = find_on_path("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    struct Case {
        std::vector<std::string> window;
        const char* screen;
        bool scene;  // the first scene, else the intro
        const char* renderer;
        const char* saved;  // what Ctrl+F5 says it saved
    };
    const Case cases[] = {
        {{"--window", "1500x700"}, "1600x900x24", false, "", "(933 x 699)"},
        {{"--window", "1500x700"}, "1600x900x24", true, "", "(933 x 699)"},
        {{"--window", "1500x700"}, "1600x900x24", true, "opengl", "(933 x 699)"},
        {{"--window", "700x300"}, "1024x768x24", true, "", "(400 x 300)"},
        {{"--fullscreen"}, "1280x720x24", true, "", "(960 x 720)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.window.back() + " " + test.screen + (test.scene ? " scene" : " intro") +
                     " renderer '" + test.renderer + "'");
        test_support::TemporaryFolder folder;
        std::vector<std::string> arguments{frostwick_binary().string()};
        arguments.insert(arguments.end(), test.window.begin(), test.window.end());
        for (const char* argument :
             {"--keys", test.scene ? "0.3:enter" : "", "--screenshot", "1.5=picture.png",
              "--window-screenshot", "1.5=window.png", "--max-seconds", "1.8"}) {
            arguments.emplace_back(argument);
        }
        setenv("SDL_RENDER_DRIVER", test.renderer, 1);
        setenv("FROSTWICK_WINDOW_TEST_KEYS", "1.6:ctrl+F5", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const Outcome outcome =
            run_on_virtual_display(*xvfb_run, test.screen, arguments, folder.path());
        unsetenv("SDL_RENDER_DRIVER");
        unsetenv("FROSTWICK_WINDOW_TEST_KEYS");
        unsetenv("SDL_AUDIODRIVER");
        ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
        EXPECT_NE(outcome.errors.find(std::string("saved frostwick-0001.png ") + test.saved),
                  std::string::npos)
            << outcome.errors;
        const auto picture = read_png(folder.path() / "picture.png");
        const auto frame = read_png(folder.path() / "window.png");
        ASSERT_TRUE(picture && frame);
        const host::Box box = host::four_by_three_box(static_cast<int>(frame->width),
                                                      static_cast<int>(frame->height));
        // Black around the box, and the picture up to its edges.
        if (box.x > 0) {
            EXPECT_EQ(frame->at(box.x - 1, box.height / 2), (machine::Rgb{0, 0, 0}));
        }
        const Sharpness result = sharpness(*picture, *frame, box);
        ASSERT_GT(result.pure, unsigned(box.width * box.height) / 20);
        ASSERT_GT(result.edges, 100u);
        // Snowflakes fall between the picture and the window's frame: a few may differ.
        EXPECT_LE(result.wrong, result.pure / 50) << result.wrong << " of " << result.pure;
        EXPECT_LE(result.soft_edges, result.edges / 50)
            << result.soft_edges << " of " << result.edges;
    }
}

// In full screen, where no title bar shows, a label over the screen's corner says the demo is
// muted while it is, and is gone after; Ctrl+F5's picture leaves it out, and the demo's picture
// around it is the same with it and without it. (Drawn by the processor, as on any virtual
// display: there SDL's OpenGL renderer keeps the window's first size in full screen.)
TEST(WindowLabel, FullScreenLabelShowsWhileMuted) {
    const auto xvfb_run = find_on_path("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    test_support::TemporaryFolder folder;
    setenv("FROSTWICK_WINDOW_TEST_KEYS", "0.5:ctrl+F10,1.2:ctrl+F5,1.5:ctrl+F10", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const Outcome outcome = run_on_virtual_display(
        *xvfb_run, "1024x768x24",
        {frostwick_binary().string(), "--fullscreen", "--keys", "", "--window-screenshot",
         "1=muted.png", "--window-screenshot", "2=unmuted.png", "--max-seconds", "2.2"},
        folder.path());
    unsetenv("FROSTWICK_WINDOW_TEST_KEYS");
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    const auto muted = read_png(folder.path() / "muted.png");
    const auto unmuted = read_png(folder.path() / "unmuted.png");
    const auto saved = read_png(folder.path() / "frostwick-0001.png");
    ASSERT_TRUE(muted && unmuted && saved);
    ASSERT_EQ(muted->width, 1024u);
    ASSERT_EQ(unmuted->width, 1024u);
    ASSERT_EQ(saved->width, 1024u);
    const host::RgbaImage label = host::render_label("Muted", host::label_scale(768));
    const unsigned inset = host::label_inset(host::label_scale(768));
    unsigned matching = 0;
    unsigned differing = 0;
    for (unsigned y = 0; y < muted->height; ++y) {
        for (unsigned x = 0; x < muted->width; ++x) {
            const bool on_label =
                x >= inset && x < inset + label.width && y >= inset && y < inset + label.height;
            if (on_label) {
                matching += muted->at(x, y) == label.at(x - inset, y - inset) ? 1 : 0;
            } else {
                differing += muted->at(x, y) == unmuted->at(x, y) ? 0 : 1;
            }
        }
    }
    EXPECT_EQ(matching, label.width * label.height);
    EXPECT_EQ(differing, 0u);
    EXPECT_NE(unmuted->at(inset, inset), host::LABEL_BACKGROUND);
    EXPECT_EQ(saved->bytes, unmuted->bytes);
}

// The window at a chosen size, with integer scaling, shows the picture at the largest whole
// multiple of 320 x 240 that fits; Ctrl+F5 saves just that picture under the next free number
// and names it; Ctrl+F9 ends the demo with exit code 0 long before its bound.
TEST(WindowHotkeys, ChosenSizeScreenshotKeyAndQuitKey) {
    const auto xvfb_run = find_on_path("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    test_support::TemporaryFolder folder;
    folder.write("frostwick-0001.png", "someone else's");
    const Outcome outcome =
        run_window_typing(*xvfb_run, "0.8:ctrl+F5,1.2:ctrl+F9",
                          {"--window", "1000x800", "--scaling", "integer", "--keys", "",
                           "--window-screenshot", "0.5=window.png", "--max-seconds", "60"},
                          folder.path());
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors.find("time bound"), std::string::npos) << outcome.errors;
    EXPECT_NE(outcome.errors.find("saved frostwick-0002.png (960 x 720)"), std::string::npos)
        << outcome.errors;
    const auto window = read_png(folder.path() / "window.png");
    const auto shot = read_png(folder.path() / "frostwick-0002.png");
    ASSERT_TRUE(window && shot);
    EXPECT_EQ(window->width, 1000u);
    EXPECT_EQ(window->height, 800u);
    ASSERT_EQ(shot->width, 960u);
    ASSERT_EQ(shot->height, 720u);
    // The window's black border, left out of the screenshot: the picture starts at (20, 40).
    EXPECT_EQ(window->at(10, 10), (machine::Rgb{0, 0, 0}));
    EXPECT_EQ(shot->at(480, 700), window->at(500, 740));
    EXPECT_EQ(read_bytes(folder.path() / "frostwick-0001.png").size(), 14u);
}

// Full screen from the start fills the display; F11 leaves it for the window's own size, laid
// out anew, even with no window manager to restore it.
TEST(WindowHotkeys, FullScreenFromTheStartAndBackToTheWindow) {
    const auto xvfb_run = find_on_path("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    test_support::TemporaryFolder folder;
    const Outcome outcome = run_window_typing(
        *xvfb_run, "1:F11",
        {"--fullscreen", "--window", "640x480", "--keys", "", "--window-screenshot", "0.5=full.png",
         "--window-screenshot", "1.5=window.png", "--max-seconds", "1.6"},
        folder.path());
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    const auto full = read_png(folder.path() / "full.png");
    const auto window = read_png(folder.path() / "window.png");
    ASSERT_TRUE(full && window);
    EXPECT_EQ(full->width, 1024u);
    EXPECT_EQ(full->height, 768u);
    ASSERT_EQ(window->width, 640u);
    ASSERT_EQ(window->height, 480u);
    // The intro's shade fills the window to its corners: nothing is cropped or left black.
    for (const auto& [x, y] : {std::pair{2u, 2u}, {637u, 2u}, {2u, 477u}, {637u, 477u}}) {
        EXPECT_GT(window->at(x, y).red, 0x80) << x << "," << y;
    }
}

// Alt+Pause stops virtual time: the run, ended by Ctrl+F9 some seconds later on the wall
// clock, has gone no further in virtual time than the moment it was paused.
TEST(WindowHotkeys, PauseStopsVirtualTime) {
    const auto xvfb_run = find_on_path("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    test_support::TemporaryFolder folder;
    const Outcome outcome =
        run_window_typing(*xvfb_run, "1:alt+Pause,~4:ctrl+F9",
                          {"--keys", "", "--max-seconds", "60", "--stats"}, folder.path());
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    double virtual_seconds = 0;
    double wall_seconds = 0;
    const size_t stats = outcome.errors.find("frostwick: ");
    ASSERT_NE(stats, std::string::npos) << outcome.errors;
    ASSERT_EQ(
        std::sscanf(outcome.errors.c_str() + stats, "frostwick: %lf s of virtual time in %lf s",
                    &virtual_seconds, &wall_seconds),
        2)
        << outcome.errors;
    EXPECT_GE(virtual_seconds, 1.0);
    EXPECT_LT(virtual_seconds, 1.2);
    EXPECT_GT(wall_seconds, 2.5);
}

// A session in the window, with the clock it started at and a key typed at its own moment,
// replays headless to the very same screen.
TEST(WindowHotkeys, RecordedSessionReplaysHeadlessToTheSameScreen) {
    const auto xvfb_run = find_on_path("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    test_support::TemporaryFolder folder;
    const Outcome window =
        run_window_typing(*xvfb_run, "0.6:Return",
                          {"--record-keys", "session.txt", "--keys", "", "--dump-screen",
                           "2.5=window.bin", "--max-seconds", "2.6"},
                          folder.path());
    ASSERT_EQ(window.exit_code, 0) << window.errors;
    const auto session = read_bytes(folder.path() / "session.txt");
    const std::string text(session.begin(), session.end());
    ASSERT_EQ(text.rfind("clock ", 0), 0u) << text;
    EXPECT_NE(text.find(":enter\n"), std::string::npos) << text;

    const Outcome replay = run_frostwick({"--headless", "--keys", "@session.txt", "--dump-screen",
                                          "2.5=headless.bin", "--max-seconds", "2.6"},
                                         folder.path());
    ASSERT_EQ(replay.exit_code, 0) << replay.errors;
    const auto shown = read_bytes(folder.path() / "window.bin");
    EXPECT_EQ(shown.size(), 64000u + 768u);  // in the first scene by then
    EXPECT_TRUE(shown == read_bytes(folder.path() / "headless.bin"));
}

// A sound device that cannot be opened: the demo runs silent, and the title bar says so (read
// back by the display's own tool while the window is up).
TEST(WindowHotkeys, WithoutASoundDeviceTheTitleSaysNoSound) {
    const auto xvfb_run = find_on_path("xvfb-run");
    const auto xprop = find_on_path("xprop");
    if (!xvfb_run || !xprop) GTEST_SKIP() << "xvfb-run or xprop (x11-utils) is not installed";
    test_support::TemporaryFolder folder;
    const std::string script =
        "SDL_AUDIODRIVER=none FROSTWICK_WINDOW_TEST_KEYS='~4:ctrl+F9' \"$1\" --keys '' "
        "--window-screenshot 0.2=up.png --max-seconds 60 & pid=$!; "
        "tries=0; while [ ! -f up.png ] && [ $tries -lt 200 ]; do sleep 0.05; "
        "tries=$((tries + 1)); done; \"$2\" -name 'Frostwick - no sound' WM_NAME > title.txt; "
        "wait $pid";
    const Outcome outcome = run_on_virtual_display(
        *xvfb_run, "640x480x24",
        {"sh", "-c", script, "sh", frostwick_binary().string(), xprop->string()}, folder.path());
    EXPECT_EQ(outcome.exit_code, 0) << outcome.errors;
    EXPECT_NE(outcome.errors.find("running silent"), std::string::npos) << outcome.errors;
    const auto title = read_bytes(folder.path() / "title.txt");
    EXPECT_NE(std::string(title.begin(), title.end()).find("\"Frostwick - no sound\""),
              std::string::npos);
}

}  // namespace
}  // namespace host_test
