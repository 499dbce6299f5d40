// Real sound out, and virtual time paced by it. This and audio_output.cpp are the only SDL
// audio code.
//
// The machine's 48000 Hz stereo blocks go into the sound device's queue. The pacer then holds
// virtual time to the device: a picture for tick T is shown when the sound of T is heard, that
// is when the device has played every frame before T. So picture and sound keep the relation
// they had on the DOS machine, and virtual time runs at the device's own clock, whatever the
// wall clock says; the two can never drift apart, because the queue they share has a bounded
// depth.
//
// For that the machine has to run ahead of what is heard by the queue's depth, and pictures
// have to wait for their sound: `PictureDelay` holds each picture until the sound of its
// moment has been queued with `lead` to spare, then hands it to the window, whose present
// waits here until the sound of its moment is heard.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/sound/pacing.hpp"
#include "host/sound/running_figures.hpp"
#include "machine/host_sink.hpp"
#include "machine/scheduler.hpp"

namespace host {

// What the pacer needs of a sound device: a queue of frames that it plays at 48000 a second.
class AudioDevice {
  public:
    virtual ~AudioDevice() = default;
    virtual void queue(const int16_t* frames, size_t frame_count) = 0;
    // Frames queued and not yet taken by the device.
    virtual size_t queued_frames() const = 0;
    // Frames the device has taken from the queue but not yet played: its own buffer.
    virtual size_t buffer_frames() const = 0;
    // A paused device plays nothing and keeps its queue for when it goes on.
    virtual void set_paused(bool paused) { (void)paused; }

    // The queue's depth and, from a device that stamps them, when it last took a buffer: read
    // together, so the two belong to each other. Without the stamp the pacer watches for the
    // takes itself, in short steps near each one.
    struct QueueState {
        size_t queued_frames = 0;
        std::optional<std::chrono::steady_clock::time_point> last_take;
    };
    virtual QueueState queue_state() const { return {queued_frames(), std::nullopt}; }
};

// The default sound device through SDL, or nothing (and why, in `problem`) when there is none.
std::unique_ptr<AudioDevice> open_sound_device(std::string& problem);

// What a real-time run measured, for --stats.
struct AudioStats {
    size_t pictures = 0;
    // The sound's position relative to each picture as it was shown, in milliseconds: positive
    // when the sound heard is behind the picture.
    double offset_median_ms = 0;
    double offset_p99_ms = 0;  // of the absolute offsets
    double queue_min_ms = 0;
    double queue_max_ms = 0;
    // Mean queue depth over the first and the last tenth of the run: a depth that keeps
    // growing or shrinking would be virtual time drifting from the device's clock.
    double queue_early_ms = 0;
    double queue_late_ms = 0;
};

// The real world's clock and the thread's sleep; tests give a fake pair.
struct RealTime {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::microseconds)> sleep;
};

class AudioOutput final : public machine::HostSink, public Pacing {
  public:
    // Longest a single wait holds the machine, so a device that stops playing cannot hang it.
    static constexpr std::chrono::milliseconds MAX_WAIT{250};

    // Without `real_time`, the steady clock and the thread's sleep.
    explicit AudioOutput(AudioDevice& device, RealTime real_time = {});

    void audio(const int16_t* frames, size_t frame_count, machine::Tick tick) override;
    // Sleeps until the sound of `tick` is heard (at once if it already is, or if the device has
    // not been given that far).
    void wait_until(machine::Tick tick) override;
    // A retrace with nothing to show waits only when its tick lies more than RUN_AHEAD beyond
    // the sound heard now; it counts in no figure of --stats.
    void keep_up(machine::Tick tick) override;

    // The tick just past the last frame queued.
    machine::Tick queued_until() const { return queued_until_; }
    // The tick of the sound being heard now.
    machine::Tick heard() const;
    AudioStats stats() const;

    // The window's hotkeys: a pause keeps what is queued for afterwards; muted, silence is
    // queued in place of the sound, so that time is paced as before.
    void set_paused(bool paused) { device_.set_paused(paused); }
    void set_muted(bool muted) { muted_ = muted; }
    bool muted() const { return muted_; }

  private:
    // The tick heard now, and the tick the device reaches when the buffer it plays runs out.
    struct Hearing {
        machine::Tick now = 0;
        machine::Tick buffer_end = 0;
    };
    Hearing hearing() const;
    // The sleeps of a wait, until `tick` is heard or cannot be.
    void sleep_until_heard(machine::Tick tick);

    AudioDevice& device_;
    RealTime real_time_;
    machine::Tick queued_until_ = 0;
    uint64_t frames_queued_ = 0;
    // When the device was last seen taking frames from the queue, and how many it had taken.
    mutable uint64_t last_taken_ = 0;
    mutable std::chrono::steady_clock::time_point last_take_time_{};
    // Running figures, so that an hour in the window costs no more memory than a minute: the
    // offsets to a fiftieth of a millisecond over half a second either way.
    BoundedHistogram offsets_ms_{500.0, 0.02};
    double queue_min_ms_ = 0;
    double queue_max_ms_ = 0;
    TenthMeans queue_ms_;
    bool muted_ = false;
    std::vector<int16_t> silence_;
    bool stamped_takes_ = false;
};

// Holds pictures until their sound is queued `lead` ahead, then passes them on in order.
class PictureDelay final : public machine::HostSink {
  public:
    // At most this many pictures wait; beyond it the oldest goes on (no sound is coming).
    static constexpr size_t MAX_HELD = 16;

    PictureDelay(machine::HostSink& target, const AudioOutput& output,
                 std::chrono::milliseconds lead);

    void present(machine::FrameOffer& offer) override;
    // Every block of sound may let pictures go; the output must have queued it already.
    void audio(const int16_t* frames, size_t frame_count, machine::Tick tick) override;

  private:
    void release();

    machine::HostSink& target_;
    const AudioOutput& output_;
    machine::Tick lead_ticks_;
    // The frames waiting, each shared with the machine's pool until it has been shown.
    std::deque<machine::FramePtr> held_;
};

}  // namespace host
