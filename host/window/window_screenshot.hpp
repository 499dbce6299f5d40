// Ctrl+F5 in the window: what is shown, saved as the next free frostwick-NNNN.png of a folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "host/shared/picture/picture_renderer.hpp"

namespace host {

class NumberedScreenshots {
  public:
    explicit NumberedScreenshots(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Writes `image` under the lowest number whose file does not exist yet (a file is never
    // overwritten, whoever made it) and returns its name; nothing, with the reason in
    // `problem`, when it cannot be written or all 9999 names are taken.
    std::optional<std::filesystem::path> save(const RgbaImage& image, std::string& problem);

  private:
    std::filesystem::path folder_;
    unsigned next_ = 1;  // every lower number is known to be taken
};

}  // namespace host
