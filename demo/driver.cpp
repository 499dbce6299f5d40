// The demo driver: start-up, the intro screen, the three scenes with their loops, and the exit.
#include "demo/driver.hpp"

#include <cstdint>

#include "demo/driver_data.hpp"
#include "demo/scenes.hpp"
#include "player/player.hpp"
#include "player/player_state.hpp"
#include "system/platform.hpp"
#include "system/startup.hpp"
#include "text/text.hpp"

namespace {

constexpr uint8_t TEXT_MODE = 0x03;      // 80 x 25 colour text
constexpr uint8_t GRAPHICS_MODE = 0x13;  // 320 x 200, 256 colours

constexpr uint16_t INTRO_BACKGROUND = 0x4FB0;  // light shade, bright white on red
constexpr uint16_t INTRO_COLUMN = 24;
constexpr uint16_t INTRO_ROW = 6;
constexpr uint16_t INTRO_LIMIT = 4000;

constexpr uint8_t ESCAPE = 27;
constexpr uint8_t FLAG_ON = 0xFF;
constexpr uint8_t EXIT_CODE = 0;

// The BIOS's count of timer ticks since midnight, about 18.2 a second.
constexpr platform::FarPtr BIOS_TICK_COUNT{0x0040, 0x006C};

uint16_t bios_ticks_low() {
    return platform::peek16(BIOS_TICK_COUNT);
}

void show_intro() {
    platform::bios_set_video_mode(TEXT_MODE);
    text_clear(INTRO_BACKGROUND);
    text_set_cursor(INTRO_COLUMN, INTRO_ROW);
    text_write_markup(platform::far_address_of(demo_driver_data().intro_text), INTRO_LIMIT);
}

// Loads a scene's song and sets it going. A module that did not load is never played from: the
// player is not started on it and the scene runs silent.
Music start_music(platform::FarPtr song_name) {
    if (mod_load(song_name) != 0) return Music::silent;
    player_start();
    song_init();
    return Music::playing;
}

// Scene one runs one frame per BIOS tick. A frame is due when the tick count is ahead of the
// target, the difference read as a signed 16-bit number: the count's wrap at 65536 keeps the
// pace, and a count set back at midnight pauses the frames until it passes the target again.
// The target moves by one per frame, so frames that fell behind are caught up back to back.
void run_scene_one(Music music) {
    DemoDriverData& data = demo_driver_data();
    data.frame_target = static_cast<uint16_t>(bios_ticks_low() + 2);
    do {
        const auto ahead = static_cast<int16_t>(bios_ticks_low() - data.frame_target);
        if (ahead >= 1) {
            data.frame_target = static_cast<uint16_t>(data.frame_target + 1);
            scene_one_frame();
        }
    } while (scene_loop_tail(music) == SceneStatus::running);
}

// Scenes two and three poll without pacing, so a beat shows as soon as the player records it.
void run_scene_two(Music music) {
    do {
        scene_two_beat();
    } while (scene_loop_tail(music) == SceneStatus::running);
}

void run_scene_three(Music music) {
    do {
        scene_three_beat();
    } while (scene_loop_tail(music) == SceneStatus::running);
}

}  // namespace

SceneStatus scene_loop_tail(Music music) {
    if (platform::bios_peek_key().ready) {
        const uint16_t key = platform::bios_read_key();
        if (static_cast<uint8_t>(key) == ESCAPE) return SceneStatus::ended;
    }
    // Without music the counter is nobody's: a count left from an earlier scene must not end
    // this one.
    if (music == Music::silent) return SceneStatus::running;
    uint8_t& song_end_count = player_state().song_end_count;
    if (song_end_count == 0) return SceneStatus::running;
    // The player's interrupt adds to the counter, but an interrupt comes only inside a platform
    // call, never between this read and write: a plain decrement keeps every count it adds.
    --song_end_count;
    return SceneStatus::ended;
}

void demo_run() {
    program_start_up();
    // Set before the player ever starts: a song that reaches its end starts over.
    player_state().loop_song = FLAG_ON;

    show_intro();
    platform::bios_read_key();  // any key goes on; which one does not matter

    DemoDriverData& data = demo_driver_data();

    // Scene one's music starts while the intro is still shown. The shutdown calls stand in
    // every scene, silent or not: each is safe when its start did not happen, and mod_free
    // gives back whatever a failed load may have taken.
    Music music = start_music(platform::far_address_of(data.scene_one_song));
    platform::bios_set_video_mode(GRAPHICS_MODE);
    scene_one_picture();
    run_scene_one(music);
    song_stop();
    player_stop();
    mod_free();
    scene_one_clean_up();

    // Scenes two and three draw their pictures in silence and start their music afterwards.
    scene_two_picture();
    music = start_music(platform::far_address_of(data.scene_two_song));
    run_scene_two(music);
    song_stop();
    mod_free();
    player_stop();

    scene_three_picture();
    music = start_music(platform::far_address_of(data.scene_three_song));
    run_scene_three(music);
    song_stop();
    mod_free();
    player_stop();

    platform::bios_set_video_mode(TEXT_MODE);
    platform::dos_exit(EXIT_CODE);
}
