// The player's output engines and the Sound Blaster's control: what player_start and
// player_stop build on.
//
//   sound_blaster   sb_detect, dsp_reset, dsp_write, sb_mixer_write, player_error_message,
//                   the four interrupt-probe handlers
//   dma_playback    sb_dma_start, sb_dma_stop, sb_dma_isr, dma_buffer_place
//   timer_output    timer_output_start, timer_output_stop, speaker_on, speaker_off,
//                   timer_output_isr
//   player_start    player_start, player_stop (declared with the rest of the player)
#pragma once

#include <cstdint>

#include "player/player_state.hpp"
#include "system/data_segment.hpp"
#include "system/pc.hpp"
#include "system/platform.hpp"

#pragma pack(push, 1)

// The output engines' own record, at the end of the player's region.
struct SoundOutputState {
    // The player's one message, NUL-ended.
    char error_line[63];
};

#pragma pack(pop)

inline constexpr uint16_t SOUND_OUTPUT_OFFSET =
    static_cast<uint16_t>(data_segment::PLAYER.end() - sizeof(SoundOutputState));
static_assert(PLAYER_STATE_OFFSET + sizeof(PlayerState) <= SOUND_OUTPUT_OFFSET,
              "the output engines' record follows PlayerState inside the player's region");

inline SoundOutputState& sound_output_state() {
    return platform::record<SoundOutputState>(SOUND_OUTPUT_OFFSET);
}
void sound_output_initialise_state();

// The Sound Blaster's ports, relative to sb_port.
using pc::SB_DSP_READ_DATA;
using pc::SB_DSP_READ_STATUS;
using pc::SB_DSP_RESET;
using pc::SB_DSP_WRITE;
using pc::SB_MIXER_DATA;
using pc::SB_MIXER_INDEX;

// How long a DSP write waits for the write-ready bit, in status reads (about a microsecond
// each): some 65 ms, thousands of times what a working DSP ever needs.
inline constexpr uint32_t DSP_WRITE_POLLS = 65536;

// --- detection and DSP control
// --------------------------------------------------------------------

// Scans 210h-260h for a DSP that answers a reset, then makes it raise its interrupt to learn
// the line. Sets sb_port, sb_irq and output_mode; vectors and mask are as before on return.
void sb_detect();
// The reset sequence at a port: 01h, a short hold, 00h, then up to 100 polls for AAh. True
// when the DSP answered.
bool sb_reset_at(uint16_t port);
// Resets the DSP at sb_port; prints the error line if it does not answer.
void dsp_reset();
// Waits (bounded) for the DSP to take a byte, then writes it. False when the byte was not
// written because the DSP stayed busy for the whole wait. Every write waits afresh: a DSP that
// timed out once is written to again as soon as it is ready.
bool dsp_write(uint8_t value);
void sb_mixer_write(uint8_t index, uint8_t value);
void player_error_message();

// --- DMA playback
// -----------------------------------------------------------------------------------

// Where the 1760-byte buffer goes for an area starting at physical `area`: moved up to the
// next 64 KiB boundary if it would cross one.
struct DmaBufferPlace {
    uint16_t shift = 0;    // bytes from the area's start to the buffer's
    uint8_t page = 0;      // physical bits 16 and up
    uint16_t address = 0;  // physical bits 0-15
};
DmaBufferPlace dma_buffer_place(uint32_t area);

void sb_dma_start();
void sb_dma_stop();
void sb_dma_isr();

// --- timer output
// ----------------------------------------------------------------------------------

void timer_output_start();
void timer_output_stop();
void speaker_on();
void speaker_off();
void timer_output_isr();
