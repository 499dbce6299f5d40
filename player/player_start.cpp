// player_start and player_stop: bracketing each scene's music.
#include "player/player.hpp"
#include "player/sound_output.hpp"

namespace {

constexpr uint16_t RUNNING = 0xFFFF;
constexpr uint8_t MIXER_RESET = 0x00;
constexpr uint8_t MIXER_OUTPUT = 0x0E;
constexpr uint8_t STEREO_NO_FILTER = 0x22;
constexpr uint8_t MONO_NO_FILTER = 0x20;

bool dma_playback_chosen(const PlayerState& state) {
    return state.output_mode == OUTPUT_SOUND_BLASTER && state.use_dma != 0;
}

}  // namespace

void player_start() {
    PlayerState& state = player_state();
    if (state.player_running == RUNNING) return;  // a second start does nothing
    state.player_running = RUNNING;
    player_prepare_output();
    // A card is looked for at every start until one start has found none.
    if (state.output_mode != OUTPUT_SPEAKER) sb_detect();
    if (state.output_mode == OUTPUT_SOUND_BLASTER) {
        dsp_reset();
        sb_mixer_write(MIXER_RESET, 0x00);
        sb_mixer_write(MIXER_OUTPUT, state.stereo != 0 ? STEREO_NO_FILTER : MONO_NO_FILTER);
    }
    if (dma_playback_chosen(state)) {
        sb_dma_start();
        return;
    }
    // The PC speaker whatever use_dma holds, or the card's direct DAC.
    timer_output_start();
}

uint16_t player_stop() {
    PlayerState& state = player_state();
    if (state.player_running != RUNNING) return 0;  // nothing started: nothing to undo
    state.player_running = 0;
    if (dma_playback_chosen(state)) {
        sb_dma_stop();
        dsp_reset();
        sb_mixer_write(MIXER_RESET, 0x00);  // the mixer's defaults, mono
    } else {
        timer_output_stop();
    }
    for (uint16_t number = 1; number <= SAMPLE_COUNT; ++number) sample_free(number);
    return 0;
}
