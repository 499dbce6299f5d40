#include "player/effects.hpp"

#include <array>

namespace {

constexpr uint8_t LAST_PATTERN_ROW = PATTERN_ROWS - 1;
// A speed parameter of 20h or more is a tempo in beats a minute, a beat being 4 rows: at the
// player's fixed 50 ticks a second a row then lasts 3000 / (4 x tempo) ticks.
constexpr uint16_t TEMPO_DIVIDEND = 3000;
constexpr uint8_t FIRST_TEMPO = 0x20;

using Handler = void (*)(uint8_t, MixChannel&, uint8_t);

void run_volume_slide_step(uint8_t, MixChannel& channel, uint8_t) {
    volume_slide_step(channel);
}

// Indexed by EffectHandler; entry 0 ("none") is never called.
constexpr std::array<Handler, static_cast<size_t>(EffectHandler::count)> HANDLERS{
    nullptr,          fx_none,           fx_volume_slide,     fx_sample_offset,
    fx_position_jump, fx_set_volume,     fx_pattern_break,    fx_extended,
    fx_set_speed,     fx_fine_volume_up, fx_fine_volume_down, run_volume_slide_step,
};

uint8_t low_nibble(uint8_t param) {
    return param & 0x0F;
}
uint8_t high_nibble(uint8_t param) {
    return param >> 4;
}

void slide_once(MixChannel& channel, int8_t slide) {
    channel.slide = slide;
    volume_slide_step(channel);
}

}  // namespace

void effect_tables_initialise() {
    PlayerState& state = player_state();
    using enum EffectHandler;
    constexpr std::array<EffectHandler, 16> effects{
        none,  // 0: never dispatched, whatever the parameter
        fx_none,
        fx_none,
        fx_none,
        fx_none,  // 1-4: pitch effects, ignored
        fx_volume_slide,
        fx_volume_slide,  // 5, 6: only their volume slide
        fx_none,
        fx_none,  // 7, 8
        fx_sample_offset,
        fx_volume_slide,
        fx_position_jump,
        fx_set_volume,
        fx_pattern_break,
        fx_extended,
        fx_set_speed,
    };
    for (size_t i = 0; i < effects.size(); ++i) state.effect_table[i] = handler_ref(effects[i]);
    for (size_t i = 0; i < 16; ++i) state.extended_effect_table[i] = handler_ref(fx_none);
    state.extended_effect_table[0x0A] = handler_ref(fx_fine_volume_up);
    state.extended_effect_table[0x0B] = handler_ref(fx_fine_volume_down);
}

void effect_run(HandlerRef handler, uint8_t param, uint8_t channel_number) {
    if (handler == 0 || handler >= HANDLERS.size()) return;
    MixChannel& channel = player_state().channels[channel_number & 3];
    HANDLERS[handler](param, channel, channel_number);
}

void volume_slide_step(MixChannel& channel) {
    const int volume = channel.volume + channel.slide;
    channel.volume = static_cast<uint8_t>(volume > MAX_VOLUME ? MAX_VOLUME
                                          : volume < 0        ? 0
                                                              : volume);
}

void fx_none(uint8_t, MixChannel&, uint8_t) {}

// Effects 5, 6 and 0Ah: a slide on every tick of the row, this one included. A non-zero low
// nibble wins over the high nibble.
void fx_volume_slide(uint8_t param, MixChannel& channel, uint8_t) {
    if (player_state().volume_lock != 0) return;
    channel.tick_effect = handler_ref(EffectHandler::volume_slide_step);
    const uint8_t down = low_nibble(param);
    channel.slide = static_cast<int8_t>(down != 0 ? -down : high_nibble(param));
    volume_slide_step(channel);
}

// Effect 9. The parameter counts 512-byte steps and the position keeps 16 bits, so 80h..FFh
// wrap to (param - 80h) x 512. A position beyond the sample is the mixer's to settle.
void fx_sample_offset(uint8_t param, MixChannel& channel, uint8_t) {
    channel.position = static_cast<uint16_t>(param << 9);
}

// Effect 0Bh: the row is played out, then the next row advance starts orders[param] without
// moving on first.
void fx_position_jump(uint8_t param, MixChannel&, uint8_t) {
    PlayerState& state = player_state();
    if (param >= state.song_length) return;
    state.song_position = param;
    state.row = 0xFF;
}

// Effect 0Ch.
void fx_set_volume(uint8_t param, MixChannel& channel, uint8_t) {
    if (player_state().volume_lock != 0) return;
    channel.volume = param > MAX_VOLUME ? MAX_VOLUME : param;
}

// Effect 0Dh: the parameter is read as two decimal digits, which are not tested (1Fh is row 25).
void fx_pattern_break(uint8_t param, MixChannel&, uint8_t) {
    const unsigned row = high_nibble(param) * 10u + low_nibble(param);
    if (row <= LAST_PATTERN_ROW) player_state().break_row = static_cast<uint8_t>(row);
}

// Effect 0Eh.
void fx_extended(uint8_t param, MixChannel&, uint8_t channel_number) {
    effect_run(player_state().extended_effect_table[high_nibble(param)], param, channel_number);
}

// Effect 0Fh. Speed 0 is kept: the countdown then wraps and a row lasts 256 ticks. The new
// speed counts from the next row, since this row's countdown is already loaded.
void fx_set_speed(uint8_t param, MixChannel&, uint8_t) {
    PlayerState& state = player_state();
    if (param < FIRST_TEMPO) {
        state.speed = param;
    } else {
        state.speed = static_cast<uint8_t>(TEMPO_DIVIDEND / (4u * param));
    }
}

// Effect 0Eh, high nibble 0Ah: once per row, no per-tick effect.
void fx_fine_volume_up(uint8_t param, MixChannel& channel, uint8_t) {
    if (player_state().volume_lock != 0) return;
    slide_once(channel, static_cast<int8_t>(low_nibble(param)));
}

// Effect 0Eh, high nibble 0Bh.
void fx_fine_volume_down(uint8_t param, MixChannel& channel, uint8_t) {
    if (player_state().volume_lock != 0) return;
    slide_once(channel, static_cast<int8_t>(-low_nibble(param)));
}
