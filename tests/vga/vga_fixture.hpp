// A fresh machine with the program loaded, and ways to look at its screen segment and to put
// test images and texts into its memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "system/platform.hpp"
#include "tests/support/program_machine.hpp"

namespace vga_test {

inline constexpr uint32_t SCREEN_LINEAR = 0xA0000;
inline constexpr uint32_t SEGMENT_BYTES = 0x10000;

using Point = std::pair<int, int>;  // (x, y) of the 320-byte-row screen; y 200-204 is hidden
using Points = std::set<Point>;

class VgaTest : public ::testing::Test {
  protected:
    uint8_t* memory() { return machine->memory().data(); }
    // A byte of the screen segment A000h.
    uint8_t& screen(uint16_t offset) { return memory()[SCREEN_LINEAR + offset]; }
    uint8_t& screen_at(int x, int y) { return screen(static_cast<uint16_t>(y * 320 + x)); }
    void fill_screen_segment(uint8_t value) {
        std::memset(memory() + SCREEN_LINEAR, value, SEGMENT_BYTES);
    }

    // Every byte of the screen segment that does not hold `background`, as a point.
    Points points_not(uint8_t background) {
        Points points;
        for (uint32_t offset = 0; offset < SEGMENT_BYTES; ++offset) {
            if (memory()[SCREEN_LINEAR + offset] != background) {
                points.emplace(offset % 320, offset / 320);
            }
        }
        return points;
    }
    Points points_of(uint8_t colour) {
        Points points;
        for (uint32_t offset = 0; offset < SEGMENT_BYTES; ++offset) {
            if (memory()[SCREEN_LINEAR + offset] == colour) {
                points.emplace(offset % 320, offset / 320);
            }
        }
        return points;
    }

    // Zeroed memory of `bytes` bytes (up to 65536) at offset 0 of a segment of its own, in
    // conventional memory well above the loaded program.
    platform::FarPtr scratch(uint32_t bytes) {
        const platform::FarPtr at(next_scratch_segment_, 0);
        std::memset(platform::address_of(at), 0, bytes);
        next_scratch_segment_ = static_cast<uint16_t>(next_scratch_segment_ + (bytes + 15) / 16);
        EXPECT_LT(next_scratch_segment_, 0x9000) << "scratch memory used up";
        return at;
    }
    platform::FarPtr put_bytes(const std::string& bytes) {
        const platform::FarPtr at = scratch(static_cast<uint32_t>(bytes.size() + 1));
        std::memcpy(platform::address_of(at), bytes.data(), bytes.size());
        return at;
    }
    platform::FarPtr put_sprite(uint16_t width, uint16_t height,
                                const std::vector<uint8_t>& pixels) {
        const platform::FarPtr at = scratch(4 + pixels.size());
        platform::poke16(at, width);
        platform::poke16(at + 2, height);
        std::memcpy(platform::address_of(at + 4), pixels.data(), pixels.size());
        return at;
    }

    test_support::ProgramMachine machine;

  private:
    uint16_t next_scratch_segment_ = 0x6000;
};

}  // namespace vga_test
