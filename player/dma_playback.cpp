// Sound Blaster DMA playback: the whole output buffer cycles through DMA channel 1 in
// auto-initialise mode, the DSP plays it in blocks of 880 bytes and interrupts at the end of
// each, and the handler refills the half that has just finished.
#include <algorithm>

#include "player/player.hpp"
#include "player/sound_output.hpp"
#include "system/pc.hpp"

namespace {

using pc::ALL_LINES_MASKED;
using pc::END_OF_INTERRUPT;
using pc::PIC_COMMAND;
using pc::PIC_MASK;

using pc::DMA_CHANNEL1_ADDRESS;
using pc::DMA_CHANNEL1_COUNT;
using pc::DMA_CHANNEL1_PAGE;
using pc::DMA_CLEAR_FLIP_FLOP;
using pc::DMA_MODE;
using pc::DMA_SINGLE_MASK;
constexpr uint8_t MASK_CHANNEL1 = 0x05;
constexpr uint8_t UNMASK_CHANNEL1 = 0x01;

using pc::DSP_SPEAKER_OFF;
using pc::DSP_SPEAKER_ON;
using pc::DSP_TIME_CONSTANT;
constexpr uint8_t DSP_BLOCK_LENGTH = 0x48;
using pc::DSP_CLOCK_HZ;
using pc::DSP_HALT_DMA;
constexpr uint8_t SILENCE = 0x80;

platform::FarPtr vector_slot(uint8_t vector) {
    return platform::FarPtr(0, static_cast<uint16_t>(vector * 4));
}

// The DSP's time constant for a byte rate: 256 - 1000000 / rate. The rate is kept in 32 bits
// and the quotient between 1 and 256, so a mix rate whose doubled value would not fit in 16
// bits, or would round to a quotient of 0, still gives a byte the DSP can take (its fastest or
// slowest clock) instead of a division by zero.
uint8_t time_constant_for(uint32_t byte_rate) {
    const uint32_t quotient =
        std::clamp<uint32_t>(byte_rate != 0 ? DSP_CLOCK_HZ / byte_rate : 256, 1, 256);
    return static_cast<uint8_t>(256 - quotient);
}

}  // namespace

DmaBufferPlace dma_buffer_place(uint32_t area) {
    DmaBufferPlace place;
    const auto in_page = static_cast<uint16_t>(area & 0xFFFF);
    const auto room = static_cast<uint16_t>(0x10000 - in_page);  // 0 on a boundary
    // The address counter is 16 bits and the page does not advance: a buffer that would cross
    // a 64 KiB boundary starts on the boundary instead.
    if (room < OUT_BUFFER_LEN && room != 0) place.shift = room;
    const uint32_t start = area + place.shift;
    place.page = static_cast<uint8_t>(start >> 16);
    place.address = static_cast<uint16_t>(start);
    return place;
}

