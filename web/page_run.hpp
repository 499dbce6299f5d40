// One run of the demo on the page: the options become the machine's configuration and its
// moments (keys, dumps, the sound's end, the stop); the machine's pictures and sound go to the
// page, and its log gets a line for each dump and for the sound, then "done".
//
// The page itself (canvas, audio, keys, the pacing point) is behind `PageDisplay`, so that the
// run is the same in a browser and in a test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/picture_renderer.hpp"
#include "machine/host_sink.hpp"
#include "machine/machine.hpp"
#include "web/fnv1a.hpp"
#include "web/page_options.hpp"

namespace web {

class PageDisplay {
  public:
    virtual ~PageDisplay() = default;
    // A picture that differs from the last one, to be shown when virtual time `tick` is heard.
    virtual void show(const host::RgbaImage& image, machine::Tick tick) = 0;
    // The pacing point, once a retrace: returns when the page is ready for the moment `tick`.
    virtual void wait_until(machine::Tick tick) = 0;
    // The buffer codes of the keys typed since the last call.
    virtual void take_keys(std::vector<uint16_t>& codes) = 0;
    // The machine's sound, 48000 Hz 16-bit stereo, its first frame at `tick`.
    virtual void play(const int16_t* frames, size_t frame_count, machine::Tick tick) = 0;
    virtual void log(const std::string& line) = 0;
};

// The bytes the native build's --dump-screen writes for the screen as it stands: text mode's
// 80 x 25 cells of character and attribute, or mode 13h's 320 x 200 pixels and then the 256
// DAC entries (6 bits each).
std::vector<uint8_t> screen_dump_bytes(machine::Machine& machine);

// The number of 48000 Hz frames wholly before `tick`: what a sound up to that moment holds.
uint64_t frames_before(machine::Tick tick);

class PageRun final : public machine::HostSink {
  public:
    // `songs` stands for the DOS current directory; `local_time` starts the PC when the options
    // give no clock.
    PageRun(const PageOptions& options, const std::filesystem::path& songs, ClockTime local_time,
            PageDisplay& display);

    // Runs the demo until it exits or reaches the stop; then the log's closing lines. Returns
    // the program's exit code.
    int run();

    void present(const machine::Picture& picture) override;
    void audio(const int16_t* frames, size_t frame_count, machine::Tick tick) override;

  private:
    bool picture_changed(const machine::Picture& picture) const;
    void keep(const machine::Picture& picture);
    void finish_sound();

    PageOptions options_;
    PageDisplay& display_;
    machine::Machine machine_;
    std::vector<uint16_t> keys_;
    host::RgbaImage image_;
    machine::Picture shown_;
    std::vector<uint8_t> shown_bytes_;
    bool have_shown_ = false;
    // The sound's hash, up to the frame its moment ends before.
    Fnv1a64 sound_hash_;
    uint64_t sound_frames_wanted_ = 0;
    uint64_t sound_frames_hashed_ = 0;
    bool sound_logged_ = false;
};

}  // namespace web
