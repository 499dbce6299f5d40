// Timer-driven output: counter 0 interrupts at the mixing rate and each interrupt sends the next
// sample to the PC speaker (as a pulse width on counter 2) or to the DSP's direct DAC, passing
// the interrupt on to the BIOS clock at its usual 18.2 Hz.
//
// One interrupt sends one frame. The mixer fills each half with 440 frames mixed for mix_rate
// frames a second; with stereo on a frame is two bytes (first side, second side), and both
// devices here are mono, so the two sides go out combined as one sample. A half therefore
// lasts 440 interrupts, as long as it lasts on the card's DMA path: the song keeps its tempo
// and its pitch. (Sending the bytes one after the other would play every half at half speed,
// an octave low.) In mono the mixer writes each frame's byte twice, so a frame is two bytes
// there too, and their mean is the byte itself.
#include <algorithm>

#include "player/player.hpp"
#include "player/sound_output.hpp"
#include "system/pc.hpp"

namespace {

using pc::END_OF_INTERRUPT;
using pc::PIC_COMMAND;
using pc::PIT_CONTROL;
using pc::PIT_COUNTER0;
using pc::PIT_COUNTER2;
using pc::SYSTEM_CONTROL;
constexpr uint8_t COUNTER0_SQUARE_WAVE = 0x36;  // counter 0, low then high byte, mode 3, binary
constexpr uint8_t COUNTER2_BOTH_BYTES_MODE0 = 0xB0;
constexpr uint8_t COUNTER2_LOW_BYTE_MODE0 = 0x90;
constexpr uint8_t SPEAKER_GATE_AND_DATA = 0x03;
using pc::TIMER_VECTOR;

using pc::DSP_DIRECT_DAC;
using pc::DSP_SPEAKER_OFF;
using pc::DSP_SPEAKER_ON;

}  // namespace

void speaker_on() {
    const PlayerState& state = player_state();
    if (state.output_mode == OUTPUT_SOUND_BLASTER) {
        dsp_write(DSP_SPEAKER_ON);
    } else if (state.output_mode == OUTPUT_SPEAKER) {
        const uint8_t control = platform::port_in(SYSTEM_CONTROL);
        platform::port_out(SYSTEM_CONTROL, control | SPEAKER_GATE_AND_DATA);
        platform::port_out(PIT_CONTROL, COUNTER2_BOTH_BYTES_MODE0);
        platform::port_out(PIT_COUNTER2, 0x00);  // count 65536
        platform::port_out(PIT_COUNTER2, 0x00);
        // From now on one byte written to port 42h is a whole new count.
        platform::port_out(PIT_CONTROL, COUNTER2_LOW_BYTE_MODE0);
    }
}

void speaker_off() {
    const PlayerState& state = player_state();
    if (state.output_mode == OUTPUT_SOUND_BLASTER) {
        dsp_write(DSP_SPEAKER_OFF);
    } else if (state.output_mode == OUTPUT_SPEAKER) {
        const uint8_t control = platform::port_in(SYSTEM_CONTROL);
        platform::port_out(SYSTEM_CONTROL, static_cast<uint8_t>(control & ~SPEAKER_GATE_AND_DATA));
    }
}

void timer_output_start() {
    PlayerState& state = player_state();
    speaker_on();
    state.saved_timer_vector = platform::dos_get_vector(TIMER_VECTOR);
    platform::disable_interrupts();
    platform::dos_set_vector(TIMER_VECTOR, platform::code_address(timer_output_isr));
    platform::port_out(PIT_CONTROL, COUNTER0_SQUARE_WAVE);
    platform::port_out(PIT_COUNTER0, static_cast<uint8_t>(state.timer_divisor));
    platform::port_out(PIT_COUNTER0, static_cast<uint8_t>(state.timer_divisor >> 8));
    platform::enable_interrupts();
}

void timer_output_stop() {
    const PlayerState& state = player_state();
    speaker_off();
    platform::disable_interrupts();
    platform::dos_set_vector(TIMER_VECTOR, state.saved_timer_vector);
    // Count 65536: the BIOS's 18.2 Hz, whatever the count was before the start.
    platform::port_out(PIT_CONTROL, COUNTER0_SQUARE_WAVE);
    platform::port_out(PIT_COUNTER0, 0x00);
    platform::port_out(PIT_COUNTER0, 0x00);
    platform::enable_interrupts();
}

void timer_output_isr() {
    PlayerState& state = player_state();
    constexpr uint16_t frame_bytes = HALF_BUFFER_LEN / FRAMES_PER_TICK;  // stereo or mono
    constexpr uint16_t half_end = HALF_BUFFER_LEN;
    // A half used up while the tick is still busy: the half's last frame again, never a byte
    // past the half, until a tick can switch.
    const uint16_t played = state.play_position;
    const uint16_t position = std::min<uint16_t>(played, half_end - frame_bytes);
    const uint8_t* frame = platform::address_of(platform::data_address(state.out_buffer_start) +
                                                state.play_half + position);
    const auto sample = static_cast<uint8_t>((frame[0] + frame[1]) >> 1);

    if (state.output_mode == OUTPUT_SOUND_BLASTER) {
        dsp_write(DSP_DIRECT_DAC);
        dsp_write(sample);
    } else if (state.output_mode == OUTPUT_SPEAKER) {
        platform::port_out(PIT_COUNTER2, state.speaker_table[sample ^ 0x80]);
    }

    if (state.play_position < half_end) {
        state.play_position = static_cast<uint16_t>(state.play_position + frame_bytes);
    }
    if (state.play_position >= half_end) player_tick();

    // The BIOS clock gets the interrupt once per 65536 counts, as with its own rate: the sum
    // crosses from 7FFFh to 8000h that often.
    platform::disable_interrupts();
    const uint16_t before = state.bios_tick_accumulator;
    const auto after = static_cast<uint16_t>(before + state.timer_divisor);
    state.bios_tick_accumulator = after;
    platform::enable_interrupts();
    if (static_cast<int16_t>(after) <= static_cast<int16_t>(before)) {
        platform::chain_to(state.saved_timer_vector);  // the BIOS sends its own end of interrupt
    } else {
        platform::port_out(PIC_COMMAND, END_OF_INTERRUPT);
    }
}
