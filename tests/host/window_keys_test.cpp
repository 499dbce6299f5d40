#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/window/sdl_keys.hpp"
#include "host/window/sdl_window.hpp"
#include "host/window/window_input.hpp"
#include "host/window/window_screenshot.hpp"
#include "tests/support/program_machine.hpp"

namespace host {
namespace {

TEST(WindowKeys, KeysTypedIntoTheWindowGiveThePcKeyboardsCodes) {
    struct Case {
        SDL_Scancode scancode;
        uint16_t modifiers;
        uint16_t code;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, KMOD_NONE, 0x011B},
        {SDL_SCANCODE_RETURN, KMOD_NONE, 0x1C0D},
        {SDL_SCANCODE_SPACE, KMOD_NONE, 0x3920},
        {SDL_SCANCODE_A, KMOD_NONE, 0x1E61},
        {SDL_SCANCODE_A, KMOD_RSHIFT, 0x1E41},
        {SDL_SCANCODE_A, KMOD_CAPS, 0x1E41},
        {SDL_SCANCODE_A, KMOD_CAPS | KMOD_LSHIFT, 0x1E61},  // Shift undoes Caps Lock
        {SDL_SCANCODE_1, KMOD_CAPS, 0x0231},                // which only touches letters
        {SDL_SCANCODE_C, KMOD_LCTRL, 0x2E03},
        {SDL_SCANCODE_X, KMOD_LALT, 0x2D00},
        {SDL_SCANCODE_X, KMOD_LALT | KMOD_LSHIFT, 0x2D00},  // Alt wins over Shift
        {SDL_SCANCODE_1, KMOD_LSHIFT, 0x0221},
        {SDL_SCANCODE_F1, KMOD_NONE, 0x3B00},
        {SDL_SCANCODE_F10, KMOD_LCTRL, 0x6700},
        {SDL_SCANCODE_UP, KMOD_NONE, 0x48E0},
        {SDL_SCANCODE_UP, KMOD_NUM, 0x48E0},  // the grey arrows ignore Num Lock
        {SDL_SCANCODE_KP_8, KMOD_NONE, 0x4800},
        {SDL_SCANCODE_KP_8, KMOD_NUM, 0x4838},
        {SDL_SCANCODE_KP_8, KMOD_NUM | KMOD_LSHIFT, 0x4800},  // Shift undoes Num Lock
        {SDL_SCANCODE_KP_8, KMOD_LSHIFT, 0x4838},
        {SDL_SCANCODE_KP_MINUS, KMOD_NONE, 0x4A2D},
        {SDL_SCANCODE_KP_ENTER, KMOD_NONE, 0xE00D},
        {SDL_SCANCODE_NONUSBACKSLASH, KMOD_NONE, 0x2B5C},
        {SDL_SCANCODE_3, KMOD_LCTRL, 0x0000},  // nothing in the buffer
        {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, 0x0000},
        {SDL_SCANCODE_PRINTSCREEN, KMOD_NONE, 0x0000},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(pc_key_code_for_window_key(test.scancode, test.modifiers), test.code)
            << SDL_GetScancodeName(test.scancode) << " modifiers " << std::hex << test.modifiers;
    }
}

SDL_Event key_down(SDL_Scancode scancode, uint16_t modifiers, uint8_t repeat = 0) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = modifiers;
    event.key.repeat = repeat;
    return event;
}

