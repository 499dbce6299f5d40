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
    // Whether the page takes a picture now; one it does not take is drawn only if it is still
    // the newest when the run ends (a fast run draws a picture now and then).
    virtual bool wants_picture() { return true; }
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
    // The machine's virtual time: after `run`, where the run ended.
    machine::Tick now() const { return machine_.now(); }

    void present(const machine::Picture& picture) override;
    void audio(const int16_t* frames, size_t frame_count, machine::Tick tick) override;

  private:
    bool picture_changed(const machine::Picture& picture) const;
    void keep(const machine::Picture& picture);
    void show_kept();
    void finish_sound();

    PageOptions options_;
    PageDisplay& display_;
    machine::Machine machine_;
    std::vector<uint16_t> keys_;
    host::RgbaImage image_;
    machine::Picture kept_;
    std::vector<uint8_t> kept_bytes_;
    bool have_kept_ = false;
    bool unshown_ = false;  // the kept picture (the newest) has not been shown
    // The sound's hash, up to the frame its moment ends before.
    Fnv1a64 sound_hash_;
    uint64_t sound_frames_wanted_ = 0;
    uint64_t sound_frames_hashed_ = 0;
    bool sound_logged_ = false;
};

}  // namespace web
