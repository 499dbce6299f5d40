#include "host/record/png_writer.hpp"

#include <png.h>

#include <cstring>

#include "host/record/whole_file.hpp"

namespace host {

std::string write_png(const std::filesystem::path& file, const RgbaImage& image) {
    // Made in memory first, then written as every output is: a PNG is small.
    std::vector<uint8_t> bytes;
    if (std::string problem = encode_png(image, bytes); !problem.empty()) return problem;
    return write_whole_file(file, {bytes});
}

std::string encode_png(const RgbaImage& image, std::vector<uint8_t>& bytes) {
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    description.width = image.width;
    description.height = image.height;
    description.format = PNG_FORMAT_RGB;
    // The simplified API reads rows in the image's format, so hand it RGB rows.
    std::vector<uint8_t> rgb(size_t{image.width} * image.height * 3);
    for (size_t pixel = 0; pixel < size_t{image.width} * image.height; ++pixel) {
        std::memcpy(&rgb[pixel * 3], &image.bytes[pixel * 4], 3);
    }
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&description, nullptr, &size, 0, rgb.data(), 0, nullptr) == 0) {
        std::string problem = description.message;
        png_image_free(&description);
        return problem;
    }
    bytes.resize(size);
    if (png_image_write_to_memory(&description, bytes.data(), &size, 0, rgb.data(), 0, nullptr) ==
        0) {
        std::string problem = description.message;
        png_image_free(&description);
        return problem;
    }
    png_image_free(&description);
    bytes.resize(size);
    return {};
}

}  // namespace host
