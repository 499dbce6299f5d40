// The effect commands of pattern cells and the list of handlers that HandlerRef numbers name.
//
// A pattern cell's effect number picks an entry of effect_table, and effect 0Eh picks one of
// extended_effect_table by the parameter's high nibble; both tables hold handler numbers, so
// the state record holds no host addresses. Handler number 0 is "none".
#pragma once

#include <cstdint>

#include "player/player_state.hpp"

// The handler list, in the order of its numbers. The numbers are fixed: effect tables and
// channels' tick_effect fields store them.
enum class EffectHandler : HandlerRef {
    none = 0,
    fx_none,
    fx_volume_slide,
    fx_sample_offset,
    fx_position_jump,
    fx_set_volume,
    fx_pattern_break,
    fx_extended,
    fx_set_speed,
    fx_fine_volume_up,
    fx_fine_volume_down,
    volume_slide_step,
    count,
};

constexpr HandlerRef handler_ref(EffectHandler handler) {
    return static_cast<HandlerRef>(handler);
}

// Fills effect_table and extended_effect_table in PlayerState with their handlers as loaded.
// The program's start-up list calls it after player_initialise_state, which clears them.
void effect_tables_initialise();

// Runs handler `handler` with a cell's parameter on channel `channel_number` (0..3). A number
// that names no handler does nothing.
void effect_run(HandlerRef handler, uint8_t param, uint8_t channel_number);

// The per-tick step of the volume slides: the channel's volume moves by its slide, held in
// 0..64.
void volume_slide_step(MixChannel& channel);

// The handlers. Each takes the cell's parameter and the channel with its number.
void fx_none(uint8_t param, MixChannel& channel, uint8_t channel_number);
void fx_volume_slide(uint8_t param, MixChannel& channel, uint8_t channel_number);
void fx_sample_offset(uint8_t param, MixChannel& channel, uint8_t channel_number);
void fx_position_jump(uint8_t param, MixChannel& channel, uint8_t channel_number);
void fx_set_volume(uint8_t param, MixChannel& channel, uint8_t channel_number);
void fx_pattern_break(uint8_t param, MixChannel& channel, uint8_t channel_number);
void fx_extended(uint8_t param, MixChannel& channel, uint8_t channel_number);
void fx_set_speed(uint8_t param, MixChannel& channel, uint8_t channel_number);
void fx_fine_volume_up(uint8_t param, MixChannel& channel, uint8_t channel_number);
void fx_fine_volume_down(uint8_t param, MixChannel& channel, uint8_t channel_number);
