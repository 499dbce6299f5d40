// Running the built frostwick program from a test, and reading back what it wrote.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/picture_renderer.hpp"

extern char** environ;

namespace host_test {

inline std::filesystem::path frostwick_binary() {
    const char* from_environment = std::getenv("FROSTWICK_BINARY_DIR");
    const std::filesystem::path folder =
        from_environment != nullptr ? from_environment : FROSTWICK_BINARY_DIR;
    return folder / "frostwick";
}

// Where a program is found on PATH, if anywhere.
inline std::optional<std::filesystem::path> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

struct Outcome {
    int exit_code = -1;
    std::string errors;  // what the program wrote on stderr
};

// Runs `program` with `arguments` in `folder`, without a shell, its stderr kept, with the
// environment variables named in `unset` removed.
inline Outcome run_program(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const std::filesystem::path& folder,
                           const std::vector<std::string>& unset = {}) {
    const std::filesystem::path errors_file = folder / "stderr.txt";
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry = *variable;
        const bool removed = std::any_of(unset.begin(), unset.end(), [&](const std::string& name) {
            return entry.substr(0, entry.find('=')) == name;
        });
        if (!removed) environment.push_back(*variable);
    }
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The child starts in `folder` (a glibc action, there since 2.29).
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = 0;
    Outcome outcome;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environment.data()) ==
        0) {
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            outcome.exit_code = WEXITSTATUS(status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream errors(errors_file);
    outcome.errors.assign(std::istreambuf_iterator<char>(errors), {});
    return outcome;
}

inline Outcome run_frostwick(const std::vector<std::string>& arguments,
                             const std::filesystem::path& folder,
                             const std::vector<std::string>& unset = {}) {
    return run_program(frostwick_binary(), arguments, folder, unset);
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

// A PNG as RGBA, or nothing when it cannot be read.
inline std::optional<host::RgbaImage> read_png(const std::filesystem::path& file) {
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&description, file.c_str()) == 0) return {};
    description.format = PNG_FORMAT_RGBA;
    host::RgbaImage image;
    image.width = description.width;
    image.height = description.height;
    image.bytes.resize(PNG_IMAGE_SIZE(description));
    if (png_image_finish_read(&description, nullptr, image.bytes.data(), 0, nullptr) == 0) {
        png_image_free(&description);
        return {};
    }
    return image;
}

}  // namespace host_test
