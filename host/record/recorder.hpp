// The headless recorder: screenshots, raw screen dumps and window screenshots at moments of
// virtual time.
//
// A screenshot is the picture as shown at its moment T: the frame of the last retrace at or
// before T. Presenting stays cheap: the recorder takes a retrace's frame only when a screenshot
// is due within the next two frames, and renders only when it writes. A dump is the screen
// memory as it stands at T: the frame built at T itself, whose screen bytes and DAC are the
// machine's at that tick. A window screenshot is the window's own frame, drawn as it is shown
// at T.
//
// The recorder never sees the machine: whoever runs it arms the recorder's moments on its clock
// and hands over, at each, the frame as the screen stands then.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <vector>

#include "host/output/output_file.hpp"
#include "host/run/options.hpp"
#include "host/shared/picture/picture_renderer.hpp"
#include "machine/host_sink.hpp"

namespace host {

// The size of a 4:3 screenshot of a picture of `width` x `height`: the least whole multiple of
// its width at least 1440 wide, and three quarters of that high (1600 x 1200 for 320 x 200,
// where every dot becomes exactly 5 x 6; 1440 x 1080 for 720 x 400 text).
PictureSize four_by_three_size(unsigned width, unsigned height);
// `picture` at that size, as the window scales: repeated to whole multiples, the rest smoothed.
void scale_to_four_by_three(const RgbaImage& picture, RgbaImage& scaled, Look look = Look::plain);

// Fills an image with the window's frame as it is shown now; false when it cannot.
using WindowFrameSource = std::function<bool(RgbaImage&)>;

class Recorder final : public machine::HostSink {
  public:
    Recorder(const HostOptions& options, std::ostream& errors);

    // The source of window screenshots, when there is a window.
    void set_window_frame_source(WindowFrameSource source) { window_frame_ = std::move(source); }
    // When the recorder is to be called: its requests' moments, in no particular order.
    struct Moment {
        machine::Tick when;
        size_t request;
    };
    std::vector<Moment> moments() const;
    // At a moment from `moments`, with `now` the frame as the screen stands at that tick:
    // writes the request's file. False when the write failed, which is reported in one line;
    // the run is then to end with exit code 1.
    bool at_moment(size_t request, const machine::FramePtr& now);
    void present(machine::FrameOffer& offer) override;
    // After the run, which ended at `end` with the screen as in `now`: writes what fell due at
    // its very end, and reports each file whose moment the run never reached, unless the run
    // ended on another output's failure (`failed_elsewhere`), whose one line says why. False
    // when anything was not written.
    bool finish(machine::Tick end, const machine::FramePtr& now, bool failed_elsewhere = false);
    bool failed() const { return failed_; }

  private:
    enum class Kind : uint8_t { screenshot, screen_dump, window_screenshot };
    struct Request {
        Kind kind;
        TimedFile target;
        bool done = false;
        // The file's folder as it was at the start, for a folder renamed before the moment.
        std::shared_ptr<frostwick_output::OutputPlace> place;
    };
    static const char* kind_name(Kind kind);
    bool write(Request& request, const machine::Frame& now);
    bool write_screenshot(const Request& request, const machine::Frame& now);
    bool write_screen_dump(const Request& request, const machine::Frame& now);
    bool write_window_screenshot(const Request& request);
    // The request's file made of `parts`, at its place when it was found at the start; else why
    // not, in one line naming the file as `what`.
    bool write_file(const Request& request, const char* what,
                    std::initializer_list<std::span<const uint8_t>> parts);
    bool write_png_file(const Request& request, const char* what, const RgbaImage& image);

    std::ostream& errors_;
    WindowFrameSource window_frame_;
    std::vector<Request> requests_;
    // The screenshot moments in order, and the next one not yet written.
    std::vector<machine::Tick> screenshot_moments_;
    size_t next_screenshot_ = 0;
    machine::FramePtr kept_;
    machine::Tick last_presented_tick_ = 0;
    bool presented_ = false;
    RgbaImage image_;
    ScreenshotAspect screenshot_aspect_;
    Look look_;
    RgbaImage scaled_;
    bool failed_ = false;
};

}  // namespace host
