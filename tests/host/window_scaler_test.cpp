#include "host/shared/picture/window_scaler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace host {
namespace {

// A box of pixels with a frame of guard pixels around it, so that a write outside the box
// shows.
struct Canvas {
    static constexpr uint32_t GUARD = 0xDEADBEEF;
    static constexpr unsigned MARGIN = 3;
    unsigned width;
    unsigned height;
    std::vector<uint32_t> pixels;

    Canvas(unsigned box_width, unsigned box_height)
        : width(box_width),
          height(box_height),
          pixels(size_t{box_width + 2 * MARGIN} * (box_height + 2 * MARGIN), GUARD) {}
    size_t stride() const { return width + 2 * MARGIN; }
    WindowScaler::Box box() {
        return {&pixels[MARGIN * stride() + MARGIN], stride() * 4, width, height};
    }
    uint32_t at(unsigned x, unsigned y) const {
        return pixels[(y + MARGIN) * stride() + x + MARGIN];
    }
    bool guard_intact() const {
        for (unsigned y = 0; y < height + 2 * MARGIN; ++y) {
            for (unsigned x = 0; x < stride(); ++x) {
                const bool inside =
                    x >= MARGIN && x < MARGIN + width && y >= MARGIN && y < MARGIN + height;
                if (!inside && pixels[y * stride() + x] != GUARD) return false;
            }
        }
        return true;
    }
};

// Each of a picture's dots (up to 4096 x 4096) in a colour of its own.
uint32_t dot_colour(unsigned x, unsigned y) {
    return x << 12 | y;
}

std::vector<uint32_t> distinct_dots(unsigned width, unsigned height) {
    std::vector<uint32_t> picture(size_t{width} * height);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) picture[y * width + x] = dot_colour(x, y);
    }
    return picture;
}

TEST(WindowScaler, AWholeMultipleRepeatsEveryDotAsASquareBlock) {
    WindowScaler scaler;
    Canvas canvas(12, 9);
    const std::vector<uint32_t> picture = distinct_dots(4, 3);
    const auto& areas = scaler.draw(picture.data(), 4, 3, canvas.box(), false);
    EXPECT_EQ(areas, (std::vector<WindowScaler::Area>{{0, 0, 12, 9}}));
    for (unsigned y = 0; y < 9; ++y) {
        for (unsigned x = 0; x < 12; ++x) {
            ASSERT_EQ(canvas.at(x, y), dot_colour(x / 3, y / 3)) << x << "," << y;
        }
    }
    EXPECT_TRUE(canvas.guard_intact());
}

