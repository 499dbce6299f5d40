// The sequencer: one tick per half of the output buffer. Each tick mixes the next half, counts
// down to the next row, plays a row's four cells, walks the pattern and the order list and
// handles the song's end. Song control (init, stop, set position, single notes) runs on the
// main program's side.
//
// current_pattern 0 stands for an empty pattern: an order entry that names a pattern the file
// does not hold (at or above pattern_count) plays 64 rows of empty cells, so the sequencer
// never reads past the pattern block.
#include "player/effects.hpp"
#include "player/player.hpp"
#include "system/pc.hpp"

namespace {

constexpr uint8_t FLAG_ON = 0xFF;
constexpr uint16_t WORD_FLAG_ON = 0xFFFF;
constexpr uint8_t NO_ROW = 0xFF;  // break_row: none; row: a jump is pending
constexpr uint8_t INITIAL_SPEED = 6;
constexpr uint8_t CELL_BYTES = 6;
constexpr uint8_t ORDER_INDEX_MASK = 0x7F;  // 128 orders
using pc::END_OF_INTERRUPT;
using pc::PIC_COMMAND;

// Runs `body` with the output interrupts kept out, for a few writes the tick reads together,
// then puts the interrupt flag back as it was. Enabling takes a pending interrupt and may end
// the program, so it happens here in the normal flow, not in a destructor (which must not
// throw); the bodies write only player state and cannot throw themselves.
template <typename Body>
void with_interrupts_held(Body body) {
    const bool were_enabled = platform::interrupts_enabled();
    platform::disable_interrupts();
    body();
    if (were_enabled) platform::enable_interrupts();
}

// Timer output runs unless a Sound Blaster plays by DMA: the same test player_start makes.
bool timer_output_in_use(const PlayerState& state) {
    return state.output_mode != OUTPUT_SOUND_BLASTER || state.use_dma == 0;
}

// The pattern block's segment for a pattern, or 0 (the empty pattern) for one the module does
// not hold.
uint16_t pattern_segment(const PlayerState& state, uint8_t pattern) {
    if (state.pattern_block == 0 || pattern >= state.pattern_count) return 0;
    return static_cast<uint16_t>(state.pattern_block + pattern * state.pattern_paragraphs);
}

uint8_t order_at(const PlayerState& state, uint8_t position) {
    return state.orders[position & ORDER_INDEX_MASK];
}

PatternCell read_cell(const PlayerState& state, uint8_t channel_number) {
    PatternCell cell{};
    if (state.current_pattern == 0) return cell;
    const platform::FarPtr at(
        state.current_pattern,
        static_cast<uint16_t>(state.row_offset + CELL_BYTES * channel_number));
    cell.period = platform::peek16(at);
    cell.sample = platform::peek8(at + 2);
    cell.effect = platform::peek8(at + 3);
    cell.param = platform::peek8(at + 4);
    return cell;
}

// A period's step: the table's entry, or for a period above the table's last (2022) the same
// rule computed, step_constant / period, a lower note still.
uint16_t period_step(const PlayerState& state, uint16_t period) {
    if (period < STEP_TABLE_LEN) return state.step_table[period];
    return static_cast<uint16_t>(state.step_constant / period);
}

void play_row(PlayerState& state) {
    for (uint8_t number = 0; number < 4; ++number) {
        const PatternCell cell = read_cell(state, number);
        MixChannel& channel = state.channels[number];
        channel.tick_effect = handler_ref(EffectHandler::none);
        // A sample number above 31 names no sample and is ignored.
        if (cell.sample != 0 && cell.sample <= SAMPLE_COUNT) {
            channel.sample = cell.sample;
            channel.volume = state.samples[cell.sample - 1].volume;
            state.beat_flags = static_cast<uint16_t>(state.beat_flags | 1u << number);
        }
        if (cell.period != 0) {
            channel.step = period_step(state, cell.period);
            channel.position = 0;
            channel.fraction = 0;
            channel.active = WORD_FLAG_ON;
        }
        if (cell.effect != 0) {
            effect_run(state.effect_table[cell.effect & 0x0F], cell.param, number);
        }
    }
    state.row_offset = static_cast<uint16_t>(state.row_offset + ROW_BYTES);
}

void start_pattern(PlayerState& state) {
    // At most two rounds: a restart or a loop puts the position below the song's length.
    for (;;) {
        state.row = 0;
        state.row_offset = 0;
        if (state.break_row != NO_ROW) {
            state.row = state.break_row;
            state.row_offset = static_cast<uint16_t>(ROW_BYTES * state.break_row);
            state.break_row = NO_ROW;
        }
        if (state.song_position < state.song_length) break;
        // The song has ended.
        ++state.song_end_count;
        if (state.restart_position < state.song_length) {
            state.song_position = state.restart_position;
        } else if (state.loop_song != 0 && state.song_length != 0) {
            for (MixChannel& channel : state.channels) channel.volume = MAX_VOLUME;
            state.song_position = 0;
        } else {
            state.playing = 0;  // the channels sound on until song_stop
            return;
        }
    }
    state.current_pattern = pattern_segment(state, order_at(state, state.song_position));
}

void advance_row(PlayerState& state) {
    ++state.row;
    if (state.row == 0) {
        start_pattern(state);  // a jump was pending: the position is already set
    } else if (state.break_row != NO_ROW || state.row == PATTERN_ROWS) {
        ++state.song_position;
        start_pattern(state);
    }
}

void finish_tick(PlayerState& state) {
    state.tick_busy = 0;
}

}  // namespace

