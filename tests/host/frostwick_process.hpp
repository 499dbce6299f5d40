// Running the built frostwick program from a test, and reading back what it wrote.
#pragma once

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/shared/picture/picture_renderer.hpp"
#include "tests/support/child_process.hpp"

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

// How a run ended: its exit code, and what it wrote on stdout (`out`) and stderr (`errors`).
using Outcome = test_support::ProgramRun;

// Runs `program` with `arguments` in `folder`, without a shell, its output kept, with the
// environment variables named in `unset` removed.
inline Outcome run_program(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const std::filesystem::path& folder,
                           const std::vector<std::string>& unset = {}) {
    return test_support::run_program(program, arguments, folder, unset);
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
