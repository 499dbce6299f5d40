// The run's window side: the window and its events, the sound device (or a silent run when
// there is none) and what paces the run, wired as the window wants them. In the window the
// sound device paces virtual time and pictures wait for their sound; with no device the wall
// clock paces.
#pragma once

#include <memory>
#include <string>

#include "host/record/recorder.hpp"
#include "host/run/options.hpp"
#include "host/run/sink_group.hpp"
#include "host/sound/audio_output.hpp"
#include "host/sound/pacing.hpp"
#include "host/window/sdl_window.hpp"
#include "host/window/window_input.hpp"

namespace host {

class WindowSide {
  public:
    // Opens the window; nothing, and why in `problem`, when there is no display. A display lost
    // later runs `on_lost`, which must end the process.
    static std::unique_ptr<WindowSide> open(const HostOptions& options, void (*on_lost)(),
                                            std::string& problem);

    // Opens the sound device and hands the window, its sound and the recorder's window frames
    // their parts; the window's sinks go last into `sinks`.
    void start(SinkGroup& sinks, Recorder& recorder);

    WindowInput& input() { return *input_; }
    // The sound device's output, or null in a silent run.
    const AudioOutput* sound() const { return sound_.get(); }

  private:
    WindowSide() = default;

    std::unique_ptr<SdlWindow> window_;
    std::unique_ptr<WindowInput> input_;
    WallClockPacing wall_clock_;
    std::unique_ptr<AudioDevice> device_;
    std::unique_ptr<AudioOutput> sound_;
    std::unique_ptr<PictureDelay> picture_delay_;
};

}  // namespace host
