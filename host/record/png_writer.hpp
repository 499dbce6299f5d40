// PNG files of rendered pictures, through libpng.
#pragma once

#include <filesystem>
#include <string>

#include "host/picture_renderer.hpp"

namespace host {

// Writes `image` as an 8-bit RGB PNG (alpha dropped: every picture is opaque). Returns an empty
// string on success, else what went wrong, for a one-line message.
std::string write_png(const std::filesystem::path& file, const RgbaImage& image);

}  // namespace host
