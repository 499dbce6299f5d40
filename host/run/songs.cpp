/*
 * Works out where the song files are and which of the three songs to warn about, with the wording
 * of each warning. song_problems first makes sure the folder can be listed, then walks the song
 * table. For each entry problem_with asks the DOS for the host file, reads its header and passes
 * it to other_kind; a name the DOS does not find goes to why_unseen, which searches the host
 * folder itself. What they find comes back as a Problem, whose outcome picks the end of the line.
 * Nothing is kept between calls, so each check reads the disk afresh.
 */
#include "host/run/songs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "demo/driver_data.hpp"
#include "host/shared/time/virtual_seconds.hpp"

namespace host {
namespace {

// A module's title, 31 sample headers and song block: the player refuses a file that ends
// inside them.
constexpr std::size_t MODULE_HEADER_BYTES = 1084;
// The four tag bytes, 1080 to 1083, are the last of the header, so a header read in full holds the
// whole tag.
constexpr std::size_t TAG_AT = 1080;

struct Song {
    const char* name;
    const char* scene;
};
// The order here is the order of the lines reported.
constexpr std::array<Song, 3> SONGS{{
    {SCENE_ONE_SONG, "scene one"},
    {SCENE_TWO_SONG, "scene two"},
    {SCENE_THREE_SONG, "scene three"},
}};

using Header = std::array<char, MODULE_HEADER_BYTES>;

// The caller keeps offset plus the text's length within the header, as nothing is checked here;
// the furthest use ends at byte 48.
bool has_at(const Header& header, std::size_t offset, std::string_view text) {
    return std::string_view(header.data() + offset, text.size()) == text;
}

bool is_digit(char character) {
    return character >= '0' && character <= '9';
}

// The program's loader trusts what it reads: a file of another kind is played as if it were a
// four-channel module. What it is instead, or nothing when its tag is one of the four-channel
// ones.
std::optional<std::string> other_kind(const Header& header) {
    const std::string_view tag(header.data() + TAG_AT, 4);
    for (const std::string_view four : {"M.K.", "M!K!", "FLT4", "4CHN"}) {
        if (tag == four) return std::nullopt;
    }
    // An all-zero file would otherwise get the last, vaguer answer below, since its tag is four
    // zero bytes.
    if (std::all_of(header.begin(), header.end(), [](char byte) { return byte == 0; })) {
        return "all zeros";
    }
    // These formats have their signatures elsewhere, and their bytes at 1080 can be anything, so
    // they are tried before those bytes are read as a channel count.
    if (has_at(header, 0, "Extended Module: ")) return "an XM module";
    if (has_at(header, 44, "SCRM")) return "an S3M module";
    if (has_at(header, 0, "IMPM")) return "an IT module";
    int channels = 0;
    // "6CHN" gives 6 here, and "12CH" gives 1 * 10 + 2 = 12 below; "4CHN" has already returned.
    if (is_digit(tag[0]) && tag.substr(1) == "CHN") {
        channels = tag[0] - '0';
    } else if (is_digit(tag[0]) && is_digit(tag[1]) &&
               (tag.substr(2) == "CH" || tag.substr(2) == "CN")) {
        channels = (tag[0] - '0') * 10 + (tag[1] - '0');
    } else if (tag == "FLT8" || tag == "OKTA" || tag == "OCTA" || tag == "CD81") {
        channels = 8;
    }
    // Zero means no tag was recognised; a tag that itself says zero, such as "0CHN", also gets the
    // general answer.
    if (channels != 0) {
        return "a " + std::to_string(channels) + "-channel module, tag " + std::string(tag);
    }
    return "no four-channel tag, M.K., M!K!, FLT4 or 4CHN, at byte 1080";
}

bool same_ignoring_case(std::string_view left, std::string_view right) {
    // Only A to Z are folded ('A' is 65, and 65 + 32 is 'a'); other bytes must match exactly. The
    // sizes are compared first, so std::equal cannot run past the end of `right`.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

// Why DOS does not see a song that is not in its listing: something else under its name (DOS
// names are case-blind), or nothing at all.
std::string why_unseen(const std::filesystem::path& folder, std::string_view name) {
    // With the error code nothing throws: a folder that cannot be opened or read further ends the
    // loop, and the song counts as missing.
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!same_ignoring_case(entry->path().filename().string(), name)) continue;
        // lstat describes the link itself; stat would follow it, and the link case below could
        // never be met.
        struct stat status {};
        if (::lstat(entry->path().c_str(), &status) != 0) continue;
        const std::string spelt = entry->path().filename().string();
        if (S_ISDIR(status.st_mode)) return "is a folder (" + spelt + "), not a file";
        if (S_ISLNK(status.st_mode)) {
            return "is a link (" + spelt +
                   ") that does not lead to a file in the folder, which is all DOS sees";
        }
        if (!S_ISREG(status.st_mode)) return "is not a regular file (" + spelt + ")";
    }
    return "is missing";
}

enum class Outcome : uint8_t { silent, played_as_it_is };

// The outcome starts as silent, so only a file that will be played despite its contents has to say
// otherwise.
struct Problem {
    std::string what;
    Outcome outcome = Outcome::silent;
};

// What is wrong with one song, or nothing.
std::optional<Problem> problem_with(const machine::Dos& dos, const std::filesystem::path& folder,
                                    const char* name) {
    const auto file = dos.host_file(name);
    if (!file) return Problem{why_unseen(folder, name)};
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO.
    const int descriptor = ::open(file->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return Problem{"cannot be read (" + std::string(std::strerror(errno)) + ")"};
    Header header{};
    std::size_t got = 0;
    int read_error = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the header is full,
    // the file ends or an error comes; an interrupted read is tried again.
    while (got < header.size()) {
        const ssize_t bytes = ::read(descriptor, header.data() + got, header.size() - got);
        if (bytes < 0 && errno == EINTR) continue;
        // Kept at once, because the close after the loop may change errno.
        if (bytes < 0) read_error = errno;
        if (bytes <= 0) break;
        got += static_cast<std::size_t>(bytes);
    }
    ::close(descriptor);
    // Tested before the length: a failed read also leaves the header short, and would be reported
    // as a file that is too small.
    if (read_error != 0) {
        return Problem{"cannot be read (" + std::string(std::strerror(read_error)) + ")"};
    }
    if (got < header.size()) {
        return Problem{"is not a module (" + std::to_string(got) +
                       " bytes; a module's headers alone take " +
                       std::to_string(MODULE_HEADER_BYTES) + ")"};
    }
    if (const auto kind = other_kind(header)) {
        return Problem{"is not a four-channel module (" + *kind + ")", Outcome::played_as_it_is};
    }
    return std::nullopt;
}

// The folder as the lines name it: absolute, as the user would find it.
std::filesystem::path shown(const std::filesystem::path& folder) {
    std::error_code error;
    // If no absolute path can be made, the folder is shown as it was given. The normalising is
    // done on the text alone: "/a/b/../songs" becomes "/a/songs".
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) absolute = folder;
    return absolute.lexically_normal();
}

}  // namespace

