// Arbitrary bytes as a module file: loaded by the player on a fresh virtual PC and played for a
// few hundred ticks, with a jump and a note from the song-control side along the way. Any crash,
// sanitizer report, leak or hang is a find.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "demo/program.hpp"
#include "machine/machine.hpp"
#include "player/player.hpp"

namespace {

constexpr int TICKS = 300;
constexpr const char MODULE_NAME[] = "FUZZ.MOD";

// One folder for the whole run, the DOS current directory of every input's machine.
const std::filesystem::path& module_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "frostwick-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(module_folder(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// A byte of the input for the song-control calls, 0 past its end.
uint8_t input_byte(const uint8_t* data, std::size_t size, std::size_t index) {
    return index < size ? data[index] : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    {
        std::ofstream out(module_folder() / MODULE_NAME, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    machine::Machine pc(machine::MachineConfig{.current_directory = module_folder(),
                                               .sound_card = machine::SoundCard::none});
    pc.load_program(frostwick_program_image());
    const machine::ProgramLayout& layout = pc.program_layout();
    platform::dos_resize_block(
        layout.psp,
        static_cast<uint16_t>(layout.stack_segment + layout.stack_pointer / 16 - layout.psp + 1));
    pc.enable_interrupts();

    const platform::FarPtr name(platform::dos_allocate(1).value, 0);
    for (uint16_t i = 0; i < sizeof MODULE_NAME; ++i) {
        platform::poke8(name + i, static_cast<uint8_t>(MODULE_NAME[i]));
    }
    mod_load(name);
    player_prepare_output();
    player_state().loop_song = input_byte(data, size, 951) & 1 ? 0xFF : 0;
    song_init();
    for (int tick = 0; tick < TICKS; ++tick) {
        if (tick == TICKS / 3) {
            song_set_position(static_cast<int8_t>(input_byte(data, size, 1080)),
                              static_cast<int8_t>(input_byte(data, size, 1081)));
        }
        if (tick == TICKS / 2) {
            note_start(input_byte(data, size, 1082) & 7, input_byte(data, size, 1083),
                       static_cast<uint16_t>(input_byte(data, size, 20) << 4),
                       input_byte(data, size, 45));
        }
        player_tick();
    }
    song_stop();
    mod_free();
    return 0;
}
