#include "host/run/songs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "demo/driver_data.hpp"
#include "host/shared/keys/key_script.hpp"
#include "host/shared/time/virtual_seconds.hpp"

namespace host {
namespace {

// A module's title, 31 sample headers and song block: the player refuses a file that ends
// inside them.
constexpr std::size_t MODULE_HEADER_BYTES = 1084;

struct Song {
    const char* name;
    const char* scene;
};
constexpr std::array<Song, 3> SONGS{{
    {SCENE_ONE_SONG, "scene one"},
    {SCENE_TWO_SONG, "scene two"},
    {SCENE_THREE_SONG, "scene three"},
}};

// What is wrong with one song, or nothing.
std::string problem_with(const machine::Dos& dos, const char* name) {
    const auto file = dos.host_file(name);
    if (!file) return "is missing";
    const int descriptor = ::open(file->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return "cannot be read (" + std::string(std::strerror(errno)) + ")";
    std::array<char, MODULE_HEADER_BYTES> header;
    std::size_t got = 0;
    int read_error = 0;
    while (got < header.size()) {
        const ssize_t bytes = ::read(descriptor, header.data() + got, header.size() - got);
        if (bytes < 0 && errno == EINTR) continue;
        if (bytes < 0) read_error = errno;
        if (bytes <= 0) break;
        got += static_cast<std::size_t>(bytes);
    }
    ::close(descriptor);
    if (read_error != 0) return "cannot be read (" + std::string(std::strerror(read_error)) + ")";
    if (got < header.size()) {
        return "is not a module (" + std::to_string(got) +
               " bytes; a module's headers alone take " + std::to_string(MODULE_HEADER_BYTES) + ")";
    }
    return {};
}

bool esc_is_scripted(const HostOptions& options) {
    const uint16_t esc = key_code_for_name("esc");
    return std::any_of(options.keys.begin(), options.keys.end(),
                       [esc](const ScriptedKey& key) { return key.code == esc; });
}

}  // namespace

std::filesystem::path built_in_songs_folder() {
    std::filesystem::path build_songs = FROSTWICK_SONGS_BUILD_DIR;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return build_songs;
    const std::filesystem::path folder = program.parent_path();
    if (std::filesystem::equivalent(folder, FROSTWICK_PROGRAM_BUILD_DIR, error) &&
        std::filesystem::is_directory(build_songs, error)) {
        return build_songs;
    }
    return (folder / FROSTWICK_SONGS_FROM_PROGRAM).lexically_normal();
}

std::vector<std::string> song_problems(const machine::Dos& dos, const HostOptions& options) {
    std::vector<std::string> lines;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::absolute(options.directory, error);
    if (error) folder = options.directory;
    folder = folder.lexically_normal();
    std::string outcome = "the scene plays in silence until Esc";
    if (options.display == DisplayMode::headless && !esc_is_scripted(options) &&
        options.time_bound) {
        outcome += "; with no Esc among the keys this headless run ends at its time bound of " +
                   format_virtual_seconds(*options.time_bound);
    }
    for (const Song& song : SONGS) {
        const std::string problem = problem_with(dos, song.name);
        if (problem.empty()) continue;
        std::string line = std::string(song.scene) + "'s song " + song.name + " " + problem;
        line += " (looked for in " + folder.string() + "): " + outcome;
        lines.push_back(std::move(line));
    }
    return lines;
}

void report_song_problems(const machine::Dos& dos, const HostOptions& options,
                          std::ostream& errors) {
    for (const std::string& line : song_problems(dos, options)) {
        errors << "frostwick: " << line << "\n";
    }
}

}  // namespace host