// 320 x 200 into 1280 x 960 (4 times across, 4.8 down) and into 960 x 720, and 720 x 400
// text into 1280 x 960, drawn from a checkerboard of black and white dots: along every line of
// the box, runs of one dot, as many as the picture has, of lengths within one of each other,
// and between two runs at most one grey pixel that blends them. (Repeated only twice, as text
// is across 1280 pixels, a dot may instead show as two blends leaning its way.)
TEST(WindowScaler, OtherwiseDotsStaySharpWithAtMostOneBlendedPixelBetweenThem) {
    constexpr uint32_t WHITE = 0xFFFFFF;
    struct Case {
        unsigned width, height, box_width, box_height;
        // The picture is a checkerboard of squares this many dots wide.
        unsigned square;
        unsigned blends_across;  // blended pixels in a row at most, along a box row
        // Whether the squares' pure runs differ by one pixel at most: where a square is less
        // than two pixels, a blend takes a larger share of some than of others.
        bool even_runs;
    };
    // The window's default sizes, then the 4:3 boxes of odd windows (1500 x 700, 700 x 300),
    // where a dot may be less than two pixels and squares of two dots keep the edges apart.
    for (const Case c :
         {Case{320, 200, 1280, 960, 1, 1, true}, Case{720, 400, 1280, 960, 1, 2, false},
          Case{320, 200, 960, 720, 1, 1, true}, Case{320, 200, 933, 699, 1, 1, false},
          Case{720, 400, 933, 699, 2, 1, false}, Case{320, 200, 400, 300, 2, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " into " << c.box_width
                                        << "x" << c.box_height);
        std::vector<uint32_t> picture(size_t{c.width} * c.height);
        for (unsigned y = 0; y < c.height; ++y) {
            for (unsigned x = 0; x < c.width; ++x) {
                picture[y * c.width + x] = (x / c.square + y / c.square) % 2 * WHITE;
            }
        }
        WindowScaler scaler;
        Canvas canvas(c.box_width, c.box_height);
        scaler.draw(picture.data(), c.width, c.height, canvas.box(), false);
        ASSERT_TRUE(canvas.guard_intact());
        const auto check_line = [&c](unsigned length, unsigned squares, unsigned most_blends,
                                     auto pixel_at) {
            std::vector<unsigned> runs;
            unsigned blends = 0;
            uint32_t last = ~0u;
            for (unsigned i = 0; i < length; ++i) {
                const uint32_t pixel = pixel_at(i);
                if (pixel != 0 && pixel != WHITE) {
                    const uint32_t grey = pixel & 0xFF;
                    ASSERT_EQ(pixel, grey * 0x010101) << "not a grey at " << i;
                    ASSERT_LT(blends, most_blends) << "too many blended pixels in a row at " << i;
                    ASSERT_FALSE(runs.empty()) << "a blend before any dot";
                    ++blends;
                    continue;
                }
                if (pixel == last && blends == 0) {
                    ++runs.back();
                } else {
                    runs.push_back(1);
                    last = pixel;
                }
                blends = 0;
            }
            ASSERT_EQ(blends, 0u) << "a blend after the last dot";
            if (most_blends > 1) return;
            ASSERT_EQ(runs.size(), squares);
            if (!c.even_runs) return;
            const auto [shortest, longest] = std::minmax_element(runs.begin(), runs.end());
            EXPECT_LE(*longest - *shortest, 1u);
        };
        // A row and a column of the box away from any blend.
        const auto pure = [](uint32_t pixel) { return pixel == 0 || pixel == WHITE; };
        unsigned row = c.box_height / 2;
        while (!pure(canvas.at(0, row))) ++row;
        unsigned column = c.box_width / 2;
        while (!pure(canvas.at(column, 0))) ++column;
        check_line(c.box_width, c.width / c.square, c.blends_across,
                   [&](unsigned i) { return canvas.at(i, row); });
        check_line(c.box_height, c.height / c.square, 1,
                   [&](unsigned i) { return canvas.at(column, i); });
    }
}

// Smooth scaling blends every dot into the next: a step from black to white becomes a ramp
// across the box, rising all the way, with the dots' own colours only at the ends.
TEST(WindowScaler, SmoothScalingRampsBetweenDots) {
    const std::vector<uint32_t> picture{0x000000, 0xFFFFFF};
    for (const WindowScaler::Filter filter :
         {WindowScaler::Filter::smooth, WindowScaler::Filter::sharp}) {
        WindowScaler scaler;
        scaler.set_filter(filter);
        Canvas canvas(20, 3);
        scaler.draw(picture.data(), 2, 1, canvas.box(), true);
        ASSERT_TRUE(canvas.guard_intact());
        unsigned greys = 0;
        for (unsigned x = 0; x < 20; ++x) {
            const uint32_t pixel = canvas.at(x, 1);
            EXPECT_EQ(pixel, (pixel & 0xFF) * 0x010101) << x;
            if (x > 0) {
                EXPECT_GE(pixel & 0xFF, canvas.at(x - 1, 1) & 0xFF) << x;
            }
            greys += pixel != 0 && pixel != 0xFFFFFF ? 1 : 0;
        }
        EXPECT_EQ(canvas.at(0, 1), 0u);
        EXPECT_EQ(canvas.at(19, 1), 0xFFFFFFu);
        if (filter == WindowScaler::Filter::smooth) {
            EXPECT_GE(greys, 8u);
        } else {
            EXPECT_EQ(greys, 0u);  // 20 is a whole multiple of 2: dots only repeat
        }
    }
}

// Changes drawn a few dots at a time leave the box as a fresh drawing of the whole picture
// would, and the areas reported hold every pixel that changed.
TEST(WindowScaler, DrawingOnlyWhatChangedEndsAsDrawingEverything) {
    // Rows of whole words of dots, and rows that end in part of one.
    for (const unsigned WIDTH : {64u, 61u}) {
        SCOPED_TRACE(testing::Message() << WIDTH << " dots a row");
        constexpr unsigned HEIGHT = 40;
        constexpr unsigned BOX_WIDTH = 200;
        constexpr unsigned BOX_HEIGHT = 150;
        std::vector<uint8_t> picture(WIDTH * HEIGHT, 0);
        std::array<uint32_t, 256> colours{};
        for (unsigned i = 0; i < colours.size(); ++i) colours[i] = i * 0x010305u;
        WindowScaler scaler;
        Canvas canvas(BOX_WIDTH, BOX_HEIGHT);
        scaler.draw(picture.data(), colours, WIDTH, HEIGHT, canvas.box(), false);
        EXPECT_TRUE(
            scaler.draw(picture.data(), colours, WIDTH, HEIGHT, canvas.box(), false).empty());

        uint32_t random = 7;
        for (int step = 0; step < 60; ++step) {
            const std::vector<uint32_t> before = canvas.pixels;
            // A few dots here and there (a falling flake is two), sometimes at an edge.
            for (int dot = 0; dot < 1 + step % 4; ++dot) {
                random = random * 1103515245u + 12345u;
                const unsigned x = step % 7 == 0 ? WIDTH - 1 : (random >> 8) % WIDTH;
                const unsigned y = step % 5 == 0 ? 0 : (random >> 20) % HEIGHT;
                picture[y * WIDTH + x] = static_cast<uint8_t>(random >> 24);
            }
            const auto areas =
                scaler.draw(picture.data(), colours, WIDTH, HEIGHT, canvas.box(), false);
            ASSERT_TRUE(canvas.guard_intact());
            Canvas fresh(BOX_WIDTH, BOX_HEIGHT);
            WindowScaler fresh_scaler;
            fresh_scaler.draw(picture.data(), colours, WIDTH, HEIGHT, fresh.box(), false);
            ASSERT_EQ(canvas.pixels, fresh.pixels) << "step " << step;
            // Every pixel that changed lies in an area reported, and the areas are few and small.
            unsigned area_pixels = 0;
            for (const WindowScaler::Area& area : areas) {
                ASSERT_LE(area.x + area.width, BOX_WIDTH);
                ASSERT_LE(area.y + area.height, BOX_HEIGHT);
                area_pixels += area.width * area.height;
            }
            EXPECT_LT(area_pixels, BOX_WIDTH * BOX_HEIGHT / 4) << "step " << step;
            for (unsigned y = 0; y < BOX_HEIGHT; ++y) {
                for (unsigned x = 0; x < BOX_WIDTH; ++x) {
                    if (canvas.at(x, y) ==
                        before[(y + Canvas::MARGIN) * canvas.stride() + x + Canvas::MARGIN]) {
                        continue;
                    }
                    bool reported = false;
                    for (const WindowScaler::Area& area : areas) {
                        reported = reported || (x >= area.x && x < area.x + area.width &&
                                                y >= area.y && y < area.y + area.height);
                    }
                    ASSERT_TRUE(reported) << x << "," << y << " at step " << step;
                }
            }
        }
        // New colours change every dot that has them: everything is drawn again.
        colours[0] = 0x00FF00FF;
        const auto areas = scaler.draw(picture.data(), colours, WIDTH, HEIGHT, canvas.box(), false);
        EXPECT_EQ(areas, (std::vector<WindowScaler::Area>{{0, 0, BOX_WIDTH, BOX_HEIGHT}}));
        Canvas fresh(BOX_WIDTH, BOX_HEIGHT);
        WindowScaler().draw(picture.data(), colours, WIDTH, HEIGHT, fresh.box(), false);
        EXPECT_EQ(canvas.pixels, fresh.pixels);
    }
}

TEST(WindowScaler, ABoxSmallerThanThePictureOrOfOneDotStaysInside) {
    for (const auto& [box_width, box_height] : {std::pair{300u, 180u}, {1u, 1u}, {719u, 401u}}) {
        WindowScaler scaler;
        Canvas canvas(box_width, box_height);
        std::vector<uint32_t> picture = distinct_dots(720, 400);
        scaler.draw(picture.data(), 720, 400, canvas.box(), false);
        picture[200 * 720 + 300] = 0x123456;
        for (const WindowScaler::Area& area :
             scaler.draw(picture.data(), 720, 400, canvas.box(), false)) {
            EXPECT_LE(area.x + area.width, box_width);
            EXPECT_LE(area.y + area.height, box_height);
        }
        EXPECT_TRUE(canvas.guard_intact()) << box_width << "x" << box_height;
    }
}

// Areas close together become one request to the display, far ones stay apart, and every
// pixel of the areas given is still sent.
TEST(JoinNearAreas, JoinsNeighboursWithinTheSlackAndKeepsEveryPixel) {
    using Area = WindowScaler::Area;
    struct Case {
        std::vector<Area> areas;
        std::vector<Area> joined;
    };
    const Case cases[] = {
        // Side by side with a gap of 12 x 10 pixels: 120 more, within the slack.
        {{{20, 0, 8, 10}, {0, 0, 8, 10}}, {{0, 0, 28, 10}}},
        // One above the other, the same: one area.
        {{{0, 0, 8, 10}, {0, 22, 8, 10}}, {{0, 0, 8, 32}}},
        // Diagonal neighbours far apart: a joint box would send 1,600 pixels for 160.
        {{{0, 0, 8, 10}, {72, 10, 8, 10}}, {{0, 0, 8, 10}, {72, 10, 8, 10}}},
        {{}, {}},
    };
    for (const Case& test : cases) {
        std::vector<Area> areas = test.areas;
        join_near_areas(areas, 256);
        EXPECT_EQ(areas, test.joined);
    }

    // Flakes strewn over a 1280 x 960 box: fewer areas, each pixel in one of them, and at most
    // the slack added for each join.
    std::vector<Area> flakes;
    uint32_t noise = 7;
    for (int flake = 0; flake < 300; ++flake) {
        noise = noise * 1103515245u + 12345u;
        const unsigned x = (noise >> 8) % 160 * 8;
        noise = noise * 1103515245u + 12345u;
        const unsigned y = (noise >> 8) % 96 * 10;
        const bool taken = std::any_of(flakes.begin(), flakes.end(), [x, y](const Area& area) {
            return area.x == x && area.y == y;
        });
        if (!taken) flakes.push_back({x, y, 8, 10});
    }
    std::vector<Area> joined = flakes;
    join_near_areas(joined, 256);
    EXPECT_LT(joined.size(), flakes.size());
    uint64_t sent = 0;
    for (const Area& area : joined) sent += uint64_t{area.width} * area.height;
    EXPECT_LE(sent, flakes.size() * 80 + (flakes.size() - joined.size()) * 256);
    for (const Area& flake : flakes) {
        const bool inside = std::any_of(joined.begin(), joined.end(), [&flake](const Area& area) {
            return flake.x >= area.x && flake.y >= area.y &&
                   flake.x + flake.width <= area.x + area.width &&
                   flake.y + flake.height <= area.y + area.height;
        });
        EXPECT_TRUE(inside) << flake.x << "," << flake.y;
    }
}

}  // namespace
}  // namespace host
