// The beat of the music's first channel, as the scene loops consume it.
#pragma once

#include "player/player_state.hpp"

// Whether bit 0 of the beat flags is set; if so the beat is taken by storing 0 into the whole
// word, the other channels' bits with it. Otherwise the flags are left as they are. The player
// sets bits from an interrupt, which comes only between platform calls, so the one read and the
// one write are each whole.
inline bool take_beat() {
    PlayerState& state = player_state();
    if ((state.beat_flags & 1) == 0) return false;
    state.beat_flags = 0;
    return true;
}
