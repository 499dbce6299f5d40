// A fresh machine with the program loaded, a folder that is its current directory, and the
// player's operations one call away.
//
// The tests compare the packed records' words as values (`+channel.step`): a reference bound to
// a packed word can be misaligned, which the sanitizers rightly report.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/player.hpp"
#include "tests/player/module_builder.hpp"
#include "tests/support/program_machine.hpp"

namespace player_test {

class PlayerTest : public ::testing::Test {
  protected:
    PlayerTest()
        : machine_(std::make_unique<test_support::ProgramMachine>(
              machine::MachineConfig{.current_directory = folder_.path()})) {}

    PlayerState& state() { return player_state(); }
    machine::Machine& pc() { return machine_->pc(); }

    // A NUL-ended name in a DOS block of its own.
    platform::FarPtr dos_name(const std::string& name) {
        const auto block = platform::dos_allocate(static_cast<uint16_t>(name.size() / 16 + 1));
        EXPECT_TRUE(block.ok());
        const platform::FarPtr at(block.value, 0);
        for (std::size_t i = 0; i < name.size(); ++i) {
            platform::poke8(at + static_cast<uint16_t>(i), static_cast<uint8_t>(name[i]));
        }
        platform::poke8(at + static_cast<uint16_t>(name.size()), 0);
        return at;
    }

    // Writes the module into the current directory and loads it.
    uint16_t load(const std::string& bytes, const std::string& name = "SONG.MOD") {
        folder_.write(name, bytes);
        return mod_load(dos_name(name));
    }

    // Loaded, tables built, first half mixed, song at its start: the next tick is tick 0.
    void start(const ModuleBuilder& module) {
        ASSERT_EQ(load(module.bytes()), 0);
        player_prepare_output();
        song_init();
    }

    void ticks(int count) {
        for (int i = 0; i < count; ++i) player_tick();
    }

    // Ticks until `rows` rows have been played (a tick that finds the countdown at 1 plays
    // one); returns how many ticks that took.
    int play_rows(int rows) {
        int count = 0;
        while (rows > 0) {
            const bool row_tick = state().tick_countdown == 1;
            player_tick();
            ++count;
            if (row_tick) --rows;
        }
        return count;
    }

    PatternCell unpacked_cell(int pattern, int row, int channel) {
        const platform::FarPtr at(static_cast<uint16_t>(state().pattern_block + 96 * pattern),
                                  static_cast<uint16_t>(24 * row + 6 * channel));
        return PatternCell{platform::peek16(at), platform::peek8(at + 2), platform::peek8(at + 3),
                           platform::peek8(at + 4), 0};
    }

    std::vector<uint8_t> sample_bytes(int number) {
        const ModSample& sample = state().samples[number - 1];
        std::vector<uint8_t> bytes(sample.length);
        for (uint16_t i = 0; i < sample.length; ++i) {
            bytes[i] = platform::peek8(platform::FarPtr(sample.data_block, i));
        }
        return bytes;
    }

    // The bytes of one half of the output buffer.
    std::vector<uint8_t> output_half(uint16_t offset) {
        std::vector<uint8_t> bytes(HALF_BUFFER_LEN);
        for (uint16_t i = 0; i < HALF_BUFFER_LEN; ++i) {
            bytes[i] = platform::peek8(platform::data_address(
                static_cast<uint16_t>(state().out_buffer_start + offset + i)));
        }
        return bytes;
    }

    int16_t mix_sum(int frame, int side) { return state().mix_sums[2 * frame + side]; }

    test_support::TemporaryFolder folder_;
    std::unique_ptr<test_support::ProgramMachine> machine_;
};

}  // namespace player_test