void player_tick() {
    PlayerState& state = player_state();
    if (state.tick_busy != 0) return;  // a tick already runs: this half is not refilled
    state.tick_busy = WORD_FLAG_ON;
    if (timer_output_in_use(state)) {
        state.play_half ^= HALF_BUFFER_LEN;
        state.mix_half ^= HALF_BUFFER_LEN;
        state.play_position = 0;
        // The early end of interrupt lets the timer go on playing the new half while we mix.
        platform::port_out(PIC_COMMAND, END_OF_INTERRUPT);
    }
    platform::enable_interrupts();
    mix_tick(state.mix_half);

    --state.tick_countdown;
    if (state.tick_countdown != 0) {
        for (uint8_t number = 0; number < 4; ++number) {
            const HandlerRef effect = state.channels[number].tick_effect;
            if (effect != 0) effect_run(effect, 0, number);
        }
        finish_tick(state);
        return;
    }
    // Speed 0 loads 0, so the next countdown wraps and the row lasts 256 ticks.
    state.tick_countdown = state.speed;
    if (state.playing != 0) {
        play_row(state);
        advance_row(state);
    }
    finish_tick(state);
}

void song_init() {
    PlayerState& state = player_state();
    for (MixChannel& channel : state.channels) channel.volume = MAX_VOLUME;
    state.song_end_count = 0;
    state.speed = INITIAL_SPEED;
    state.song_position = 0;
    state.row = 0;
    state.current_pattern = pattern_segment(state, order_at(state, 0));
    state.row_offset = 0;
    state.break_row = NO_ROW;
    // With no module loaded there are no patterns to read: the sequencer stays off.
    state.playing = state.pattern_block != 0 ? FLAG_ON : 0;
}

void song_stop() {
    PlayerState& state = player_state();
    with_interrupts_held([&state] {
        for (int number = 3; number >= 0; --number) state.channels[number].active = 0;
        state.playing = 0;
    });
}

void song_set_position(int16_t position, int16_t row) {
    PlayerState& state = player_state();
    with_interrupts_held([&state, position, row] {
        uint8_t target = state.song_position;
        if (position >= 0) {
            target = static_cast<uint8_t>(position);
        } else if (position == -1) {
            if (state.song_position == 0) return;
            target = static_cast<uint8_t>(state.song_position - 1);
        } else if (position == -2) {
            target = static_cast<uint8_t>(state.song_position + 1);
        }
        if (target >= state.song_length) return;
        uint8_t start_row = row >= 0 ? static_cast<uint8_t>(row) : state.row;
        // A row past the pattern's last is no row to start at: the pattern starts at its top.
        if (start_row >= PATTERN_ROWS) start_row = NO_ROW;
        state.song_position = target;
        state.row = NO_ROW;
        state.break_row = start_row;
    });
}

void note_start(uint16_t channel, uint16_t sample, uint16_t period, uint16_t volume) {
    if (channel < 1 || channel > 4) return;  // no such channel
    PlayerState& state = player_state();
    MixChannel& mix = state.channels[channel - 1];
    mix.active = 0;
    // A sample number that names no sample leaves the channel silent.
    if (sample < 1 || sample > SAMPLE_COUNT) return;
    mix.sample = sample;
    mix.step = period_step(state, period);
    mix.position = 0;
    mix.fraction = 0;
    const auto low_byte = static_cast<uint8_t>(volume);
    mix.volume = low_byte > MAX_VOLUME ? MAX_VOLUME : low_byte;
    mix.active = WORD_FLAG_ON;
}
