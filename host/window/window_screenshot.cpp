#include "host/window/window_screenshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/record/png_writer.hpp"

namespace host {

std::optional<std::filesystem::path> NumberedScreenshots::save(const RgbaImage& image,
                                                               std::string& problem) {
    constexpr unsigned LAST_NUMBER = 9999;
    for (; next_ <= LAST_NUMBER; ++next_) {
        char name[32];
        std::snprintf(name, sizeof name, "frostwick-%04u.png", next_);
        const std::filesystem::path file = folder_ / name;
        // Created here, only if it did not exist, so that no file of that name is replaced.
        const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno == EEXIST) continue;
        if (descriptor < 0) {
            problem =
                "cannot write the screenshot '" + file.string() + "': " + std::strerror(errno);
            return {};
        }
        ::close(descriptor);
        ++next_;
        const std::string reason = write_png(file, image);
        if (!reason.empty()) {
            problem = "cannot write the screenshot '" + file.string() + "': " + reason;
            std::error_code error;
            std::filesystem::remove(file, error);
            return {};
        }
        return file;
    }
    problem = "no free screenshot name: frostwick-0001.png to frostwick-9999.png all exist";
    return {};
}

}  // namespace host
