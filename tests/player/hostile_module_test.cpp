// Modules no tracker would write, loaded and played for a while: each must load or be refused,
// play with every tick returning, and leave no DOS block behind. The sanitizer builds turn any
// read or write outside machine memory, the record or a block into a failure here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/player/player_fixture.hpp"
#include "tests/player/recording_platform.hpp"

namespace player_test {
namespace {

// Deterministic noise.
std::string noise(std::size_t count, uint32_t seed) {
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// Valid headers, every pattern cell random.
std::string random_cells(uint32_t seed) {
    ModuleBuilder module;
    module.orders({0, 1, 2, 1, 0}).patterns(3).restart(2);
    for (int number = 1; number <= 31; number += 3) {
        module.sample(number, {.data = noise(static_cast<std::size_t>(64 * number), seed),
                               .volume = static_cast<uint8_t>(number * 9),
                               .loop_start = static_cast<uint16_t>(number * 50),
                               .loop_length = static_cast<uint16_t>(number % 4)});
    }
    std::string bytes = module.bytes();
    const std::string cells = noise(3 * 1024, seed + 1);
    bytes.replace(ModuleBuilder::HEADER_BYTES, cells.size(), cells);
    return bytes;
}

// Every cell carries the largest of everything.
std::string largest_cells() {
    std::string bytes =
        ModuleBuilder().patterns(2).sample(1, {.data = noise(100, 5), .loop_length = 2}).bytes();
    for (int i = 0; i < 2 * 1024; ++i) bytes[ModuleBuilder::HEADER_BYTES + i] = '\xFF';
    return bytes;
}

// Lengths, loops and volumes beyond what the samples hold; orders beyond the patterns.
std::string impossible_headers() {
    ModuleBuilder module;
    module.orders({0, 200, 0, 255}).song_length(255).restart(254);
    for (int number = 1; number <= 31; ++number) {
        module.sample(number, {.data = "",
                               .volume = 0xFF,
                               .loop_start = 0xFFFF,
                               .loop_length = 0xFFFF,
                               .length_words = 0xFFFF});
    }
    module.cell(0, 0, 0, {.period = 1, .sample = 1, .effect = 0x09, .param = 0xFF})
        .cell(0, 1, 1, {.period = 4095, .sample = 31, .effect = 0x0F, .param = 0x00})
        .cell(0, 2, 2, {.period = 2, .sample = 2, .effect = 0x0B, .param = 0xFF});
    return module.bytes();
}

TEST(HostileModules, LoadOrAreRefusedPlayAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"nothing", ""},
        {"one byte", "\x01"},
        {"noise the size of the headers", noise(1084, 1)},
        {"noise", noise(20000, 2)},
        {"all FFh", std::string(9000, '\xFF')},
        {"random cells", random_cells(3)},
        {"random cells again", random_cells(77)},
        {"the largest cells", largest_cells()},
        {"impossible headers", impossible_headers()},
    };
    for (const Case& c : cases) {
        test_support::TemporaryFolder folder;
        folder.write("HOSTILE.MOD", c.bytes);
        test_support::ProgramMachine machine(
            machine::MachineConfig{.current_directory = folder.path()});
        const platform::FarPtr name(platform::dos_allocate(1).value, 0);
        const std::string text = "HOSTILE.MOD";
        for (uint16_t i = 0; i <= text.size(); ++i) {
            platform::poke8(name + i, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
        }
        RecordingPlatform recorder(machine.pc());
        mod_load(name);
        EXPECT_TRUE(recorder.open_handles.empty()) << c.what;
        player_prepare_output();
        player_state().loop_song = 0xFF;
        song_init();
        for (int tick = 0; tick < 3000; ++tick) {
            if (tick == 1000) song_set_position(-2, 70);
            if (tick == 2000) note_start(2, 31, 0xFFFF, 0xFFFF);
            player_tick();
        }
        EXPECT_EQ(+player_state().tick_busy, 0) << c.what;
        song_stop();
        mod_free();
        EXPECT_TRUE(recorder.held_blocks.empty()) << c.what;
    }
}

}  // namespace
}  // namespace player_test
