/*
 * Plays the whole demo on a virtual PC with scripted keys and checks how the run ends: its exit
 * code, its virtual end time, the video modes passed through and the driver's frame target. A test
 * registers its actions with DemoRun first, since they happen only inside run(), and reads the
 * program's data again once run() has returned. The last suite does without a run: it sets the
 * song end count and the key queue by hand and calls scene_loop_tail directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "demo/driver.hpp"
#include "demo/driver_data.hpp"
#include "machine/bios.hpp"
#include "machine/keyboard.hpp"
#include "player/player_state.hpp"
#include "system/platform.hpp"
#include "tests/demo/demo_run.hpp"
#include "tests/support/program_machine.hpp"

namespace {

using demo_test::DemoRun;
using demo_test::milliseconds;
using machine::KEY_ENTER;
using machine::KEY_ESCAPE;
using machine::KEY_SPACE;
using machine::Tick;

constexpr Tick BIOS_TICK = 65536;  // PIT input ticks per BIOS clock tick

// The looks fall between the keys: at 100 ms the intro still waits, and at 300, 1100 and 1600 ms
// scenes one, two and three should each be up in graphics mode.
TEST(DriverTest, IntroKeyLeadsToModeThirteenAndThreeEscapesEndInTextModeWithCodeZero) {
    DemoRun run;
    std::vector<machine::VideoMode> modes;
    const auto look = [&] { modes.push_back(run.pc().vga().mode()); };
    run.at(milliseconds(100), look);
    run.key_at(milliseconds(200), KEY_ENTER);
    run.at(milliseconds(300), look);
    run.key_at(milliseconds(1000), KEY_ESCAPE);
    run.at(milliseconds(1100), look);
    run.key_at(milliseconds(1500), KEY_ESCAPE);
    run.at(milliseconds(1600), look);
    run.key_at(milliseconds(2000), KEY_ESCAPE);

    // A program that hangs is cut off at 10 s with TIMED_OUT, so code 0 also proves that it ended
    // by itself.
    EXPECT_EQ(run.run(milliseconds(10000)), 0);
    EXPECT_EQ(run.pc().vga().mode(), machine::VideoMode::text);
    const std::vector<machine::VideoMode> expected = {
        machine::VideoMode::text, machine::VideoMode::graphics, machine::VideoMode::graphics,
        machine::VideoMode::graphics};
    EXPECT_EQ(modes, expected);
    // The exit follows the third ESC at once.
    EXPECT_GE(run.pc().now(), milliseconds(2000));
    EXPECT_LT(run.pc().now(), milliseconds(2010));
}

// Each script ends the run with its last key if every key before it went where it should.
struct KeyScriptCase {
    const char* name;
    // Kept in rising time, because the last entry's time is taken as the expected end; keys
    // sharing an entry are pushed at one moment, in order.
    std::vector<std::pair<uint64_t, std::vector<uint16_t>>> keys;  // milliseconds, keys pushed
};

// A key that goes astray shows in the end time or the exit code. Were the ESC pushed along with
// ENTER at 200 ms lost, the first script would have two ESCs for three scenes and run into the
// bound; were a SPACE taken for ESC, the second would end before 2000 ms.
TEST(DriverTest, KeysGoToTheSceneThatReadsThem) {
    const std::vector<KeyScriptCase> cases = {
        {"an ESC typed with the intro key ends scene one at once",
         {{200, {KEY_ENTER, KEY_ESCAPE}}, {1000, {KEY_ESCAPE}}, {1500, {KEY_ESCAPE}}}},
        {"other keys in a scene are read and ignored",
         {{200, {KEY_ENTER}},
          {500, {KEY_SPACE, KEY_ENTER}},
          {1000, {KEY_ESCAPE}},
          {1200, {KEY_SPACE}},
          {1500, {KEY_ESCAPE}},
          {1700, {0x1E61}},  // "a"
          {2000, {KEY_ESCAPE}}}},
        {"a key other than ESC leaves the intro",
         {{200, {KEY_SPACE}}, {900, {KEY_ESCAPE}}, {1000, {KEY_ESCAPE}}, {1100, {KEY_ESCAPE}}}},
    };
    for (const KeyScriptCase& test : cases) {
        SCOPED_TRACE(test.name);
        DemoRun run;
        for (const auto& [when, keys] : test.keys) {
            // The action runs later, inside run(), so it holds its own copy of the key list.
            run.at(milliseconds(when), [&run, keys = keys] {
                for (uint16_t key : keys) run.pc().keyboard().push(key);
            });
        }
        EXPECT_EQ(run.run(milliseconds(10000)), 0);
        const Tick last = milliseconds(test.keys.back().first);
        EXPECT_GE(run.pc().now(), last);
        EXPECT_LT(run.pc().now(), last + milliseconds(10));
    }
}

// Scene one runs one frame per BIOS tick, its target one tick ahead of the last frame; after
// ESC the target shows how far the frames came.
struct PacingCase {
    const char* name;
    uint32_t start_bios_ticks;
    bool frames_caught_up;  // otherwise they wait at the last tick before midnight
};

// The intro is left during tick 4, so both special moments fall within scene one: the low half
// wraps 16 ticks after 0xFFF0, and midnight comes 10 ticks into the third case. At ESC, 55 ticks
// in, the wrap case's count is 0x10027 and the target must be 0x0027.
TEST(DriverTest, SceneOneKeepsOneFramePerTickAcrossTheWrapAndPausesAfterMidnight) {
    const std::vector<PacingCase> cases = {
        {"from midnight", 0, true},
        {"across the 16-bit wrap", 0xFFF0, true},
        {"across midnight", machine::Bios::TICKS_PER_DAY - 10, false},
    };
    for (const PacingCase& test : cases) {
        SCOPED_TRACE(test.name);
        DemoRun run(test.start_bios_ticks);
        const Tick escape = 55 * BIOS_TICK + 1000;  // 3 s, clear of any tick
        uint32_t ticks_at_escape = 0;
        run.key_at(4 * BIOS_TICK + 1000, KEY_ENTER);
        run.at(escape, [&] {
            // Read at the moment ESC is pushed, because the count moves on during the 200 ms in
            // which scenes two and three are left.
            ticks_at_escape = run.pc().memory().read32(machine::Bios::TICK_COUNT);
            run.pc().keyboard().push(KEY_ESCAPE);
        });
        run.key_at(escape + milliseconds(100), KEY_ESCAPE);
        run.key_at(escape + milliseconds(200), KEY_ESCAPE);
        ASSERT_EQ(run.run(escape + milliseconds(5000)), 0);

        const uint16_t expected = test.frames_caught_up
                                      ? static_cast<uint16_t>(ticks_at_escape)
                                      : static_cast<uint16_t>(machine::Bios::TICKS_PER_DAY - 1);
        const uint16_t frame_target = demo_driver_data().frame_target;
        EXPECT_EQ(frame_target, expected);
    }
}

TEST(DriverTest, ScenesWhoseSongsDoNotLoadRunSilentAndEndOnlyOnEscape) {
    DemoRun run;  // an empty current directory: no song loads
    // A count as a finished song would leave it; nothing may read it as a song end here.
    player_state().song_end_count = 3;
    // Starts as true so that the check after the run fails if the action at 500 ms never happens.
    bool player_started = true;
    platform::FarPtr timer_vector{};
    run.key_at(milliseconds(200), KEY_ENTER);
    run.at(milliseconds(500), [&] {
        player_started = player_state().player_running != 0;
        // Interrupt 8 is the timer's; at four bytes a vector its entry lies at 0000:0020. The
        // BIOS's handler still being there means that no player has taken the timer over.
        timer_vector = run.pc().memory().read_far(platform::FarPtr(0, 0x08 * 4));
    });
    for (uint64_t when : {1000, 1500, 2000}) run.key_at(milliseconds(when), KEY_ESCAPE);

    EXPECT_EQ(run.run(milliseconds(10000)), 0);
    EXPECT_GE(run.pc().now(), milliseconds(2000));
    EXPECT_FALSE(player_started);
    EXPECT_EQ(timer_vector, machine::Bios::TIMER_HANDLER);
    EXPECT_EQ(player_state().song_end_count, 3);
}

// The tail of every scene loop iteration, on its own.
struct TailCase {
    const char* name;
    Music music;
    uint8_t song_end_count;
    std::vector<uint16_t> keys;
    SceneStatus status;
    uint8_t count_after;
    size_t keys_left;
};

// The character in the key's low byte decides, so 0x1A1B ends the scene as ESC does, its low byte
// being 27. ESC leaves a count of 1 at 1, whereas a song end takes it to 0.
TEST(SceneLoopTailTest, EscapeComesBeforeTheSongEndWhichTakesOneCount) {
    const std::vector<TailCase> cases = {
        {"nothing happened", Music::playing, 0, {}, SceneStatus::running, 0, 0},
        {"a song end", Music::playing, 1, {}, SceneStatus::ended, 0, 0},
        {"two song ends take one", Music::playing, 2, {}, SceneStatus::ended, 1, 0},
        {"ESC and a song end together", Music::playing, 1, {KEY_ESCAPE}, SceneStatus::ended, 1, 0},
        {"ESC reads one key only",
         Music::playing,
         0,
         {KEY_ESCAPE, KEY_SPACE},
         SceneStatus::ended,
         0,
         1},
        {"another key is consumed", Music::playing, 0, {KEY_SPACE}, SceneStatus::running, 0, 0},
        {"another key, then the song end",
         Music::playing,
         1,
         {KEY_ENTER},
         SceneStatus::ended,
         0,
         0},
        {"a character 27 under another scan code",
         Music::playing,
         0,
         {0x1A1B},
         SceneStatus::ended,
         0,
         0},
        {"silent: a count is no song end", Music::silent, 1, {}, SceneStatus::running, 1, 0},
        {"silent: ESC ends", Music::silent, 1, {KEY_ESCAPE}, SceneStatus::ended, 1, 0},
    };
    for (const TailCase& test : cases) {
        SCOPED_TRACE(test.name);
        test_support::ProgramMachine pc;
        player_state().song_end_count = test.song_end_count;
        for (uint16_t key : test.keys) pc->keyboard().push(key);
        EXPECT_EQ(scene_loop_tail(test.music), test.status);
        EXPECT_EQ(player_state().song_end_count, test.count_after);
        // Popping empties the queue, so the keys left can be counted only after the tail has read
        // its own.
        size_t left = 0;
        while (pc->keyboard().pop()) ++left;
        EXPECT_EQ(left, test.keys_left);
    }
}

}  // namespace