std::filesystem::path built_in_songs_folder() {
    std::filesystem::path build_songs = FROSTWICK_SONGS_BUILD_DIR;
    std::error_code error;
    // On Linux this link leads to the running program, whatever the current directory or the PATH
    // it was started through.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return build_songs;
    const std::filesystem::path folder = program.parent_path();
    // equivalent compares the directories themselves, not their spelling, so a build folder
    // reached through a link still counts. On an installed system where the build folder is gone
    // it fails and the path beside the program is used.
    if (std::filesystem::equivalent(folder, FROSTWICK_PROGRAM_BUILD_DIR, error) &&
        std::filesystem::is_directory(build_songs, error)) {
        return build_songs;
    }
    return (folder / FROSTWICK_SONGS_FROM_PROGRAM).lexically_normal();
}

std::optional<machine::Tick> bound_without_esc(bool headless, const std::vector<ScriptedKey>& keys,
                                               std::optional<machine::Tick> time_bound) {
    const uint16_t esc = key_code_for_name("esc");
    const bool esc_scripted = std::any_of(
        keys.begin(), keys.end(), [esc](const ScriptedKey& key) { return key.code == esc; });
    // The result is also empty when the run has no time bound, so a caller cannot tell that case
    // from the others.
    if (!headless || esc_scripted) return std::nullopt;
    return time_bound;
}

std::vector<std::string> song_problems(const machine::Dos& dos, const SongCheck& check) {
    const std::filesystem::path folder = shown(check.folder);
    std::string plays_in_silence = "plays in silence until Esc";
    if (check.bound_without_esc) {
        plays_in_silence +=
            "; with no Esc among the keys this headless run ends at its time bound of " +
            format_virtual_seconds(*check.bound_without_esc);
    }
    // A folder the program cannot list holds no song for it: said once, as what it is.
    if (DIR* listing = ::opendir(check.folder.c_str()); listing != nullptr) {
        ::closedir(listing);
    } else {
        // errno still belongs to opendir here; a call put before this could overwrite it.
        const std::string why = errno == ENOENT
                                    ? " does not exist"
                                    : " cannot be read (" + std::string(std::strerror(errno)) + ")";
        return {"the songs folder " + folder.string() + why + ": every scene " + plays_in_silence};
    }
    std::vector<std::string> lines;
    for (const Song& song : SONGS) {
        const auto problem = problem_with(dos, check.folder, song.name);
        if (!problem) continue;
        // A missing first song in /x/songs gives "scene one's song", its file name, "is missing
        // (looked for in /x/songs): the scene plays in silence until Esc", with the time bound
        // added when there is one.
        std::string line = std::string(song.scene) + "'s song " + song.name + " " + problem->what;
        line += " (looked for in " + folder.string() + "): ";
        line += problem->outcome == Outcome::silent
                    ? "the scene " + plays_in_silence
                    : "the scene runs, and plays the file as one; what is heard is not its music";
        lines.push_back(std::move(line));
    }
    return lines;
}

void report_song_problems(const machine::Dos& dos, const SongCheck& check, std::ostream& errors) {
    for (const std::string& line : song_problems(dos, check)) {
        errors << "frostwick: " << line << "\n";
    }
}

}  // namespace host
