// The demo's songs as the host sees them: where the built-in ones are, and, before the run,
// which of them the program will not be able to load, so that the user is told once at start
// instead of watching a silent scene.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host/run/options.hpp"
#include "machine/dos.hpp"

namespace host {

// The built-in songs folder. An installed frostwick finds its songs beside itself, at
// <program folder>/../share/frostwick/songs (as installed under any prefix); the program in
// the build tree uses the build's songs. Without a way to know where the program is, the
// build's songs; the folder returned may be missing, and the start-up check then says so.
std::filesystem::path built_in_songs_folder();

// One line for each of the demo's three songs that is missing from the folder, cannot be read
// or is too short to be a module, naming the folder searched and what the scene then does.
// The DOS given is the one the run uses, so a song is found exactly as the program finds it.
std::vector<std::string> song_problems(const machine::Dos& dos, const HostOptions& options);

// Writes the lines of song_problems, each as "frostwick: ...".
void report_song_problems(const machine::Dos& dos, const HostOptions& options,
                          std::ostream& errors);

}  // namespace host
