// The demo's songs as the host sees them: where the built-in ones are, and, before the run,
// which of them the program will not be able to play, so that the user is told once at start
// instead of watching a silent scene or hearing noise.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/shared/keys/key_script.hpp"
#include "machine/dos.hpp"
#include "machine/scheduler.hpp"

namespace host {

// The built-in songs folder. An installed frostwick finds its songs beside itself, at
// <program folder>/../share/frostwick/songs (as installed under any prefix); the program in
// the build tree uses the build's songs. Without a way to know where the program is, the
// build's songs; the folder returned may be missing, and the start-up check then says so.
std::filesystem::path built_in_songs_folder();

// What the lines say about the run: the folder the program sees, and for a headless run with
// no Esc among its keys the bound it then ends at (a silent scene waits for Esc).
struct SongCheck {
    std::filesystem::path folder;
    std::optional<machine::Tick> bound_without_esc;
};

// The bound of a headless run whose keys hold no Esc, else nothing.
std::optional<machine::Tick> bound_without_esc(bool headless, const std::vector<ScriptedKey>& keys,
                                               std::optional<machine::Tick> time_bound);

// One line for each of the demo's three songs that the program cannot play: missing, a folder
// or a link it does not see, unreadable, too short to be a module, or a module of another kind
// ("not a four-channel module"); or one line for a folder that cannot be read at all. Each
// names the folder and what the scene then does. The DOS given is the one the run uses, so a
// song is found exactly as the program finds it.
std::vector<std::string> song_problems(const machine::Dos& dos, const SongCheck& check);

// Writes the lines of song_problems, each as "frostwick: ...".
void report_song_problems(const machine::Dos& dos, const SongCheck& check, std::ostream& errors);

}  // namespace host
