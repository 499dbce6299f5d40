#include "host/window/window_screenshot.hpp"

#include <cstdio>
#include <vector>

#include "host/record/png_writer.hpp"
#include "host/record/whole_file.hpp"

namespace host {

std::optional<std::filesystem::path> NumberedScreenshots::save(const RgbaImage& image,
                                                               std::string& problem) {
    constexpr unsigned LAST_NUMBER = 9999;
    std::vector<uint8_t> bytes;
    if (const std::string reason = encode_png(image, bytes); !reason.empty()) {
        problem = "cannot make the screenshot: " + reason;
        return {};
    }
    for (; next_ <= LAST_NUMBER; ++next_) {
        char name[32];
        std::snprintf(name, sizeof name, "frostwick-%04u.png", next_);
        const std::filesystem::path file = folder_ / name;
        // Written as every output is, but under a name that nothing has, up to the moment the
        // file takes it: no file of that name is ever replaced.
        const std::string reason =
            write_whole_file(file, {bytes}, frostwick_output::OutputFile::Existing::keep);
        if (reason == frostwick_output::OutputFile::NAME_TAKEN) continue;
        if (!reason.empty()) {
            problem = "cannot write the screenshot '" + file.string() + "': " + reason;
            return {};
        }
        ++next_;
        return file;
    }
    problem = "no free screenshot name: frostwick-0001.png to frostwick-9999.png all exist";
    return {};
}

}  // namespace host
