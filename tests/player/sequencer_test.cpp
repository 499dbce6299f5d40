// The sequencer, tick by tick: rows, cells, the walk through patterns and orders, breaks,
// jumps, the song's end, song control and the tick's own guard and prologue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "player/effects.hpp"
#include "tests/player/player_fixture.hpp"
#include "tests/player/recording_platform.hpp"

namespace player_test {
namespace {

// Drives the player through small modules built in memory and reads the result back from the
// player's state. The usual path is with_samples() for the instruments, cells and orders added per
// test, start() to load the module, prepare the output and put the song at its start, then ticks()
// or play_rows(). A row is played by the tick that finds the countdown at 1, and the same tick
// moves the song on to the next row. The player's state is global, so tests that loop over cases
// must reset it, or at least call song_init, before each one.
constexpr uint8_t LOOPED = 1;  // a looping sample at volume 50
constexpr uint8_t SHORT = 2;   // a one-shot at volume 20
constexpr uint8_t QUIET = 3;   // a looping sample at volume 0 in the file: plays at 64

ModuleBuilder with_samples() {
    ModuleBuilder module;
    // Loop lengths are in words and data sizes in bytes: 1000 words cover all 2000 bytes here, and
    // 50 words all 100 bytes of QUIET. SHORT keeps the default loop length of 0, which makes it a
    // one-shot.
    module.sample(LOOPED, {.data = ramp_bytes(2000), .volume = 50, .loop_length = 1000})
        .sample(SHORT, {.data = ramp_bytes(40), .volume = 20})
        .sample(QUIET, {.data = ramp_bytes(100), .volume = 0, .loop_length = 50});
    return module;
}

// Read after play_rows, the pair already includes the advance made by the last row's tick, so it
// names a row that has not sounded yet.
class Sequencer : public PlayerTest {
  protected:
    // Where the song stands: the order position and row to play next.
    std::pair<int, int> next_row() { return {state().song_position, state().row}; }
};

TEST_F(Sequencer, WithoutAModuleTicksOnlyMixSilence) {
    player_prepare_output();
    song_init();
    EXPECT_EQ(state().playing, 0) << "no patterns to read";
    ticks(20);
    // 0x80 is the middle of the unsigned 8-bit range, so a half filled with it is silent.
    EXPECT_EQ(output_half(0), std::vector<uint8_t>(880, 0x80));
    EXPECT_EQ(output_half(880), std::vector<uint8_t>(880, 0x80));
    EXPECT_EQ(+state().beat_flags, 0);

    // Loads a module and sees it play first, so that the 0 after mod_free comes from freeing it
    // and not from a song that never started.
    start(with_samples());
    EXPECT_EQ(state().playing, 0xFF);
    song_stop();
    mod_free();
    song_init();
    EXPECT_EQ(state().playing, 0) << "after mod_free there is no module either";
}

TEST_F(Sequencer, RowsPlayEverySpeedTicksAndANewSpeedCountsFromTheNextRow) {
    ModuleBuilder module = with_samples();
    // A sample number on every row sets bit 0 of the beat flags, which makes each played row
    // visible from outside. The speed change sits on channel 1 to leave that marker alone.
    for (int row = 0; row < 8; ++row) module.cell(0, row, 0, {.sample = SHORT});
    module.cell(0, 2, 1, {.effect = 0x0F, .param = 3});
    start(module);
    std::vector<int> beat_ticks;
    for (int tick = 0; tick < 30; ++tick) {
        player_tick();
        if (state().beat_flags & 1) beat_ticks.push_back(tick);
        // The tick only adds bits, so without this clearing every tick after the first row would
        // count as a row.
        state().beat_flags = 0;
    }
    // The first row when the loaded countdown of 6 runs out; row 2 sets speed 3, but its own
    // countdown was loaded before, so the rows after row 3 come every third tick.
    EXPECT_EQ(beat_ticks, (std::vector<int>{5, 11, 17, 23, 26, 29}));
}

TEST_F(Sequencer, CellsChangeWhatTheyCarryAndNothingElse) {
    ModuleBuilder module = with_samples();
    module.cell(0, 0, 0, {.period = 428, .sample = LOOPED})
        .cell(0, 1, 0, {.sample = QUIET})
        .cell(0, 2, 0, {.period = 214, .effect = 0x0A, .param = 0x01})
        .cell(0, 3, 0, {});
    start(module);
    // A reference into the live state, so each check below sees what the latest row did; the copy
    // taken before the empty row is what stays fixed.
    MixChannel& channel = state().channels[0];
    play_rows(1);
    EXPECT_EQ(+channel.active, 0xFFFF);
    EXPECT_EQ(+channel.sample, LOOPED);
    EXPECT_EQ(channel.volume, 50);
    EXPECT_EQ(+channel.step, +state().step_table[428]);

    // A sample number alone: new sample and volume, the note goes on where it stands.
    const uint16_t position_before = channel.position;
    play_rows(1);
    EXPECT_EQ(+channel.sample, QUIET);
    EXPECT_EQ(channel.volume, 64) << "volume 0 in the file plays at 64";
    EXPECT_EQ(+channel.step, +state().step_table[428]);
    EXPECT_GT(+channel.position, position_before) << "not restarted";

    // A period alone: the current sample from its start, at the current volume.
    channel.volume = 33;
    // 33 is neither sample's volume, so a reload would show. The slide with parameter 01h takes
    // off 1 on the row's own tick, and play_rows stops right there: 33 becomes 32.
    play_rows(1);
    EXPECT_EQ(+channel.sample, QUIET);
    EXPECT_EQ(+channel.step, +state().step_table[214]);
    EXPECT_EQ(channel.volume, 32) << "the slide on this row";
    EXPECT_EQ(+channel.tick_effect, handler_ref(EffectHandler::volume_slide_step));

    // An empty cell only clears the per-tick effect.
    const MixChannel before = channel;
    play_rows(1);
    EXPECT_EQ(+channel.tick_effect, 0);
    EXPECT_EQ(+channel.sample, +before.sample);
    EXPECT_EQ(+channel.step, +before.step);
    EXPECT_EQ(+channel.active, 0xFFFF);
}

TEST_F(Sequencer, BeatFlagsFollowSampleNumbersEvenOnSilentChannels) {
    ModuleBuilder module = with_samples();
    module.cell(0, 0, 2, {.sample = SHORT}).cell(0, 1, 1, {.period = 300});
    start(module);
    play_rows(1);
    // The bit is the channel's index from 0: channel 2 gives 1 << 2, which is 4.
    EXPECT_EQ(+state().beat_flags, 1 << 2);
    EXPECT_EQ(+state().channels[2].active, 0) << "a sample number starts no note";
    play_rows(1);
    EXPECT_EQ(+state().beat_flags, 1 << 2) << "a period sets no flag, and the tick clears none";
}

TEST_F(Sequencer, PatternsFollowTheOrderListRowByRow) {
    ModuleBuilder module = with_samples();
    // No cell is set, so the count must be given: the builder would otherwise write one pattern,
    // and order entry 1 would have nothing to point at.
    module.orders({1, 0, 1}).patterns(2);
    start(module);
    // An unpacked pattern is 64 rows of 4 cells of 6 bytes, 1536 bytes or 96 paragraphs of 16, so
    // pattern 1 starts 96 segments after pattern 0.
    EXPECT_EQ(+state().current_pattern, +state().pattern_block + 96);
    play_rows(63);
    EXPECT_EQ(next_row(), std::make_pair(0, 63));
    play_rows(1);
    EXPECT_EQ(next_row(), std::make_pair(1, 0)) << "after row 63, the next order at row 0";
    EXPECT_EQ(+state().current_pattern, +state().pattern_block);
    EXPECT_EQ(+state().row_offset, 0);
}

TEST_F(Sequencer, BreaksAndJumpsAreTakenAtTheRowAdvance) {
    struct Case {
        const char* what;
        std::vector<Cell> row_three;  // channels 0..
        std::pair<int, int> next;
    };
    // A break's parameter is read as two decimal digits, so 16h means row 16. With both effects on
    // a row, in either channel order, the jump gives the position and the break gives the row.
    // Targets out of range, position 4 of 4 or row 64, are ignored and the song simply goes on to
    // row 4.
    const Case cases[] = {
        {"a break", {{.effect = 0x0D, .param = 0x16}}, {1, 16}},
        {"a jump", {{.effect = 0x0B, .param = 2}}, {2, 0}},
        {"a jump and a break",
         {{.effect = 0x0D, .param = 0x05}, {.effect = 0x0B, .param = 2}},
         {2, 5}},
        {"a break then a jump",
         {{.effect = 0x0B, .param = 3}, {.effect = 0x0D, .param = 0x16}},
         {3, 16}},
        {"a jump back to itself", {{.effect = 0x0B, .param = 0}}, {0, 0}},
        {"a jump beyond the song", {{.effect = 0x0B, .param = 4}}, {0, 4}},
        {"a break to row 64", {{.effect = 0x0D, .param = 0x64}}, {0, 4}},
    };
    for (const Case& c : cases) {
        player_initialise_state();
        effect_tables_initialise();
        ModuleBuilder module = with_samples();
        // All four positions play the same pattern, so every case meets its effects on row 3 of
        // position 0 and only the position number tells where the song went.
        module.orders({0, 0, 0, 0});
        for (std::size_t channel = 0; channel < c.row_three.size(); ++channel) {
            module.cell(0, 3, static_cast<int>(channel), c.row_three[channel]);
        }
        start(module);
        play_rows(4);
        EXPECT_EQ(next_row(), c.next) << c.what;
        // A row takes 24 bytes, 4 cells of 6, so row 16 lies at offset 384. The offset must move
        // together with the row number, since it is kept separately.
        EXPECT_EQ(+state().row_offset, 24 * c.next.second) << c.what;
        EXPECT_EQ(state().song_end_count, 0) << c.what;
        mod_free();
    }
}

TEST_F(Sequencer, SongEndRestartsLoopsOrStops) {
    struct Case {
        const char* what;
        uint8_t restart;
        uint8_t loop_song;
        uint8_t playing;
        int position;
        int volume;  // of channel 0 after the end
    };
    // The song has two positions, so restart 1 is usable and 2 is not. A usable restart wins
    // whatever the loop flag says and keeps channel volumes. Looping without one goes to position
    // 0 and puts the volume back to 64. Stopping leaves the position at 2, one past the last.
    const Case cases[] = {
        {"restart position in the song", 1, 0, 0xFF, 1, 10},
        {"restart position in the song, loop flag set", 1, 0xFF, 0xFF, 1, 10},
        {"no usable restart, loop flag set", 2, 0xFF, 0xFF, 0, 64},
        {"no usable restart, loop flag clear", 2, 0, 0, 2, 10},
    };
    for (const Case& c : cases) {
        player_initialise_state();
        effect_tables_initialise();
        // Set after the state reset and before start(), so these cases also rely on loading and
        // song_init leaving the flag as it is.
        state().loop_song = c.loop_song;
        ModuleBuilder module = with_samples();
        // Two positions: a held note at volume 10 and speed 3 on the first, a break on the
        // second's row 0 naming row 40, which the end uses up.
        module.orders({0, 1})
            .restart(c.restart)
            .cell(0, 0, 0, {.period = 428, .sample = LOOPED, .effect = 0x0C, .param = 10})
            .cell(0, 0, 1, {.effect = 0x0F, .param = 3})
            .cell(1, 0, 2, {.effect = 0x0D, .param = 0x40});
        start(module);
        // 64 rows finish the first position; the 65th is row 0 of the second, whose break leads
        // past the last position and so ends the song.
        play_rows(65);
        EXPECT_EQ(state().song_end_count, 1) << c.what;
        EXPECT_EQ(state().playing, c.playing) << c.what;
        EXPECT_EQ(state().song_position, c.position) << c.what;
        if (c.playing != 0) {
            EXPECT_EQ(state().row, 0) << c.what << ": the break row is used up";
        }
        EXPECT_EQ(state().channels[0].volume, c.volume) << c.what;
        EXPECT_EQ(+state().channels[0].active, 0xFFFF) << c.what << ": notes sound on";
        EXPECT_EQ(state().speed, 3) << c.what << ": the speed stays";
        ticks(500);
        // Only a stopped song has a fixed count. With restart 1 the song comes back to the row
        // holding the break and ends again on every row.
        if (c.playing == 0) {
            EXPECT_EQ(state().song_end_count, 1) << c.what << ": counted once";
        }
        mod_free();
    }
}

TEST_F(Sequencer, SetPositionChoosesItsTargetByTheRules) {
    struct Case {
        int16_t position;
        int16_t row;
        uint8_t from_position;
        bool taken;
        uint8_t target;
        uint8_t break_row;
    };
    // The song has 4 positions; the current row is 9.
    const Case cases[] = {
        {2, 5, 0, true, 2, 5},     {0x103, 5, 0, true, 3, 5}, {4, 5, 0, false, 0, 0},
        {-1, 5, 0, false, 0, 0},   {-1, 5, 2, true, 1, 5},    {-2, 5, 3, false, 0, 0},
        {-2, 5, 0, true, 1, 5},    {-3, 5, 2, true, 2, 5},    {-100, 0, 1, true, 1, 0},
        {1, -1, 0, true, 1, 9},    {1, 63, 0, true, 1, 63},   {1, 64, 0, true, 1, 0xFF},
        {1, 0x105, 0, true, 1, 5},
    };
    ModuleBuilder module = with_samples();
    module.orders({0, 0, 0, 0});
    ASSERT_EQ(load(module.bytes()), 0);
    for (const Case& c : cases) {
        // Clears the break row the case before may have left; a refused call is expected to find
        // 0xFF there.
        song_init();
        state().song_position = c.from_position;
        state().row = 9;
        song_set_position(c.position, c.row);
        if (c.taken) {
            EXPECT_EQ(state().song_position, c.target) << c.position << ", " << c.row;
            // The target position is stored at once, while the row becomes 0xFF, outside 0 to 63,
            // and the wanted row waits in break_row until the next advance.
            EXPECT_EQ(state().row, 0xFF);
            EXPECT_EQ(state().break_row, c.break_row) << c.position << ", " << c.row;
        } else {
            EXPECT_EQ(state().song_position, c.from_position) << c.position << ", " << c.row;
            EXPECT_EQ(state().row, 9);
            EXPECT_EQ(state().break_row, 0xFF);
        }
    }
}

TEST_F(Sequencer, SetPositionJumpsAfterOneMoreRow) {
    ModuleBuilder module = with_samples();
    module.orders({0, 1})
        .patterns(2)
        .cell(0, 3, 0, {.sample = SHORT})
        .cell(1, 20, 0, {.sample = QUIET});
    start(module);
    // Rows 0 to 2 are played, so row 3 is the one still due when the position is set.
    play_rows(3);
    song_set_position(1, 20);
    play_rows(1);
    EXPECT_EQ(+state().channels[0].sample, SHORT) << "row 3 of the current pattern still plays";
    EXPECT_EQ(next_row(), std::make_pair(1, 20));
    play_rows(1);
    EXPECT_EQ(+state().channels[0].sample, QUIET);
}

TEST_F(Sequencer, SpeedZeroMakesARowLast256Ticks) {
    ModuleBuilder module = with_samples();
    module.cell(0, 0, 0, {.effect = 0x0F, .param = 0});
    start(module);
    EXPECT_EQ(play_rows(1), 6);
    EXPECT_EQ(play_rows(1), 6) << "row 0 had already loaded the countdown";
    // Row 1 loads a countdown of 0, which wraps in its byte to 255 on the next tick and runs out
    // on the 256th.
    EXPECT_EQ(play_rows(1), 256);
    EXPECT_EQ(play_rows(1), 256);
}

TEST_F(Sequencer, OrderEntriesBeyondThePatternsPlayEmptyRows) {
    ModuleBuilder module = with_samples();
    for (int row = 0; row < 64; ++row) module.cell(0, row, 0, {.period = 400, .sample = SHORT});
    module.orders({0, 200, 1, 0});  // the file holds pattern 0 only
    start(module);
    play_rows(64);
    EXPECT_EQ(+state().current_pattern, 0) << "an empty pattern";
    // Pattern 0 has a sample on every row, so its flag is still set and would hide whether the
    // empty rows add one.
    state().beat_flags = 0;
    play_rows(128);
    EXPECT_EQ(+state().beat_flags, 0) << "two positions of empty rows";
    EXPECT_EQ(next_row(), std::make_pair(3, 0));
    play_rows(1);
    EXPECT_EQ(+state().beat_flags, 1);
}

TEST_F(Sequencer, ValuesBeyondTheTablesAreSettled) {
    ModuleBuilder module = with_samples();
    module.cell(0, 0, 0, {.period = 428, .sample = LOOPED})
        .cell(0, 1, 0, {.sample = 40})    // no such sample
        .cell(0, 2, 0, {.period = 3000})  // below the step table
        .cell(0, 3, 0, {.period = 0x0FFF, .sample = SHORT});
    start(module);
    play_rows(1);
    state().beat_flags = 0;
    play_rows(1);
    EXPECT_EQ(+state().channels[0].sample, LOOPED) << "sample 40 is ignored";
    EXPECT_EQ(+state().beat_flags, 0);
    play_rows(1);
    // Integer division drops the fraction: 41610 / 3000 gives 13, and 41610 / 4095 below gives 10.
    EXPECT_EQ(+state().channels[0].step, 41610 / 3000);
    play_rows(1);
    EXPECT_EQ(+state().channels[0].step, 41610 / 4095);
}

TEST_F(Sequencer, TickGuardsItselfAndSwitchesHalvesForTimerOutput) {
    player_prepare_output();
    // Created after the output is prepared, so the list holds only what the ticks write.
    RecordingPlatform recorder(pc());
    // Writing 20h to port 20h is the PC interrupt controller's end-of-interrupt command.
    const auto end_of_interrupt = std::make_pair(uint16_t{0x20}, uint8_t{0x20});

    state().tick_busy = 0xFFFF;
    state().tick_countdown = 3;
    player_tick();
    EXPECT_EQ(+state().mix_half, 880) << "a tick that finds the guard taken does nothing";
    EXPECT_EQ(state().tick_countdown, 3);
    EXPECT_TRUE(recorder.port_writes.empty());
    state().tick_busy = 0;

    struct Case {
        uint8_t output_mode;
        uint8_t use_dma;
        bool switches;
    };
    // Only Sound Blaster output with DMA leaves the halves, the play position and the port alone;
    // without DMA that mode switches like the others.
    for (const Case& c :
         {Case{0, 0xFF, true}, Case{OUTPUT_SPEAKER, 0xFF, true},
          Case{OUTPUT_SOUND_BLASTER, 0, true}, Case{OUTPUT_SOUND_BLASTER, 0xFF, false}}) {
        state().output_mode = c.output_mode;
        state().use_dma = c.use_dma;
        state().play_half = 0;
        state().mix_half = 880;
        // Any value but 0 would do: it tells a position put back to the start from one left alone.
        state().play_position = 500;
        recorder.port_writes.clear();
        player_tick();
        EXPECT_EQ(+state().play_half, c.switches ? 880 : 0) << int{c.output_mode};
        EXPECT_EQ(+state().mix_half, c.switches ? 0 : 880);
        EXPECT_EQ(+state().play_position, c.switches ? 0 : 500);
        using PortWrites = std::vector<std::pair<uint16_t, uint8_t>>;
        EXPECT_EQ(recorder.port_writes, c.switches ? PortWrites{end_of_interrupt} : PortWrites{});
        EXPECT_EQ(+state().tick_busy, 0);
        EXPECT_TRUE(platform::interrupts_enabled());
    }
}

TEST_F(Sequencer, StopSilencesAndSwitchesOff) {
    ModuleBuilder module = with_samples();
    for (int channel = 0; channel < 4; ++channel)
        module.cell(0, 0, channel, {.period = 500, .sample = LOOPED});
    start(module);
    play_rows(1);
    song_stop();
    for (const MixChannel& channel : state().channels) EXPECT_EQ(+channel.active, 0);
    EXPECT_EQ(state().playing, 0);
    // Ticks go on mixing after a stop, so the silence is checked in the output as well as in the
    // channel records.
    ticks(6);
    EXPECT_EQ(output_half(+state().mix_half), std::vector<uint8_t>(880, 0x80));
}

TEST_F(Sequencer, NoteStartPlaysOneNoteAtOnce) {
    start(with_samples());
    state().channels[2].tick_effect = handler_ref(EffectHandler::volume_slide_step);
    // Channels count from 1 here, so 3 is channels[2]. Unlike a cell in a pattern, the call leaves
    // the per-tick effect and the beat flags as they were.
    note_start(3, SHORT, 428, 0x150);
    const MixChannel& channel = state().channels[2];
    EXPECT_EQ(+channel.active, 0xFFFF);
    EXPECT_EQ(+channel.sample, SHORT);
    EXPECT_EQ(+channel.step, +state().step_table[428]);
    EXPECT_EQ(channel.volume, 64) << "low byte 50h, above 64";
    EXPECT_EQ(+channel.tick_effect, handler_ref(EffectHandler::volume_slide_step));
    EXPECT_EQ(+state().beat_flags, 0);

    note_start(3, 0, 428, 40);
    EXPECT_EQ(+channel.active, 0) << "no sample: silent";
    note_start(3, 32, 428, 40);
    EXPECT_EQ(+channel.active, 0);
    // A copy of the whole state, so that the byte comparison of the channel records shows any
    // change made by the calls for channels 0 and 5, either side of the valid 1 to 4.
    const PlayerState before = state();
    note_start(0, SHORT, 428, 40);
    note_start(5, SHORT, 428, 40);
    EXPECT_EQ(std::memcmp(state().channels, before.channels, sizeof before.channels), 0)
        << "no such channel";
}

}  // namespace
}  // namespace player_test
