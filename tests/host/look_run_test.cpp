// --look crt in the outputs it reaches (4:3 screenshots, the window) and those it never does
// (native screenshots, screen dumps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/host/frostwick_process.hpp"
#include "tests/support/program_machine.hpp"

namespace host_test {
namespace {

// The starting values fail the checks in expect_scanlines by themselves: if no row is bright
// enough to count, darkest stays at 1e9 and brightest at 0, so two dark pictures cannot pass for
// scanlines.
struct RowRatios {
    double darkest = 1e9;
    double brightest = 0;
    double overall = 0;
};

// Each row's brightness in `look` over the same row in `plain`, for rows with some light.
RowRatios row_ratios(const host::RgbaImage& look, const host::RgbaImage& plain) {
    RowRatios ratios;
    double look_total = 0;
    double plain_total = 0;
    // The loops run over the size of plain and read look at the same places, so the caller must
    // have checked that the sizes match.
    for (unsigned y = 0; y < plain.height; ++y) {
        double look_sum = 0;
        double plain_sum = 0;
        for (unsigned x = 0; x < plain.width; ++x) {
            const machine::Rgb a = look.at(x, y);
            const machine::Rgb b = plain.at(x, y);
            look_sum += a.red + a.green + a.blue;
            plain_sum += b.red + b.green + b.blue;
        }
        // The totals are taken before the dark rows are skipped, so overall covers the whole
        // picture.
        look_total += look_sum;
        plain_total += plain_sum;
        // A black row would divide by zero, and a nearly black one would give a wild ratio from a
        // few units. In a row 1600 pixels wide, 1000 is less than one unit a pixel.
        if (plain_sum < 1000) continue;
        ratios.darkest = std::min(ratios.darkest, look_sum / plain_sum);
        ratios.brightest = std::max(ratios.brightest, look_sum / plain_sum);
    }
    ratios.overall = plain_total > 0 ? look_total / plain_total : 0;
    return ratios;
}

void expect_scanlines(const host::RgbaImage& look, const host::RgbaImage& plain) {
    // A failed ASSERT leaves this helper at once, before row_ratios reads pixels by the other
    // picture's size.
    ASSERT_EQ(look.width, plain.width);
    ASSERT_EQ(look.height, plain.height);
    const RowRatios ratios = row_ratios(look, plain);
    // Some row must lose over a tenth of its light and another gain over a tenth, while the whole
    // stays within 6 percent. Equal numbers of equally bright rows at 0.8 and 1.2 would pass; a
    // picture compared with itself has 1.0 throughout and fails.
    EXPECT_LT(ratios.darkest, 0.9);
    EXPECT_GT(ratios.brightest, 1.1);
    EXPECT_NEAR(ratios.overall, 1.0, 0.06);
}

// Headless, in the first scene: 4:3 screenshots take the look, native ones and dumps do not.
TEST(Look, CrtReachesFourByThreeScreenshotsOnly) {
    test_support::TemporaryFolder folder;
    for (const char* look : {"plain", "crt"}) {
        const std::string name = look;
        // The Enter at 0.3 s leaves the intro well before the picture at 1.5 s, and the bound at
        // 1.6 s lets the run get past that moment before it ends.
        const Outcome four_by_three = run_frostwick(
            {"--headless", "--keys", "0.3:enter", "--look", look, "--screenshot",
             "1.5=" + name + "-43.png", "--screenshot-aspect", "4:3", "--max-seconds", "1.6"},
            folder.path());
        ASSERT_EQ(four_by_three.exit_code, 0) << four_by_three.errors;
        const Outcome native =
            run_frostwick({"--headless", "--keys", "0.3:enter", "--look", look, "--screenshot",
                           "1.5=" + name + ".png", "--dump-screen", "1.5=" + name + ".bin",
                           "--max-seconds", "1.6"},
                          folder.path());
        ASSERT_EQ(native.exit_code, 0) << native.errors;
    }
    // Comparing whole files works because the two runs differ in nothing but --look and the names
    // of their outputs.
    EXPECT_EQ(read_bytes(folder.path() / "crt.png"), read_bytes(folder.path() / "plain.png"));
    EXPECT_EQ(read_bytes(folder.path() / "crt.bin"), read_bytes(folder.path() / "plain.bin"));
    const auto crt = read_png(folder.path() / "crt-43.png");
    const auto plain = read_png(folder.path() / "plain-43.png");
    ASSERT_TRUE(crt && plain);
    EXPECT_EQ(plain->width, 1600u);
    expect_scanlines(*crt, *plain);
}

// In the window (the intro, which holds still), the look is drawn over the picture; without
// --look the window shows the plain picture.
TEST(Look, CrtInTheWindow) {
    const auto xvfb_run = find_on_path("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    test_support::TemporaryFolder folder;
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    // Options already in the environment are kept, and leak checking is turned off after them for
    // the programs started below.
    const std::string options =
        std::string(sanitizer_options != nullptr ? sanitizer_options : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The second run passes no --look at all, so it checks the default rather than the name plain.
    for (const std::vector<std::string>& look :
         {std::vector<std::string>{"--look", "crt"}, std::vector<std::string>{}}) {
        // -a lets xvfb-run pick a free display number, and -s hands the screen size to the server.
        std::vector<std::string> arguments{"-a", "-s", "-screen 0 1280x1024x24",
                                           frostwick_binary().string()};
        arguments.insert(arguments.end(), look.begin(), look.end());
        for (const char* argument : {"--keys", "", "--window-screenshot"}) {
            arguments.emplace_back(argument);
        }
        arguments.push_back(look.empty() ? "1=plain.png" : "1=crt.png");
        // The window has no time bound unless told, so the run needs this one to end soon after
        // its picture.
        arguments.insert(arguments.end(), {"--max-seconds", "1.2"});
        const Outcome outcome = run_program(*xvfb_run, arguments, folder.path());
        ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    }
    unsetenv("SDL_AUDIODRIVER");
    const auto crt = read_png(folder.path() / "crt.png");
    const auto plain = read_png(folder.path() / "plain.png");
    ASSERT_TRUE(crt && plain);
    EXPECT_EQ(plain->width, 1280u);
    expect_scanlines(*crt, *plain);
}

}  // namespace
}  // namespace host_test
