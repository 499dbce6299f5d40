// One run of the demo on the page: the options become the machine's configuration and its
// moments (keys, dumps, the sound's end, the stop); the machine's frames and sound go to the
// page, the page's keys and its pause (or hidden tab) come back through the input seam, and the
// log gets a line for each dump and for the sound, then "done".
//
// The page itself (canvas, audio, keys, the pacing point) is behind `PageDisplay`, so that the
// run is the same in a browser and in a test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/shared/keys/scripted_keys.hpp"
#include "host/shared/time/time_of_day.hpp"
#include "machine/frame.hpp"
#include "machine/host_input.hpp"
#include "machine/host_sink.hpp"
#include "machine/machine.hpp"
#include "web/fnv1a.hpp"
#include "web/page_options.hpp"

namespace web {

class PageDisplay {
  public:
    virtual ~PageDisplay() = default;
    // A frame a monitor would show differently from the last one shown, to be shown when its
    // tick is heard. The page may keep it as long as it likes.
    virtual void show(const machine::FramePtr& frame) = 0;
    // Whether the page takes a frame now; one it does not take is shown only if it is still
    // the newest when the run ends (a fast run shows a frame now and then).
    virtual bool wants_frame() { return true; }
    // The pacing point, once a retrace: returns when the page is ready for the moment `tick`,
    // or at once while the page is held.
    virtual void wait_until(machine::Tick tick) = 0;
    // The buffer codes of the keys typed since the last call, appended to `codes`.
    virtual void take_keys(std::vector<uint16_t>& codes) = 0;
    // Whether virtual time stands still: the visitor paused, or the page is hidden (a tab in
    // the background). While it is, this waits a while for it to be over before it answers,
    // since the machine asks again at once.
    virtual bool held() { return false; }
    // The machine's sound, 48000 Hz 16-bit stereo, its first frame at `tick`.
    virtual void play(const int16_t* frames, size_t frame_count, machine::Tick tick) = 0;
    virtual void log(const std::string& line) = 0;
};

// The number of 48000 Hz frames wholly before `tick`: what a sound up to that moment holds.
uint64_t frames_before(machine::Tick tick);

class PageRun final : public machine::HostSink, public machine::HostInput {
  public:
    // `songs` stands for the DOS current directory; `local_time` starts the PC when the options
    // give no clock.
    PageRun(const PageOptions& options, const std::filesystem::path& songs,
            host::TimeOfDay local_time, PageDisplay& display);

    // Runs the demo until it exits or reaches the stop; then the log's closing lines. Returns
    // the program's exit code.
    int run();
    // The machine's virtual time: after `run`, where the run ended.
    machine::Tick now() const { return machine_.now(); }

    void present(machine::FrameOffer& offer) override;
    void audio(const int16_t* frames, size_t frame_count, machine::Tick tick) override;
    void poll(machine::Tick tick, machine::InputReport& report) override;

  private:
    void show_kept();

    PageOptions options_;
    PageDisplay& display_;
    machine::Machine machine_;
    host::ScriptedKeys keys_;
    machine::FramePtr kept_;  // the newest frame that showed differently
    bool unshown_ = false;    // the kept frame has not been shown
    // The sound's hash, up to the frame its moment ends before.
    Fnv1a64 sound_hash_;
    uint64_t sound_frames_wanted_ = 0;
    uint64_t sound_frames_hashed_ = 0;
    bool sound_logged_ = false;
};

}  // namespace web
