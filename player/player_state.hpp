// The module player's one state record, with its sample, channel and pattern-cell sub-records.
// It lives in the player's region of the data segment for the whole run; the interrupt side and
// the main program share it without a lock, kept apart by the order of their writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/data_segment.hpp"
#include "system/platform.hpp"

#pragma pack(push, 1)

struct ModSample {
    uint16_t length;  // words while headers are read; bytes once the data is stored
    uint16_t length_high;
    uint8_t finetune;     // kept as read; not applied
    uint8_t volume;       // 0..64; a header volume of 0 is stored as 64
    uint16_t loop_start;  // as read, used as a byte offset
    uint16_t loop_start_high;
    uint16_t loop_length;  // as read; above 1 means a looping sample
    uint16_t loop_length_high;
    uint16_t data_block;  // segment of the sample's bytes; 0 = none
};

// A handler reference: the number of an effect handler in the player's handler list, 0 = none.
using HandlerRef = uint16_t;

struct MixChannel {
    uint16_t active;         // FFFFh = mixed, 0 = silent
    uint16_t sample;         // 1..31
    uint16_t step;           // 8.8 fixed point, bytes per output frame
    uint16_t position;       // whole bytes into the sample
    uint8_t fraction;        // 1/256 bytes
    uint8_t volume;          // 0..64: the volume_table row
    HandlerRef tick_effect;  // per-tick effect of the current row, or none
    int8_t slide;            // what a volume slide adds per step
};

struct PatternCell {
    uint16_t period;  // 0 = no note
    uint8_t sample;   // 1..31, 0 = none
    uint8_t effect;   // 0..15
    uint8_t param;
    uint8_t spare;  // never written, never read
};

inline constexpr uint16_t OUTPUT_SOUND_BLASTER = 1;
inline constexpr uint16_t OUTPUT_SPEAKER = 10;
inline constexpr uint16_t MIN_MIX_RATE = 13969;
inline constexpr uint32_t STEP_DIVIDEND = 915423232;
inline constexpr uint16_t FRAMES_PER_TICK = 440;
inline constexpr uint16_t HALF_BUFFER_LEN = 880;
inline constexpr uint16_t OUT_BUFFER_LEN = 1760;
inline constexpr uint16_t OUT_BUFFER_AREA_LEN = 3522;
inline constexpr uint16_t STEP_TABLE_LEN = 2023;
inline constexpr uint16_t PATTERN_ROWS = 64;
inline constexpr uint8_t SAMPLE_COUNT = 31;  // samples 1-31 of a module
inline constexpr uint8_t MAX_VOLUME = 64;
inline constexpr uint16_t ROW_BYTES = 24;
inline constexpr uint16_t PATTERN_BYTES = 1536;

struct PlayerState {
    uint8_t speaker_table[256];
    uint8_t dsp_play_command;
    uint8_t dma_mode_byte;
    uint16_t pattern_paragraphs;
    uint8_t output_mode;
    uint16_t sb_port;
    uint8_t sb_irq;
    uint8_t volume_lock;
    uint8_t crossfeed;
    uint8_t crossfeed_near;
    uint8_t crossfeed_far;
    uint8_t stereo;
    uint8_t use_dma;
    uint16_t out_buffer_start;  // data-segment offset of the output buffer
    platform::FarPtr saved_sb_vector;
    uint16_t mix_rate;
    uint8_t tick_countdown;
    uint8_t speed;
    uint16_t timer_divisor;
    uint16_t bios_tick_accumulator;
    platform::FarPtr saved_timer_vector;
    uint16_t player_running;
    uint16_t step_constant;
    uint16_t step_table[STEP_TABLE_LEN];
    int8_t volume_table[65][256];
    uint16_t beat_flags;
    uint8_t song_end_count;
    uint8_t loop_song;
    uint8_t title[20];
    ModSample samples[31];
    uint8_t song_length;
    uint8_t restart_position;
    uint8_t orders[128];
    uint8_t format_tag[4];
    uint16_t pattern_block;
    uint16_t current_pattern;
    uint16_t row_offset;
    uint8_t pattern_count;
    uint8_t row;
    uint8_t break_row;
    uint8_t playing;
    uint8_t song_position;
    MixChannel channels[4];
    uint8_t out_buffer_area[OUT_BUFFER_AREA_LEN];
    int16_t mix_sums[2 * FRAMES_PER_TICK];
    uint16_t play_half;
    uint16_t mix_half;
    uint16_t play_position;
    uint16_t tick_busy;
    HandlerRef effect_table[16];
    HandlerRef extended_effect_table[16];
};

#pragma pack(pop)

static_assert(sizeof(ModSample) == 16 && sizeof(PatternCell) == 6);
static_assert(sizeof(PlayerState) <= data_segment::PLAYER.size);

inline constexpr uint16_t PLAYER_STATE_OFFSET = data_segment::PLAYER.offset;

inline PlayerState& player_state() {
    return platform::record<PlayerState>(PLAYER_STATE_OFFSET);
}
