#include "host/run/output_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "host/output/output_file.hpp"

namespace host {
namespace {

constexpr const char* ACCEPTED =
    "(a file in an existing folder that can be written, a device, or - for standard output)";

struct Output {
    std::string option;
    std::filesystem::path path;
};

std::vector<Output> outputs_of(const HostOptions& options) {
    std::vector<Output> outputs;
    const std::pair<const char*, const std::vector<TimedFile>*> timed[] = {
        {"--screenshot", &options.screenshots},
        {"--dump-screen", &options.screen_dumps},
        {"--window-screenshot", &options.window_screenshots},
    };
    for (const auto& [name, files] : timed) {
        for (const TimedFile& file : *files) outputs.push_back({name, file.file});
    }
    if (options.wav_file) outputs.push_back({"--wav", *options.wav_file});
    if (options.video_file) outputs.push_back({"--video", *options.video_file});
    if (options.record_keys_file) outputs.push_back({"--record-keys", *options.record_keys_file});
    return outputs;
}

bool same_ignoring_case(const std::string& one, const std::string& two) {
    return one.size() == two.size() &&
           std::equal(one.begin(), one.end(), two.begin(), [](char left, char right) {
               return std::tolower(static_cast<unsigned char>(left)) ==
                      std::tolower(static_cast<unsigned char>(right));
           });
}

// Whether writing `target` would write over one of the regular files of `folder` (a song the
// demo may open): the same file by device and inode (so another name or a hard link counts
// too), or, in that folder itself, a name DOS would take for the same, its case aside.
bool is_input(const std::filesystem::path& target, const struct stat* existing,
              const std::filesystem::path& folder) {
    const std::filesystem::path parent = target.parent_path().empty() ? "." : target.parent_path();
    struct stat parent_status {};
    struct stat folder_status {};
    const bool in_folder = ::stat(parent.c_str(), &parent_status) == 0 &&
                           ::stat(folder.c_str(), &folder_status) == 0 &&
                           parent_status.st_dev == folder_status.st_dev &&
                           parent_status.st_ino == folder_status.st_ino;
    if (existing == nullptr && !in_folder) return false;
    const std::string name = target.filename().string();
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        struct stat status {};
        if (::stat(entry->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        if (existing != nullptr && status.st_dev == existing->st_dev &&
            status.st_ino == existing->st_ino) {
            return true;
        }
        if (in_folder && same_ignoring_case(entry->path().filename().string(), name)) return true;
    }
    return false;
}

std::string check(const Output& output, const std::filesystem::path& songs) {
    const std::string named = output.option + ": '" + output.path.string() + "' ";
    if (output.path == "-") return {};
    int link_error = 0;
    const std::filesystem::path target = frostwick_output::follow_links(output.path, link_error);
    if (target.empty()) return named + "is a link that leads nowhere (a loop of links)";
    struct stat status {};
    const bool exists = ::stat(target.c_str(), &status) == 0;
    if (exists) {
        if (S_ISDIR(status.st_mode)) return named + "is a folder " + ACCEPTED;
        if (S_ISREG(status.st_mode) && is_input(target, &status, songs)) {
            return named + "is one of the demo's files in --dir '" + songs.string() +
                   "'; an input is never written over";
        }
        // As the shell's ">" would: a file the user may not write is not replaced either.
        if (S_ISREG(status.st_mode) &&
            ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            return named + "cannot be written: " + std::strerror(errno);
        }
        if (!S_ISREG(status.st_mode)) {
            // A device or FIFO is written in place: it only has to take writes.
            if (::access(target.c_str(), W_OK) != 0) {
                return named + "cannot be written: " + std::strerror(errno);
            }
            return {};
        }
    } else if (errno != ENOENT) {
        return named + "cannot be written: " + std::strerror(errno);
    }
    if (target.filename().empty() || target.filename() == "." || target.filename() == "..") {
        return named + "names a folder " + ACCEPTED;
    }
    if (!exists && is_input(target, nullptr, songs)) {
        return named + "is one of the demo's files in --dir '" + songs.string() +
               "' (DOS names ignore case); an input is never written over";
    }
    // A new file, or one replaced by a new file: made in its folder.
    const std::filesystem::path folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    struct stat folder_status {};
    if (::stat(folder.c_str(), &folder_status) != 0 || !S_ISDIR(folder_status.st_mode)) {
        return named + "is in a folder that does not exist " + ACCEPTED;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return named + "is in a folder that cannot be written (" + std::strerror(errno) + ")";
    }
    return {};
}

// What an output will write to, for telling two outputs on one file apart: the name it comes
// to (links followed, the folder's own links and dots resolved) and, for a file that exists
// already, the file itself.
struct Destination {
    std::filesystem::path name;
    std::optional<std::pair<dev_t, ino_t>> file;
    bool device = false;  // a character device: any number of outputs may write to it
};

Destination destination_of(const std::filesystem::path& path) {
    Destination destination;
    struct stat status {};
    bool exists = false;
    if (path == "-") {
        destination.name = "-";
        exists = ::fstat(STDOUT_FILENO, &status) == 0;
    } else {
        int link_error = 0;
        const std::filesystem::path target = frostwick_output::follow_links(path, link_error);
        std::error_code error;
        destination.name =
            std::filesystem::weakly_canonical(std::filesystem::absolute(target), error);
        if (error) destination.name = target.lexically_normal();
        exists = ::stat(target.c_str(), &status) == 0;
    }
    if (exists) {
        destination.file = std::pair{status.st_dev, status.st_ino};
        destination.device = S_ISCHR(status.st_mode);
    }
    return destination;
}

bool same_destination(const Destination& one, const Destination& two) {
    if (one.device && two.device) return false;
    if (one.name != "-" && one.name == two.name) return true;
    return one.file && two.file && *one.file == *two.file;
}

}  // namespace

std::string check_output_paths(const HostOptions& options) {
    const std::vector<Output> outputs = outputs_of(options);
    const Output* standard_output = nullptr;
    std::vector<Destination> destinations;
    for (const Output& output : outputs) {
        // One of the two would be lost: the later rename replaces the earlier file.
        const Destination destination = destination_of(output.path);
        for (size_t earlier = 0; earlier < destinations.size(); ++earlier) {
            if (output.path == "-" && outputs[earlier].path == "-") break;  // said below
            if (!same_destination(destinations[earlier], destination)) continue;
            return output.option + ": '" + output.path.string() + "' is the same file as " +
                   outputs[earlier].option + " '" + outputs[earlier].path.string() +
                   "'; each output needs a file of its own";
        }
        destinations.push_back(destination);
        if (output.path == "-") {
            // Two files in one stream could not be told apart.
            if (standard_output != nullptr) {
                return output.option + ": standard output (-) is already taken by " +
                       standard_output->option;
            }
            standard_output = &output;
        }
        std::string problem = check(output, options.directory);
        if (!problem.empty()) return problem;
    }
    return {};
}

}  // namespace host
