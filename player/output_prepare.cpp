#include "player/player.hpp"

void player_prepare_output() {
    PlayerState& state = player_state();
    // The smallest rate whose step constant fits in 16 bits; a lower one is raised, never refused.
    if (state.mix_rate < MIN_MIX_RATE) state.mix_rate = MIN_MIX_RATE;
    state.timer_divisor = static_cast<uint16_t>(platform::PIT_INPUT_HZ / state.mix_rate);
    build_step_table();
    build_volume_table();
    // One half ready before any output runs; timer output starts two samples before the end of
    // the other half, so its second interrupt already asks for the next tick.
    state.play_half = 0;
    state.mix_half = HALF_BUFFER_LEN;
    mix_tick(HALF_BUFFER_LEN);
    state.play_position = HALF_BUFFER_LEN - 2;
}
