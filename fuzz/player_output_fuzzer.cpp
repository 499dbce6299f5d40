// Arbitrary bytes as a module file, played as the demo plays a scene: player_start (with the
// card's detection), song_init, some hundreds of ticks of real output, song_stop, player_stop
// and mod_free, each on a fresh virtual PC, once through the Sound Blaster's DMA playback and
// once through timer output to the PC speaker. Any crash, sanitizer report, leak or hang is a
// find.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzzed_module.hpp"
#include "machine/machine.hpp"
#include "player/player.hpp"

namespace {

// The player ticks about 50 times a second on either path: some 200 ticks through DMA and 100
// through timer output, whose 22,000 interrupts a second make it the costlier path to run.
constexpr machine::Tick DMA_PLAYED = 4 * machine::TICKS_PER_SECOND;
constexpr machine::Tick TIMER_PLAYED = 2 * machine::TICKS_PER_SECOND;

void play_scene(machine::MachineConfig config, bool stereo, machine::Tick played) {
    config.current_directory = fuzzing::module_folder();
    machine::Machine pc(config);
    const platform::FarPtr name = fuzzing::prepare_program(pc);
    player_state().loop_song = 0xFF;
    player_state().stereo = stereo ? 0xFF : 0;
    mod_load(name);
    player_start();
    song_init();
    pc.run_for(played);
    song_stop();
    player_stop();
    mod_free();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzzing::write_module(data, size);
    // The card's line from the input, lines outside 2, 3, 5 and 7 included (detection then
    // falls back to the speaker), mono as often as stereo, and a DSP that never answers its reset
    // now and then.
    constexpr uint8_t LINES[] = {2, 3, 5, 7, 4, 6};
    const uint8_t choice = fuzzing::input_byte(data, size, 950);
    play_scene({.sound_card = machine::SoundCard::sound_blaster_pro,
                .sound_blaster_irq = LINES[choice % sizeof LINES],
                .dsp_reset = (choice & 0x20) != 0 && (choice & 0x10) != 0
                                 ? machine::DspReset::never_answers
                                 : machine::DspReset::answers},
               (choice & 0x80) == 0, DMA_PLAYED);
    play_scene({.sound_card = machine::SoundCard::none}, (choice & 0x40) == 0, TIMER_PLAYED);
    return 0;
}
