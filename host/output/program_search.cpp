/*
 * Turns a program name into the path of a file that can be run, testing candidates against the
 * file system until one passes.
 */
#include "host/output/program_search.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace frostwick_output {
namespace {

// stat follows symbolic links, so a link to a program counts. A folder can pass the X_OK test too,
// where it means searchable, hence the S_ISREG check.
bool executable_file(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        if (executable_file(name)) return std::filesystem::path(name);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    const std::string folders = path;
    std::size_t start = 0;
    while (start <= folders.size()) {
        // With "/a:/b" start goes 0, 3, 6 and the loop ends past size 5; min turns npos into the
        // end for the last folder.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        // An empty entry would be the current folder; a program is never taken from there.
        if (end > start) {
            const std::filesystem::path candidate =
                std::filesystem::path(folders.substr(start, end - start)) / name;
            if (executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace frostwick_output
