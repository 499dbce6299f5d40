#include <cstddef>
#include <new>

#include "player/player.hpp"

namespace {

// The PC speaker's pulse count for each signed sample value, indexed by the value as an
// unsigned byte. Counts fall as the value rises, one count per value near silence and ever
// wider runs of values per count towards the extremes.
struct CountRun {
    uint8_t count;
    uint8_t values;
};

constexpr CountRun RUNS_ABOVE_SEVEN[] = {
    {24, 2}, {23, 2}, {22, 2}, {21, 3}, {20, 3}, {19, 3}, {18, 4}, {17, 4},
    {16, 4}, {15, 4}, {14, 5}, {13, 5}, {12, 5}, {11, 6}, {10, 6}, {9, 6},
    {8, 6},  {7, 7},  {6, 7},  {5, 7},  {4, 7},  {3, 7},  {2, 7},  {1, 8},
};
constexpr CountRun RUNS_BELOW_MINUS_NINE[] = {
    {42, 2}, {43, 2}, {44, 2}, {45, 3}, {46, 3}, {47, 3}, {48, 4}, {49, 4},
    {50, 4}, {51, 4}, {52, 5}, {53, 5}, {54, 5}, {55, 6}, {56, 6}, {57, 6},
    {58, 6}, {59, 7}, {60, 7}, {61, 7}, {62, 7}, {63, 7}, {64, 7}, {65, 7},
};

void fill_speaker_table(uint8_t (&table)[256]) {
    const auto set = [&table](int value, uint8_t count) {
        table[static_cast<uint8_t>(value)] = count;
    };
    for (int value = -9; value <= 7; ++value) set(value, static_cast<uint8_t>(32 - value));
    int value = 8;
    for (const CountRun& run : RUNS_ABOVE_SEVEN) {
        for (int i = 0; i < run.values; ++i) set(value++, run.count);
    }
    value = -10;
    for (const CountRun& run : RUNS_BELOW_MINUS_NINE) {
        for (int i = 0; i < run.values; ++i) set(value--, run.count);
    }
}

}  // namespace

void player_initialise_state() {
    PlayerState& state = *new (&player_state()) PlayerState{};
    fill_speaker_table(state.speaker_table);
    state.dsp_play_command = 0x1C;
    state.dma_mode_byte = 0x59;
    state.pattern_paragraphs = PATTERN_BYTES / 16;
    state.crossfeed = 0xFF;
    state.crossfeed_near = 48;
    state.crossfeed_far = 16;
    state.stereo = 0xFF;
    state.use_dma = 0xFF;
    state.out_buffer_start =
        static_cast<uint16_t>(PLAYER_STATE_OFFSET + offsetof(PlayerState, out_buffer_area));
    state.mix_rate = 22000;
    state.tick_countdown = 6;
    state.speed = 6;
    state.mix_half = HALF_BUFFER_LEN;
    state.play_position = HALF_BUFFER_LEN - 2;
}
