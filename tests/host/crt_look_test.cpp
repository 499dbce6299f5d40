#include "host/shared/picture/crt_look.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace host {
namespace {

struct Spread {
    double darkest = 1e9;
    double brightest = 0;
    double mean = 0;
};

// The mean of each box row's red, green and blue, relative to what they were, after the look
// over a uniform grey box.
Spread row_spread(unsigned width, unsigned height, CrtLook::Channels channels) {
    constexpr uint32_t GREY = 0x80;
    std::vector<uint32_t> box(size_t{width} * height, 0xFF000000u | GREY << channels.red_shift |
                                                          GREY << channels.green_shift |
                                                          GREY << channels.blue_shift);
    CrtLook().apply(box.data(), width * 4, width, height, 0, 0, width, height, channels);
    Spread spread;
    for (unsigned y = 0; y < height; ++y) {
        double sum = 0;
        for (unsigned x = 0; x < width; ++x) {
            const uint32_t pixel = box[size_t{y} * width + x];
            EXPECT_EQ(pixel >> 24, 0xFFu) << "the fourth byte is kept";
            for (const unsigned shift :
                 {channels.red_shift, channels.green_shift, channels.blue_shift}) {
                sum += (pixel >> shift) & 0xFF;
            }
        }
        const double relative = sum / (3.0 * width * GREY);
        spread.darkest = std::min(spread.darkest, relative);
        spread.brightest = std::max(spread.brightest, relative);
        spread.mean += relative / height;
    }
    return spread;
}

// The lines of a 400-line monitor show as rows darker and brighter in turn wherever the box has
// room for them, fade out where it has not; brightness is kept in every case, in any order of
// the channels.
TEST(CrtLook, ScanlinesWhereThereIsRoomAndBrightnessKept) {
    struct Case {
        unsigned width, height;
        double least_spread;  // brightest row over darkest, at least
        double most_spread;   // ... at most
    };
    const Case cases[] = {
        {1280, 960, 1.35, 1.8},   // 2.4 rows a line
        {1600, 1200, 1.35, 1.8},  // 3 rows a line: full depth
        {1440, 1080, 1.35, 1.8},
        {640, 480, 1.0, 1.01},  // 1.2 rows a line: no scanlines, only the mask
    };
    for (const Case& test : cases) {
        for (const CrtLook::Channels channels :
             {CrtLook::Channels{0, 8, 16}, CrtLook::Channels{16, 8, 0}}) {
            SCOPED_TRACE(testing::Message()
                         << test.width << "x" << test.height << " red at " << channels.red_shift);
            const Spread spread = row_spread(test.width, test.height, channels);
            EXPECT_GE(spread.brightest / spread.darkest, test.least_spread);
            EXPECT_LE(spread.brightest / spread.darkest, test.most_spread);
            EXPECT_NEAR(spread.mean, 1.0, 0.02);
        }
    }
}

// The aperture mask favours red, green and blue in turn across the columns, and leaves the
// pixels outside the area asked for alone.
TEST(CrtLook, MaskCyclesTheColoursInsideTheAreaOnly) {
    constexpr unsigned WIDTH = 12;
    constexpr unsigned HEIGHT = 4;
    std::vector<uint32_t> box(WIDTH * HEIGHT, 0xFF808080u);
    CrtLook().apply(box.data(), WIDTH * 4, WIDTH, HEIGHT, 3, 1, 6, 2, {0, 8, 16});
    for (unsigned y = 0; y < HEIGHT; ++y) {
        for (unsigned x = 0; x < WIDTH; ++x) {
            const uint32_t pixel = box[y * WIDTH + x];
            if (y < 1 || y >= 3 || x < 3 || x >= 9) {
                EXPECT_EQ(pixel, 0xFF808080u) << x << "," << y;
                continue;
            }
            // No scanlines at four rows: only the mask, the column's own colour brightest.
            const unsigned own = x % 3;
            for (unsigned channel = 0; channel < 3; ++channel) {
                const uint32_t value = (pixel >> (8 * channel)) & 0xFF;
                if (channel == own) {
                    EXPECT_GT(value, 0x80u) << x;
                } else {
                    EXPECT_LT(value, 0x80u) << x;
                }
            }
        }
    }
}

}  // namespace
}  // namespace host
