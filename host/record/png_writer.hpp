// PNG files of rendered pictures, through libpng.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/shared/picture/picture_renderer.hpp"

namespace host {

// Writes `image` as an 8-bit RGB PNG (alpha dropped: every picture is opaque). Returns an empty
// string on success, else what went wrong, for a one-line message.
std::string write_png(const std::filesystem::path& file, const RgbaImage& image);
// The same PNG's bytes, in memory; empty on success, else what went wrong.
std::string encode_png(const RgbaImage& image, std::vector<uint8_t>& bytes);

}  // namespace host
