#include "host/record/png_writer.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace host {

std::string write_png(const std::filesystem::path& file, const RgbaImage& image) {
    // Open the file ourselves, so that a failure says why in the system's words.
    std::unique_ptr<FILE, int (*)(FILE*)> stream(std::fopen(file.c_str(), "wb"), &std::fclose);
    if (!stream) return std::strerror(errno);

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
    const int written =
        png_image_write_to_stdio(&description, stream.get(), 0, rgb.data(), 0, nullptr);
    std::string problem;
    if (written == 0) problem = description.message;
    png_image_free(&description);
    if (std::fflush(stream.get()) != 0 && problem.empty()) problem = std::strerror(errno);
    if (std::fclose(stream.release()) != 0 && problem.empty()) problem = std::strerror(errno);
    if (!problem.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    return problem;
}

}  // namespace host
