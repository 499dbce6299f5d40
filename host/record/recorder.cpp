#include "host/record/recorder.hpp"

#include <algorithm>
#include <ostream>

#include "host/record/png_writer.hpp"
#include "host/record/whole_file.hpp"
#include "host/shared/picture/screen_dump.hpp"
#include "host/shared/picture/window_scaler.hpp"
#include "host/shared/time/virtual_seconds.hpp"

namespace host {
namespace {

// A picture presented at tick t may be the one shown at T when T lies in [t, t + window). The
// retrace comes once a frame, so two frames leave room for a frame that runs a tick long.
const machine::Tick KEEP_WINDOW_TICKS = 2 * machine::frame_timing().whole_ticks_per_frame();

}  // namespace

PictureSize four_by_three_size(unsigned width, unsigned height) {
    if (width == 0 || height == 0) return {0, 0};
    constexpr unsigned LEAST_WIDTH = 1440;
    const unsigned scaled = (LEAST_WIDTH + width - 1) / width * width;
    return {scaled, scaled * 3 / 4};
}

void scale_to_four_by_three(const RgbaImage& picture, RgbaImage& scaled, Look look) {
    const PictureSize size = four_by_three_size(picture.width, picture.height);
    scaled.width = size.width;
    scaled.height = size.height;
    scaled.bytes.assign(size_t{size.width} * size.height * 4, 0xFF);
    if (size.width == 0) return;
    // The window's own scaling: its pixels are four 8-bit channels in any order.
    std::vector<uint32_t> dots(size_t{picture.width} * picture.height);
    std::memcpy(dots.data(), picture.bytes.data(), dots.size() * 4);
    std::vector<uint32_t> box(size_t{size.width} * size.height);
    WindowScaler scaler;
    scaler.draw(dots.data(), picture.width, picture.height,
                {box.data(), size_t{size.width} * 4, size.width, size.height}, true);
    if (look == Look::crt) {
        // RGBA bytes in memory: red first.
        CrtLook().apply(box.data(), size_t{size.width} * 4, size.width, size.height, 0, 0,
                        size.width, size.height, {0, 8, 16});
    }
    std::memcpy(scaled.bytes.data(), box.data(), scaled.bytes.size());
}

Recorder::Recorder(const HostOptions& options, std::ostream& errors)
    : errors_(errors), screenshot_aspect_(options.screenshot_aspect), look_(options.look) {
    for (const TimedFile& target : options.screenshots) {
        requests_.push_back({Kind::screenshot, target, false, {}});
        screenshot_moments_.push_back(target.when);
    }
    for (const TimedFile& target : options.screen_dumps) {
        requests_.push_back({Kind::screen_dump, target, false, {}});
    }
    for (const TimedFile& target : options.window_screenshots) {
        requests_.push_back({Kind::window_screenshot, target, false, {}});
    }
    // Each file's folder is found now: a folder renamed during the run still gets its files.
    for (Request& request : requests_) {
        request.place = std::make_shared<frostwick_output::OutputPlace>();
        request.place->find(request.target.file);
    }
    // Requests at the same moment are written in the order they were given.
    std::stable_sort(requests_.begin(), requests_.end(),
                     [](const Request& left, const Request& right) {
                         return left.target.when < right.target.when;
                     });
    std::sort(screenshot_moments_.begin(), screenshot_moments_.end());
}

std::vector<Recorder::Moment> Recorder::moments() const {
    std::vector<Moment> moments;
    for (size_t index = 0; index < requests_.size(); ++index) {
        const Request& request = requests_[index];
        // A dump reads memory at T itself. A screenshot waits one tick past T, so that a
        // picture presented at T exactly has been seen.
        const machine::Tick when =
            request.kind == Kind::screen_dump ? request.target.when : request.target.when + 1;
        moments.push_back({when, index});
    }
    return moments;
}

bool Recorder::at_moment(size_t request, const machine::FramePtr& now) {
    return request >= requests_.size() || write(requests_[request], *now);
}

void Recorder::present(machine::FrameOffer& offer) {
    last_presented_tick_ = offer.tick();
    presented_ = true;
    if (next_screenshot_ == screenshot_moments_.size()) return;
    const machine::Tick due = screenshot_moments_[next_screenshot_];
    if (due >= offer.tick() && due - offer.tick() < KEEP_WINDOW_TICKS) kept_ = offer.frame();
}

const char* Recorder::kind_name(Kind kind) {
    switch (kind) {
        case Kind::screenshot:
            return "screenshot";
        case Kind::screen_dump:
            return "screen dump";
        case Kind::window_screenshot:
            return "window screenshot";
    }
    return "file";
}

bool Recorder::write(Request& request, const machine::Frame& now) {
    if (request.done) return true;
    request.done = true;
    bool written = false;
    switch (request.kind) {
        case Kind::screenshot:
            written = write_screenshot(request, now);
            ++next_screenshot_;
            break;
        case Kind::screen_dump:
            written = write_screen_dump(request, now);
            break;
        case Kind::window_screenshot:
            written = write_window_screenshot(request);
            break;
    }
    if (!written) failed_ = true;
    return written;
}

bool Recorder::write_file(const Request& request, const char* what,
                          std::initializer_list<std::span<const uint8_t>> parts) {
    const std::filesystem::path& file = request.target.file;
    const std::string problem = request.place && request.place->found()
                                    ? write_whole_file(*request.place, parts)
                                    : write_whole_file(file, parts);
    if (problem.empty()) return true;
    errors_ << "frostwick: cannot write the " << what << " '" << file.string() << "': " << problem
            << "\n";
    return false;
}

bool Recorder::write_png_file(const Request& request, const char* what, const RgbaImage& image) {
    std::vector<uint8_t> bytes;
    if (const std::string problem = encode_png(image, bytes); !problem.empty()) {
        errors_ << "frostwick: cannot write the " << what << " '" << request.target.file.string()
                << "': " << problem << "\n";
        return false;
    }
    return write_file(request, what, {bytes});
}

bool Recorder::write_screenshot(const Request& request, const machine::Frame& now) {
    // The kept frame is the one shown at T if nothing was presented after it; otherwise (no
    // retrace yet, or one that came later than a frame should) the screen as it stands now.
    if (kept_ && presented_ && kept_->tick == last_presented_tick_) {
        render_picture(*kept_, image_);
    } else {
        render_picture(now, image_);
    }
    RgbaImage* written = &image_;
    if (screenshot_aspect_ == ScreenshotAspect::four_by_three) {
        scale_to_four_by_three(image_, scaled_, look_);
        written = &scaled_;
    }
    return write_png_file(request, "screenshot", *written);
}

bool Recorder::write_screen_dump(const Request& request, const machine::Frame& now) {
    const ScreenDump dump = screen_dump(now);
    return write_file(request, "screen dump", {dump.screen, dump.dac});
}

bool Recorder::write_window_screenshot(const Request& request) {
    if (!window_frame_ || !window_frame_(image_)) {
        errors_ << "frostwick: cannot read the window's frame for '" << request.target.file.string()
                << "'\n";
        return false;
    }
    return write_png_file(request, "window screenshot", image_);
}

bool Recorder::finish(machine::Tick end, const machine::FramePtr& now, bool failed_elsewhere) {
    for (Request& request : requests_) {
        // After a failure the run has already said what went wrong.
        if (request.done || failed_ || failed_elsewhere) continue;
        if (request.target.when <= end) {
            // The run stopped at this very moment, before the request's turn came.
            write(request, *now);
            continue;
        }
        errors_ << "frostwick: the run ended at " << format_virtual_seconds(end) << ", before the "
                << kind_name(request.kind) << " at " << format_virtual_seconds(request.target.when)
                << "; '" << request.target.file.string() << "' was not written\n";
        failed_ = true;
    }
    return !failed_;
}

}  // namespace host
