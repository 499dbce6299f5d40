#include "host/recorder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

#include "host/png_writer.hpp"
#include "host/virtual_seconds.hpp"
#include "machine/machine.hpp"

namespace host {
namespace {

constexpr uint32_t GRAPHICS_MEMORY = 0xA0000;
constexpr uint32_t TEXT_MEMORY = 0xB8000;
constexpr size_t GRAPHICS_BYTES = size_t{GRAPHICS_WIDTH} * GRAPHICS_HEIGHT;
constexpr size_t TEXT_BYTES = size_t{TEXT_COLUMNS} * TEXT_ROWS * 2;

// A picture presented at tick t may be the one shown at T when T lies in [t, t + window). The
// retrace comes once a frame, so two frames leave room for a frame that runs a tick long.
constexpr machine::Tick KEEP_WINDOW_TICKS =
    2 * (machine::Vga::FRAME_PERIOD.numerator / machine::Vga::FRAME_PERIOD.denominator + 1);

std::string write_bytes(const std::filesystem::path& file, const uint8_t* first, size_t count,
                        const uint8_t* second, size_t second_count) {
    std::unique_ptr<FILE, int (*)(FILE*)> stream(std::fopen(file.c_str(), "wb"), &std::fclose);
    if (!stream) return std::strerror(errno);
    if (std::fwrite(first, 1, count, stream.get()) != count ||
        (second_count != 0 && std::fwrite(second, 1, second_count, stream.get()) != second_count) ||
        std::fclose(stream.release()) != 0) {
        return std::strerror(errno);
    }
    return {};
}

}  // namespace

Recorder::Recorder(const HostOptions& options, std::ostream& errors) : errors_(errors) {
    for (const TimedFile& target : options.screenshots) {
        requests_.push_back({Kind::screenshot, target});
        screenshot_moments_.push_back(target.when);
    }
    for (const TimedFile& target : options.screen_dumps) {
        requests_.push_back({Kind::screen_dump, target});
    }
    for (const TimedFile& target : options.window_screenshots) {
        requests_.push_back({Kind::window_screenshot, target});
    }
    // Requests at the same moment are written in the order they were given.
    std::stable_sort(requests_.begin(), requests_.end(),
                     [](const Request& left, const Request& right) {
                         return left.target.when < right.target.when;
                     });
    std::sort(screenshot_moments_.begin(), screenshot_moments_.end());
    if (!screenshot_moments_.empty()) {
        kept_.pixels.resize(GRAPHICS_BYTES);
        kept_.cells.resize(TEXT_BYTES);
    }
}

void Recorder::attach(machine::Machine& machine) {
    machine_ = &machine;
    for (Request& request : requests_) {
        // A dump reads memory at T itself. A screenshot waits one tick past T, so that a
        // picture presented at T exactly has been seen.
        const machine::Tick when =
            request.kind == Kind::screen_dump ? request.target.when : request.target.when + 1;
        machine.at(when, [this, &request] { write(request); });
    }
}

void Recorder::present(const machine::Picture& picture) {
    last_presented_tick_ = picture.tick;
    presented_ = true;
    if (next_screenshot_ == screenshot_moments_.size()) return;
    const machine::Tick due = screenshot_moments_[next_screenshot_];
    if (due >= picture.tick && due - picture.tick < KEEP_WINDOW_TICKS) keep(picture);
}

void Recorder::keep(const machine::Picture& picture) {
    kept_.picture = picture;
    kept_.picture.pixels = kept_.pixels.data();
    kept_.picture.cells = kept_.cells.data();
    if (picture.mode == machine::VideoMode::graphics) {
        std::memcpy(kept_.pixels.data(), picture.pixels, GRAPHICS_BYTES);
    } else {
        std::memcpy(kept_.cells.data(), picture.cells, TEXT_BYTES);
    }
    kept_.valid = true;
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

void Recorder::write(Request& request) {
    if (request.done) return;
    request.done = true;
    bool written = false;
    switch (request.kind) {
        case Kind::screenshot:
            written = write_screenshot(request.target);
            ++next_screenshot_;
            break;
        case Kind::screen_dump:
            written = write_screen_dump(request.target);
            break;
        case Kind::window_screenshot:
            written = write_window_screenshot(request.target);
            break;
    }
    if (!written) {
        failed_ = true;
        machine_->request_exit(1);
    }
}

bool Recorder::write_screenshot(const TimedFile& target) {
    // The kept picture is the one shown at T if nothing was presented after it; otherwise (no
    // picture yet, or one that came later than a frame should) the screen as it stands now.
    if (kept_.valid && presented_ && kept_.picture.tick == last_presented_tick_) {
        render_picture(kept_.picture, image_);
    } else {
        render_picture(machine_->vga().picture(), image_);
    }
    const std::string problem = write_png(target.file, image_);
    if (problem.empty()) return true;
    errors_ << "frostwick: cannot write the screenshot '" << target.file.string()
            << "': " << problem << "\n";
    return false;
}

bool Recorder::write_screen_dump(const TimedFile& target) {
    const uint8_t* memory = machine_->memory().data();
    std::string problem;
    if (machine_->vga().mode() == machine::VideoMode::graphics) {
        std::array<uint8_t, 768> dac{};
        for (unsigned index = 0; index < 256; ++index) {
            const auto entry = machine_->vga().dac_entry(static_cast<uint8_t>(index));
            std::copy(entry.begin(), entry.end(), dac.begin() + index * 3);
        }
        problem = write_bytes(target.file, memory + GRAPHICS_MEMORY, GRAPHICS_BYTES, dac.data(),
                              dac.size());
    } else {
        problem = write_bytes(target.file, memory + TEXT_MEMORY, TEXT_BYTES, nullptr, 0);
    }
    if (problem.empty()) return true;
    errors_ << "frostwick: cannot write the screen dump '" << target.file.string()
            << "': " << problem << "\n";
    return false;
}

bool Recorder::write_window_screenshot(const TimedFile& target) {
    if (!window_frame_ || !window_frame_(image_)) {
        errors_ << "frostwick: cannot read the window's frame for '" << target.file.string()
                << "'\n";
        return false;
    }
    const std::string problem = write_png(target.file, image_);
    if (problem.empty()) return true;
    errors_ << "frostwick: cannot write the window screenshot '" << target.file.string()
            << "': " << problem << "\n";
    return false;
}

bool Recorder::finish() {
    const machine::Tick end = machine_ != nullptr ? machine_->now() : 0;
    for (Request& request : requests_) {
        // After a failure the run has already said what went wrong.
        if (request.done || failed_) continue;
        if (machine_ != nullptr && request.target.when <= end) {
            // The run stopped at this very moment, before the request's turn came.
            write(request);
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
