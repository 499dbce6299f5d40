// Finding the Sound Blaster, and talking to its DSP and its mixer.
#include <cstring>

#include "player/player.hpp"
#include "player/sound_output.hpp"
#include "system/pc.hpp"
#include "text/text.hpp"

namespace {

using pc::ALL_LINES_MASKED;
using pc::END_OF_INTERRUPT;
using pc::PIC_COMMAND;
using pc::PIC_MASK;
// Clears mask bits 2, 3, 5 and 7: the lines a card may use; 0, 1, 4 and 6 stay as they were.
constexpr uint8_t OPEN_PROBED_LINES = 0x53;

constexpr uint16_t FIRST_PORT = 0x210;
constexpr uint16_t LAST_PORT = 0x260;
constexpr uint16_t PORT_STEP = 0x10;
using pc::DSP_RESET_ANSWER;
constexpr int RESET_DELAY_READS = 4;
constexpr int RESET_POLLS = 100;
constexpr uint32_t IRQ_PROBE_TESTS = 65536;
using pc::DSP_RAISE_IRQ;
constexpr uint8_t STATUS_BIT = 0x80;
constexpr uint16_t ERROR_LINE_LIMIT = 100;
constexpr char ERROR_LINE[] = "~R~&L * * * AN ERROR HAS OCCURRED!!! * * * ~W~&b";
static_assert(sizeof(ERROR_LINE) <= sizeof(SoundOutputState::error_line));

struct ProbedLine {
    uint8_t line;
    platform::Handler handler;
};

void probe_line(uint8_t line) {
    PlayerState& state = player_state();
    state.sb_irq = line;
    platform::port_in(static_cast<uint16_t>(state.sb_port + SB_DSP_READ_STATUS));
    platform::port_out(PIC_COMMAND, END_OF_INTERRUPT);
}

// Four entries sharing one body: each knows its line.
void sb_irq_probe_isr_2() {
    probe_line(2);
}
void sb_irq_probe_isr_3() {
    probe_line(3);
}
void sb_irq_probe_isr_5() {
    probe_line(5);
}
void sb_irq_probe_isr_7() {
    probe_line(7);
}

constexpr ProbedLine PROBED_LINES[] = {
    {2, sb_irq_probe_isr_2},
    {3, sb_irq_probe_isr_3},
    {5, sb_irq_probe_isr_5},
    {7, sb_irq_probe_isr_7},
};

platform::FarPtr vector_slot(uint8_t vector) {
    return platform::FarPtr(0, static_cast<uint16_t>(vector * 4));
}

platform::FarPtr read_vector(uint8_t vector) {
    const platform::FarPtr slot = vector_slot(vector);
    return platform::FarPtr(platform::peek16(slot + 2), platform::peek16(slot));
}

void write_vector(uint8_t vector, platform::FarPtr handler) {
    const platform::FarPtr slot = vector_slot(vector);
    platform::poke16(slot, handler.offset);
    platform::poke16(slot + 2, handler.segment);
}

}  // namespace

// Four reads give the DSP its hold time between 01h and 00h. Bytes other than AAh are dropped
// within the same 100 polls.
bool sb_reset_at(uint16_t port) {
    platform::port_out(static_cast<uint16_t>(port + SB_DSP_RESET), 0x01);
    for (int i = 0; i < RESET_DELAY_READS; ++i) {
        platform::port_in(static_cast<uint16_t>(port + SB_DSP_RESET));
    }
    platform::port_out(static_cast<uint16_t>(port + SB_DSP_RESET), 0x00);
    for (int poll = 0; poll < RESET_POLLS; ++poll) {
        if ((platform::port_in(static_cast<uint16_t>(port + SB_DSP_READ_STATUS)) & STATUS_BIT) !=
                0 &&
            platform::port_in(static_cast<uint16_t>(port + SB_DSP_READ_DATA)) == DSP_RESET_ANSWER) {
            return true;
        }
    }
    return false;
}

namespace {

void probe_interrupt_line() {
    PlayerState& state = player_state();
    platform::disable_interrupts();
    const uint8_t mask = platform::port_in(PIC_MASK);
    platform::port_out(PIC_MASK, ALL_LINES_MASKED);
    platform::FarPtr saved[4];
    for (size_t i = 0; i < 4; ++i) {
        saved[i] = read_vector(static_cast<uint8_t>(8 + PROBED_LINES[i].line));
        write_vector(static_cast<uint8_t>(8 + PROBED_LINES[i].line),
                     platform::code_address(PROBED_LINES[i].handler));
    }
    platform::port_out(PIC_MASK, static_cast<uint8_t>(mask & OPEN_PROBED_LINES));
    platform::enable_interrupts();

    state.sb_irq = 0;
    dsp_write(DSP_RAISE_IRQ);
    // Each test is a short pause: the interrupt comes in between.
    for (uint32_t test = 0; test < IRQ_PROBE_TESTS && state.sb_irq == 0; ++test) {
        platform::pause();
    }

    platform::port_out(PIC_MASK, mask);
    platform::disable_interrupts();
    for (size_t i = 4; i-- > 0;) {
        write_vector(static_cast<uint8_t>(8 + PROBED_LINES[i].line), saved[i]);
    }
}

}  // namespace

void sound_output_initialise_state() {
    SoundOutputState& output = sound_output_state();
    output = SoundOutputState{};
    std::memcpy(output.error_line, ERROR_LINE, sizeof(ERROR_LINE));
}

void sb_detect() {
    PlayerState& state = player_state();
    bool found = false;
    for (uint16_t port = FIRST_PORT; port <= LAST_PORT && !found; port += PORT_STEP) {
        if (sb_reset_at(port)) {
            state.sb_port = port;
            found = true;
        }
    }
    if (!found) {
        state.output_mode = OUTPUT_SPEAKER;
        return;
    }
    probe_interrupt_line();
    state.output_mode = state.sb_irq != 0 ? OUTPUT_SOUND_BLASTER : OUTPUT_SPEAKER;
}

void dsp_reset() {
    if (!sb_reset_at(player_state().sb_port)) player_error_message();
}

bool dsp_write(uint8_t value) {
    const auto port = static_cast<uint16_t>(player_state().sb_port + SB_DSP_WRITE);
    for (uint32_t poll = 0; poll < DSP_WRITE_POLLS; ++poll) {
        if ((platform::port_in(port) & STATUS_BIT) == 0) {
            platform::port_out(port, value);
            return true;
        }
    }
    // A DSP busy this long is not taking bytes: this one is dropped rather than written into a
    // busy DSP. The next write waits again, so a DSP that comes back is never given up on.
    return false;
}

void sb_mixer_write(uint8_t index, uint8_t value) {
    const uint16_t port = player_state().sb_port;
    platform::port_out(static_cast<uint16_t>(port + SB_MIXER_INDEX), index);
    platform::port_out(static_cast<uint16_t>(port + SB_MIXER_DATA), value);
}

void player_error_message() {
    const SoundOutputState& output = sound_output_state();
    text_write_markup(platform::far_address_of(output.error_line[0]), ERROR_LINE_LIMIT);
}
