// Arbitrary bytes as a module file: loaded by the player on a fresh virtual PC and played for a
// few hundred ticks, with a jump and a note from the song-control side along the way. Any crash,
// sanitizer report, leak or hang is a find.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzzed_module.hpp"
#include "machine/machine.hpp"
#include "player/player.hpp"

namespace {

constexpr int TICKS = 300;

}  // namespace

using fuzzing::input_byte;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzzing::write_module(data, size);
    machine::Machine pc(machine::MachineConfig{.current_directory = fuzzing::module_folder(),
                                               .sound_card = machine::SoundCard::none});
    const platform::FarPtr name = fuzzing::prepare_program(pc);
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