void sb_dma_start() {
    PlayerState& state = player_state();
    platform::disable_interrupts();
    const uint8_t mask = platform::port_in(PIC_MASK);
    platform::port_out(PIC_MASK, ALL_LINES_MASKED);

    const platform::FarPtr area = platform::far_address_of(state.out_buffer_area[0]);
    const DmaBufferPlace place = dma_buffer_place(area.linear());
    state.out_buffer_start = static_cast<uint16_t>(area.offset + place.shift);

    platform::port_out(DMA_SINGLE_MASK, MASK_CHANNEL1);
    platform::port_out(DMA_CLEAR_FLIP_FLOP, 0x00);
    platform::port_out(DMA_CHANNEL1_ADDRESS, static_cast<uint8_t>(place.address));
    platform::port_out(DMA_CHANNEL1_ADDRESS, static_cast<uint8_t>(place.address >> 8));
    platform::port_out(DMA_CHANNEL1_PAGE, place.page);
    constexpr uint16_t count = OUT_BUFFER_LEN - 1;  // 1759: the controller makes count + 1
    platform::port_out(DMA_CHANNEL1_COUNT, static_cast<uint8_t>(count));
    platform::port_out(DMA_CHANNEL1_COUNT, static_cast<uint8_t>(count >> 8));
    platform::port_out(DMA_MODE, state.dma_mode_byte);
    platform::port_out(DMA_SINGLE_MASK, UNMASK_CHANNEL1);

    // The two blocks played before the first tick's half arrives: silence (80h), not 00h,
    // which is the lowest level and would start every scene with a full-scale thump.
    uint8_t* buffer = platform::address_of(platform::data_address(state.out_buffer_start));
    std::fill(buffer, buffer + OUT_BUFFER_LEN, SILENCE);

    const auto vector = static_cast<uint8_t>(8 + state.sb_irq);
    const platform::FarPtr slot = vector_slot(vector);
    state.saved_sb_vector = platform::FarPtr(platform::peek16(slot + 2), platform::peek16(slot));
    const platform::FarPtr handler = platform::code_address(sb_dma_isr);
    platform::poke16(slot, handler.offset);
    platform::poke16(slot + 2, handler.segment);

    // A reset failed here leaves the DSP silent: no interrupt comes and the song stands still
    // until the scene ends on its key. The line was already reported at player_start.
    if (sb_reset_at(state.sb_port)) {
        dsp_write(DSP_SPEAKER_ON);
        // Two bytes a frame in mono too, where the mixer writes each frame's byte twice: the
        // DSP takes them at twice the mixing rate either way, so pitch and tempo are the same.
        const uint32_t byte_rate = uint32_t{state.mix_rate} * (HALF_BUFFER_LEN / FRAMES_PER_TICK);
        dsp_write(DSP_TIME_CONSTANT);
        dsp_write(time_constant_for(byte_rate));
        constexpr uint16_t block = HALF_BUFFER_LEN - 1;  // the DSP is given length - 1
        dsp_write(DSP_BLOCK_LENGTH);
        dsp_write(static_cast<uint8_t>(block));
        dsp_write(static_cast<uint8_t>(block >> 8));
        dsp_write(state.dsp_play_command);
    }

    platform::port_out(PIC_MASK, static_cast<uint8_t>(mask & ~(1u << state.sb_irq)));
    platform::enable_interrupts();
}

void sb_dma_stop() {
    PlayerState& state = player_state();
    platform::disable_interrupts();
    const uint8_t mask = platform::port_in(PIC_MASK);
    platform::port_out(PIC_MASK, ALL_LINES_MASKED);
    const platform::FarPtr slot = vector_slot(static_cast<uint8_t>(8 + state.sb_irq));
    platform::poke16(slot, state.saved_sb_vector.offset);
    platform::poke16(slot + 2, state.saved_sb_vector.segment);
    dsp_write(DSP_HALT_DMA);
    dsp_write(DSP_SPEAKER_OFF);
    platform::port_out(PIC_MASK, static_cast<uint8_t>(mask | (1u << state.sb_irq)));
    platform::enable_interrupts();
}

void sb_dma_isr() {
    PlayerState& state = player_state();
    platform::port_in(static_cast<uint16_t>(state.sb_port + SB_DSP_READ_STATUS));
    // Transfers left in the 1760-byte lap, less one. The low byte comes first: the player's
    // own accesses to the controller always come in pairs, so the flip-flop stands low.
    const uint8_t low = platform::port_in(DMA_CHANNEL1_COUNT);
    const auto count = static_cast<int16_t>(low | (platform::port_in(DMA_CHANNEL1_COUNT) << 8));
    platform::port_out(PIC_COMMAND, END_OF_INTERRUPT);
    // Read, not toggled: the half is right even after a missed or late interrupt.
    if (count < static_cast<int16_t>(HALF_BUFFER_LEN)) {
        state.play_half = HALF_BUFFER_LEN;
        state.mix_half = 0;
    } else {
        state.play_half = 0;
        state.mix_half = HALF_BUFFER_LEN;
    }
    player_tick();
}
