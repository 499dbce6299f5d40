// The demo driver: the program's run from start-up to the exit. It prepares the program's
// memory, shows the intro, and runs the three scenes, each with its own song, one after the
// other; a scene ends on ESC or when its song has played to the end of its order list.
#pragma once

#include <cstdint>

// The whole run; ends the program through DOS with exit code 0 and never returns.
[[noreturn]] void demo_run();

// Whether a scene's song plays. A song that does not load leaves its scene silent: the player
// is not started on it, and only ESC ends the scene.
enum class Music : uint8_t { silent, playing };

enum class SceneStatus : uint8_t { running, ended };

// The common tail of every scene loop iteration: a waiting key is read, and ESC ends the scene;
// otherwise, with music, a song end that the player counted is taken off the counter with one
// indivisible decrement and ends the scene.
SceneStatus scene_loop_tail(Music music);
