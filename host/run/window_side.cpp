/*
 * Brings up the window in open, then wires sound, pacing and pictures in start. A successful open
 * must come first, since start uses the window and its input unchecked. Whether a sound device
 * opens decides the rest: what paces the window, what sound the input is given, and whether
 * pictures pass through the delay or go straight to the window.
 */
#include "host/run/window_side.hpp"

#include <chrono>
#include <iostream>

#include "host/window/display_loss.hpp"

namespace host {
namespace {

// How far ahead of what is heard the machine runs in a window: the device's own buffer (43 ms)
// and a margin against gaps. Pictures wait this long for their sound.
constexpr std::chrono::milliseconds SOUND_LEAD{62};

}  // namespace

std::unique_ptr<WindowSide> WindowSide::open(const HostOptions& options, void (*on_lost)(),
                                             std::string& problem) {
    // The constructor is private, so make_unique could not reach it.
    std::unique_ptr<WindowSide> side(new WindowSide);
    // A width and height of 0 mean that the options name no size.
    const WindowStart start{options.window_size ? static_cast<int>(options.window_size->width) : 0,
                            options.window_size ? static_cast<int>(options.window_size->height) : 0,
                            options.full_screen, options.scaling, options.look};
    side->window_ = SdlWindow::open(problem, start);
    if (!side->window_) return nullptr;
    side->input_ = std::make_unique<WindowInput>(*side->window_, &std::cerr);
    // Set only once the window exists, so a failed open leaves no handler behind.
    on_display_lost(on_lost);
    return side;
}

void WindowSide::start(SinkGroup& sinks, Recorder& recorder) {
    std::string problem;
    device_ = open_sound_device(problem);
    Pacing* pacing = &wall_clock_;
    if (device_) {
        sound_ = std::make_unique<AudioOutput>(*device_);
        pacing = sound_.get();
        // Added before the picture delay, so the group hands each call to the sound first.
        sinks.add(*sound_);
    } else {
        std::cerr << "frostwick: no sound device (" << problem << "); running silent\n";
    }
    input_->set_sound(sound_.get());
    window_->set_pacing(*pacing);
    if (sound_) {
        picture_delay_ = std::make_unique<PictureDelay>(*window_, *sound_, SOUND_LEAD);
        sinks.add(*picture_delay_);
    } else {
        sinks.add(*window_);
    }
    // The recorder keeps a pointer to this object, which must therefore outlive any frame it asks
    // for.
    recorder.set_window_frame_source(
        [this](RgbaImage& image) { return window_->read_frame(image); });
}

}  // namespace host
