// The headless recorder: screenshots, raw screen dumps and window screenshots at moments of
// virtual time.
//
// A screenshot is the picture as shown at its moment T: the last picture presented at or before
// T. Presenting stays cheap: the recorder copies a picture's bytes only when a screenshot is due
// within the next two frames, and renders only when it writes. A dump is the screen memory as it
// stands at T. A window screenshot is the window's own frame, drawn as it is shown at T.
#pragma once

#include <functional>
#include <iosfwd>
#include <vector>

#include "host/options.hpp"
#include "host/picture_renderer.hpp"
#include "machine/host_sink.hpp"

namespace machine {
class Machine;
}

namespace host {

// Fills an image with the window's frame as it is shown now; false when it cannot.
using WindowFrameSource = std::function<bool(RgbaImage&)>;

class Recorder final : public machine::HostSink {
  public:
    Recorder(const HostOptions& options, std::ostream& errors);

    // The source of window screenshots, when there is a window.
    void set_window_frame_source(WindowFrameSource source) { window_frame_ = std::move(source); }
    // Arms every moment on `machine`, whose pictures reach this recorder's `present`. A write
    // that fails reports one line and ends the run with exit code 1.
    void attach(machine::Machine& machine);
    void present(const machine::Picture& picture) override;
    // After the run: writes what fell due at its very end, and reports each file whose moment
    // the run never reached. False when anything was not written.
    bool finish();
    bool failed() const { return failed_; }

  private:
    enum class Kind : uint8_t { screenshot, screen_dump, window_screenshot };
    struct Request {
        Kind kind;
        TimedFile target;
        bool done = false;
    };
    // A picture with its own copy of the screen bytes.
    struct PictureCopy {
        machine::Picture picture;
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> cells;
        bool valid = false;
    };

    static const char* kind_name(Kind kind);
    void write(Request& request);
    bool write_screenshot(const TimedFile& target);
    bool write_screen_dump(const TimedFile& target);
    bool write_window_screenshot(const TimedFile& target);
    void keep(const machine::Picture& picture);

    std::ostream& errors_;
    machine::Machine* machine_ = nullptr;
    WindowFrameSource window_frame_;
    std::vector<Request> requests_;
    // The screenshot moments in order, and the next one not yet written.
    std::vector<machine::Tick> screenshot_moments_;
    size_t next_screenshot_ = 0;
    PictureCopy kept_;
    machine::Tick last_presented_tick_ = 0;
    bool presented_ = false;
    RgbaImage image_;
    bool failed_ = false;
};

}  // namespace host
