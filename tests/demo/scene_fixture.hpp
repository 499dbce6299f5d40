// A fresh machine in mode 13h with the program loaded, for tests that call the scenes' steps
// directly: the screen, the DAC, the beat flags and the random generator within reach.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "machine/vga.hpp"
#include "player/player_state.hpp"
#include "system/platform.hpp"
#include "system/random.hpp"
#include "tests/support/program_machine.hpp"

namespace scene_test {

inline constexpr uint32_t SCREEN_LINEAR = 0xA0000;
inline constexpr uint32_t SEGMENT_BYTES = 0x10000;
inline constexpr int WIDTH = 320;
inline constexpr int HEIGHT = 200;

using Colour = std::array<uint8_t, 3>;

class SceneTest : public ::testing::Test {
  protected:
    // The machine starts at midnight, so the generator's seed is 0.
    SceneTest() { platform::bios_set_video_mode(0x13); }

    uint8_t* memory() { return machine->memory().data(); }
    // A byte of the screen segment by offset, or a pixel by (x, y) on 320-byte rows.
    uint8_t& screen(uint16_t offset) { return memory()[SCREEN_LINEAR + offset]; }
    uint8_t& pixel(int x, int y) { return screen(static_cast<uint16_t>(y * WIDTH + x)); }
    std::vector<uint8_t> screen_segment() {
        return {memory() + SCREEN_LINEAR, memory() + SCREEN_LINEAR + SEGMENT_BYTES};
    }
    Colour dac(int index) { return machine->vga().dac_entry(static_cast<uint8_t>(index)); }
    std::array<Colour, 256> dac_entries() {
        std::array<Colour, 256> entries{};
        for (int index = 0; index < 256; ++index) entries[index] = dac(index);
        return entries;
    }

    uint16_t& beat_flags() { return player_state().beat_flags; }
    // How many numbers the generator has drawn since its seed of 0.
    uint16_t draws_made() { return random_state().counter; }

    // The numbers the next draws will give, without drawing them: each entry of `limits` is
    // the n of one draw.
    std::vector<uint16_t> next_draws(const std::vector<uint16_t>& limits) {
        const RandomState saved = random_state();
        std::vector<uint16_t> numbers;
        for (uint16_t n : limits) numbers.push_back(random_number(n));
        random_state() = saved;
        return numbers;
    }
    std::vector<uint16_t> skip_then_next(uint16_t skipped, uint16_t skipped_n,
                                         const std::vector<uint16_t>& limits) {
        std::vector<uint16_t> all(skipped, skipped_n);
        all.insert(all.end(), limits.begin(), limits.end());
        std::vector<uint16_t> numbers = next_draws(all);
        return {numbers.begin() + skipped, numbers.end()};
    }
    // Puts the generator in a state whose next draws of n give `numbers`.
    void make_next_draws(uint16_t n, const std::vector<uint16_t>& numbers) {
        const std::vector<uint16_t> limits(numbers.size(), n);
        for (uint32_t state = 0; state < 0x10000; ++state) {
            random_state() = RandomState{
                .seeded = 0xFF, .state = static_cast<uint16_t>(state), .counter = 0x1234};
            if (next_draws(limits) == numbers) return;
        }
        FAIL() << "no generator state gives those draws";
    }

    test_support::ProgramMachine machine;
};

}  // namespace scene_test