// The window's events become the input the machine asks for: keys in order, the full-screen
// keys kept back, closing as the end with exit code 0. (SDL's display-less driver: the
// window exists, nothing is shown.)
// SDL's dummy video driver, only while one test holds it: the programs other tests start must
// see the real display.
struct DummyDriver {
    std::optional<std::string> before;
    DummyDriver() {
        if (const char* value = std::getenv("SDL_VIDEODRIVER")) before = value;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    ~DummyDriver() {
        if (before) {
            setenv("SDL_VIDEODRIVER", before->c_str(), 1);
        } else {
            unsetenv("SDL_VIDEODRIVER");
        }
    }
    DummyDriver(const DummyDriver&) = delete;
    DummyDriver& operator=(const DummyDriver&) = delete;
};

TEST(WindowInput, EventsBecomeTheReportTheMachineAsksFor) {
    const DummyDriver driver;
    std::string problem;
    const std::unique_ptr<SdlWindow> window = SdlWindow::open(problem);
    if (!window) GTEST_SKIP() << "no window on SDL's dummy driver: " << problem;
    WindowInput input(*window);
    machine::InputReport report;
    input.poll(0, report);  // whatever the window's opening left
    std::this_thread::sleep_for(std::chrono::milliseconds(30));

    for (SDL_Event event :
         {key_down(SDL_SCANCODE_A, KMOD_CAPS), key_down(SDL_SCANCODE_F11, KMOD_NONE),
          key_down(SDL_SCANCODE_RETURN, KMOD_LALT), key_down(SDL_SCANCODE_RETURN, KMOD_NONE),
          key_down(SDL_SCANCODE_RETURN, KMOD_NONE, 1)}) {
        SDL_PushEvent(&event);
    }
    report.clear();
    input.poll(100, report);
    EXPECT_EQ(report.keys, (std::vector<uint16_t>{0x1E41, 0x1C0D, 0x1C0D}));
    EXPECT_FALSE(report.quit);
    EXPECT_FALSE(report.paused);

    // Read again at once, the events wait for the next read.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    report.clear();
    input.poll(200, report);
    EXPECT_FALSE(report.quit);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    input.poll(300, report);
    EXPECT_EQ(report.quit, std::optional<uint8_t>{0});
}

// Only a retrace with something to show waits for its moment: a changed frame, or one that
// is to be drawn again; the others only keep up.
TEST(WindowPresent, OnlyARetraceWithSomethingToShowWaitsForItsMoment) {
    const DummyDriver driver;
    std::string problem;
    const std::unique_ptr<SdlWindow> window = SdlWindow::open(problem);
    if (!window) GTEST_SKIP() << "no window on SDL's dummy driver: " << problem;
    struct PacingLog final : Pacing {
        std::string calls;
        void wait_until(machine::Tick) override { calls += 'w'; }
        void keep_up(machine::Tick) override { calls += 'k'; }
    } pacing;
    window->set_pacing(pacing);
    machine::Tick tick = 0;
    const auto present = [&window, &tick](uint8_t first_dot) {
        auto frame = std::make_shared<machine::Frame>();
        frame->mode = machine::VideoMode::graphics;
        frame->screen[0] = first_dot;
        frame->tick = tick += 17045;
        machine::FrameOffer offer(std::move(frame));
        window->present(offer);
    };
    present(1);
    present(1);
    present(1);
    // Longer than a frame of the display, so that the change is shown at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    present(2);
    present(2);
    window->redraw(false);
    present(2);
    present(2);
    EXPECT_EQ(pacing.calls, "wkkwkwk");
}

TEST(WindowTitle, NamesTheProgramAndEveryStateItIsIn) {
    struct Case {
        WindowState state;
        const char* title;
    };
    const Case cases[] = {
        {{}, "Frostwick"},
        {{.paused = true}, "Frostwick - paused"},
        {{.muted = true, .no_sound = true}, "Frostwick - muted, no sound"},
        {{true, true, true, true}, "Frostwick - paused, muted, recording keys, no sound"},
    };
    for (const Case& test : cases) EXPECT_EQ(window_title(test.state), test.title);
}

// The label over the full screen says only what the title would and the screen cannot show
// otherwise: paused and muted.
TEST(WindowTitle, TheFullScreenLabelSaysPausedAndMuted) {
    struct Case {
        WindowState state;
        const char* label;
    };
    const Case cases[] = {
        {{}, ""},
        {{.recording = true, .no_sound = true}, ""},
        {{.paused = true}, "Paused"},
        {{.muted = true, .recording = true}, "Muted"},
        {{true, true, true, true}, "Paused, muted"},
    };
    for (const Case& test : cases) EXPECT_EQ(screen_label(test.state), test.label);
}

// Ctrl+F5's files take the next free number and never replace a file, whoever wrote it.
TEST(NumberedScreenshots, TakeTheNextFreeNumberAndReplaceNothing) {
    test_support::TemporaryFolder folder;
    folder.write("frostwick-0001.png", "not ours");
    folder.write("frostwick-0003.png", "not ours either");
    NumberedScreenshots screenshots(folder.path());
    RgbaImage image;
    image.width = 4;
    image.height = 3;
    image.bytes.assign(4 * 3 * 4, 0x80);
    std::string problem;
    std::vector<std::string> names;
    for (int shot = 0; shot < 3; ++shot) {
        const auto file = screenshots.save(image, problem);
        ASSERT_TRUE(file) << problem;
        names.push_back(file->filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"frostwick-0002.png", "frostwick-0004.png",
                                               "frostwick-0005.png"}));
    std::ifstream untouched(folder.path() / "frostwick-0003.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(untouched), {}), "not ours either");

    NumberedScreenshots nowhere(folder.path() / "missing");
    EXPECT_FALSE(nowhere.save(image, problem));
    EXPECT_NE(problem.find("cannot write the screenshot"), std::string::npos) << problem;
}

}  // namespace
}  // namespace host
