// The PC's ports, addresses and fixed numbers, as the program uses them: each declared once,
// here. What the program chooses to write (control words, masks it builds) stays with the code
// that writes it; what the hardware is stays here.
#pragma once

#include <cstdint>

#include "system/platform.hpp"

namespace pc {

// --- the crystal --------------------------------------------------------------------------------

// The timer's input clock, 1,193,182 Hz. It lives in the platform header because the machine
// counts its time in it too; this is its name for the program.
using platform::PIT_INPUT_HZ;

// --- the interrupt controller (8259A) -----------------------------------------------------------

inline constexpr uint16_t PIC_COMMAND = 0x20;
inline constexpr uint16_t PIC_MASK = 0x21;
inline constexpr uint8_t END_OF_INTERRUPT = 0x20;  // non-specific: ends the highest in service
inline constexpr uint8_t ALL_LINES_MASKED = 0xFF;
inline constexpr uint8_t TIMER_VECTOR = 0x08;  // IRQ 0, the timer's counter 0

// --- the timer (8253) and the speaker -----------------------------------------------------------

inline constexpr uint16_t PIT_COUNTER0 = 0x40;
inline constexpr uint16_t PIT_COUNTER2 = 0x42;
inline constexpr uint16_t PIT_CONTROL = 0x43;
// Port 61h: bit 0 gates counter 2, bit 1 lets its output reach the speaker.
inline constexpr uint16_t SYSTEM_CONTROL = 0x61;

// --- the DMA controller (8237), channel 1 -------------------------------------------------------

inline constexpr uint16_t DMA_CHANNEL1_ADDRESS = 0x02;
inline constexpr uint16_t DMA_CHANNEL1_COUNT = 0x03;
inline constexpr uint16_t DMA_SINGLE_MASK = 0x0A;
inline constexpr uint16_t DMA_MODE = 0x0B;
inline constexpr uint16_t DMA_CLEAR_FLIP_FLOP = 0x0C;
inline constexpr uint16_t DMA_CHANNEL1_PAGE = 0x83;

// --- the Sound Blaster: its ports, relative to its base, and the DSP ----------------------------

inline constexpr uint16_t SB_MIXER_INDEX = 0x04;
inline constexpr uint16_t SB_MIXER_DATA = 0x05;
inline constexpr uint16_t SB_DSP_RESET = 0x06;
inline constexpr uint16_t SB_DSP_READ_DATA = 0x0A;
inline constexpr uint16_t SB_DSP_WRITE = 0x0C;
inline constexpr uint16_t SB_DSP_READ_STATUS = 0x0E;

inline constexpr uint8_t DSP_RESET_ANSWER = 0xAA;
inline constexpr uint8_t DSP_DIRECT_DAC = 0x10;
inline constexpr uint8_t DSP_TIME_CONSTANT = 0x40;
inline constexpr uint8_t DSP_HALT_DMA = 0xD0;
inline constexpr uint8_t DSP_SPEAKER_ON = 0xD1;
inline constexpr uint8_t DSP_SPEAKER_OFF = 0xD3;
inline constexpr uint8_t DSP_RAISE_IRQ = 0xF2;
// The clock the DSP counts its time constant in: a byte every 256 - constant microseconds.
inline constexpr uint32_t DSP_CLOCK_HZ = 1000000;

// --- the VGA ------------------------------------------------------------------------------------

inline constexpr uint16_t DAC_READ_INDEX = 0x3C7;
inline constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
inline constexpr uint16_t DAC_DATA = 0x3C9;
inline constexpr uint16_t GRAPHICS_SEGMENT = 0xA000;     // mode 13h's 320 x 200 bytes
inline constexpr uint16_t TEXT_SCREEN_SEGMENT = 0xB800;  // colour text: character, attribute

}  // namespace pc
