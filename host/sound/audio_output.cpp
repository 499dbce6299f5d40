#include "host/sound/audio_output.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace host {

namespace {

constexpr int RATE_HZ = 48000;
constexpr int CHANNELS = 2;
// The device's buffer: 2048 frames, about 43 ms. SDL's audio thread wakes once a buffer, and
// on a virtual machine each wake-up costs some 50 us of a core: with 1024 frames (21 ms) it
// woke 47 times a second and took a fifth of the window's CPU. The price is latency: the queue
// must cover the buffer too (window_side's SOUND_LEAD), so keys are seen some 21 ms later.
// Shorter risks gaps on a busy system.
constexpr uint16_t DEVICE_BUFFER_FRAMES = 2048;
// Close to the moment, the wait checks the device this often.
constexpr std::chrono::microseconds FINE_STEP{1500};
constexpr machine::Tick RUN_AHEAD_TICKS =
    static_cast<machine::Tick>(Pacing::RUN_AHEAD.count()) * machine::TICKS_PER_SECOND / 1000;

machine::Tick ticks_of_frames(uint64_t frames) {
    return machine::RationalPeriod{machine::TICKS_PER_SECOND, RATE_HZ}.at(0, frames);
}

double ticks_to_ms(double ticks) {
    return ticks * 1000.0 / machine::TICKS_PER_SECOND;
}

// The device plays from a queue of our own, filled by `queue` and emptied by SDL's audio
// thread, which stamps each take: the pacer then knows where the sound is without watching.
class SdlAudioDevice final : public AudioDevice {
  public:
    SdlAudioDevice() = default;
    ~SdlAudioDevice() override {
        if (id_ != 0) SDL_CloseAudioDevice(id_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    void opened(SDL_AudioDeviceID id, size_t buffer_frames) {
        id_ = id;
        buffer_frames_ = buffer_frames;
    }

    static void take(void* device, Uint8* stream, int length) {
        static_cast<SdlAudioDevice*>(device)->take(stream, static_cast<size_t>(length));
    }

    void queue(const int16_t* frames, size_t frame_count) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        // What was played goes from the front once it is the larger part.
        if (read_ > 0 && read_ * 2 >= samples_.size()) {
            samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(read_));
            read_ = 0;
        }
        samples_.insert(samples_.end(), frames, frames + frame_count * CHANNELS);
    }
    size_t queued_frames() const override { return queue_state().queued_frames; }
    size_t buffer_frames() const override { return buffer_frames_; }
    void set_paused(bool paused) override { SDL_PauseAudioDevice(id_, paused ? 1 : 0); }
    QueueState queue_state() const override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return {(samples_.size() - read_) / CHANNELS, last_take_};
    }

  private:
    void take(Uint8* stream, size_t length) {
        const auto now = std::chrono::steady_clock::now();
        const std::lock_guard<std::mutex> lock(mutex_);
        const size_t wanted = length / sizeof(int16_t);
        const size_t count = std::min(wanted, samples_.size() - read_);
        if (count > 0) std::memcpy(stream, samples_.data() + read_, count * sizeof(int16_t));
        // A queue that runs dry plays silence, as SDL's own does.
        std::memset(stream + count * sizeof(int16_t), 0, (wanted - count) * sizeof(int16_t));
        read_ += count;
        if (count > 0) last_take_ = now;
    }

    SDL_AudioDeviceID id_ = 0;
    size_t buffer_frames_ = 0;
    mutable std::mutex mutex_;
    std::vector<int16_t> samples_;
    size_t read_ = 0;
    std::optional<std::chrono::steady_clock::time_point> last_take_;
};

// The sound libraries under SDL (ALSA above all) print their own complaints while SDL looks
// for a device; the one line the user needs is the program's own.
class QuietStandardError {
  public:
    QuietStandardError() : saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        const int nowhere = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && nowhere >= 0) dup2(nowhere, STDERR_FILENO);
        if (nowhere >= 0) close(nowhere);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    int saved_;
};

}  // namespace

std::unique_ptr<AudioDevice> open_sound_device(std::string& problem) {
    const QuietStandardError quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        problem = SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = RATE_HZ;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = CHANNELS;
    wanted.samples = DEVICE_BUFFER_FRAMES;
    SDL_AudioSpec obtained{};
    auto device = std::make_unique<SdlAudioDevice>();
    wanted.callback = &SdlAudioDevice::take;
    wanted.userdata = device.get();
    // No changes allowed: SDL converts to whatever the hardware takes, so the queue is always
    // in our format and at our rate.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (id == 0) {
        problem = SDL_GetError();
        return nullptr;  // the device's end closes the subsystem again
    }
    device->opened(id, obtained.samples);
    SDL_PauseAudioDevice(id, 0);
    return device;
}

// --- the output and its pacer
// ------------------------------------------------------------------------

AudioOutput::AudioOutput(AudioDevice& device, RealTime real_time)
    : device_(device), real_time_(std::move(real_time)) {
    if (!real_time_.now) real_time_.now = [] { return std::chrono::steady_clock::now(); };
    if (!real_time_.sleep) {
        real_time_.sleep = [](std::chrono::microseconds time) {
            std::this_thread::sleep_for(time);
        };
    }
}

void AudioOutput::audio(const int16_t* frames, size_t frame_count, machine::Tick tick) {
    if (frame_count == 0) return;
    if (muted_) {
        silence_.resize(std::max(silence_.size(), frame_count * CHANNELS));
        frames = silence_.data();
    }
    device_.queue(frames, frame_count);
    frames_queued_ += frame_count;
    queued_until_ = std::max(queued_until_, tick + ticks_of_frames(frame_count));
}

machine::Tick AudioOutput::heard() const {
    return hearing().now;
}

AudioOutput::Hearing AudioOutput::hearing() const {
    // The device takes whole buffers from the queue; the buffer it took last starts playing
    // then and plays on at the frame rate, so between takes the position is the time since.
    const AudioDevice::QueueState queue = device_.queue_state();
    const uint64_t taken = frames_queued_ - std::min<uint64_t>(frames_queued_, queue.queued_frames);
    const auto now = real_time_.now();
    if (taken != last_taken_) {
        last_taken_ = taken;
        last_take_time_ = queue.last_take.value_or(now);
    }
    const uint64_t buffer = std::min<uint64_t>(device_.buffer_frames(), taken);
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now - last_take_time_);
    const auto playing = std::min<uint64_t>(
        buffer, static_cast<uint64_t>(std::max<int64_t>(since.count(), 0)) * RATE_HZ / 1000000);
    const uint64_t heard_frames = taken - buffer + playing;
    const auto tick_of = [this](uint64_t frames) {
        const machine::Tick behind = ticks_of_frames(frames_queued_ - frames);
        return queued_until_ > behind ? queued_until_ - behind : 0;
    };
    return {tick_of(heard_frames), tick_of(taken)};
}

void AudioOutput::wait_until(machine::Tick tick) {
    const double queue_ms =
        ticks_to_ms(static_cast<double>(queued_until_ - std::min(queued_until_, heard())));
    queue_min_ms_ = queue_ms_.count() == 0 ? queue_ms : std::min(queue_min_ms_, queue_ms);
    queue_max_ms_ = queue_ms_.count() == 0 ? queue_ms : std::max(queue_max_ms_, queue_ms);
    queue_ms_.add(queue_ms);
    sleep_until_heard(tick);
    offsets_ms_.add(ticks_to_ms(static_cast<double>(tick) - static_cast<double>(heard())));
}

void AudioOutput::keep_up(machine::Tick tick) {
    if (tick > heard() + RUN_AHEAD_TICKS) sleep_until_heard(tick);
}

void AudioOutput::sleep_until_heard(machine::Tick tick) {
    const auto start = real_time_.now();
    // A device that stamps its takes is heard where the time since the last take says, with
    // no need to watch for the next: one sleep reaches the moment.
    stamped_takes_ = device_.queue_state().last_take.has_value();
    for (;;) {
        const Hearing hearing_now = hearing();
        const machine::Tick now = hearing_now.now;
        // Sound that was never queued cannot be heard: do not wait for it.
        if (now >= tick || tick > queued_until_) break;
        const auto waited = real_time_.now() - start;
        if (waited >= MAX_WAIT) break;
        // The position moves a frame at a time: the deficit is rounded up to whole frames,
        // so that a sleep for it ends at the moment, not a frame before.
        const auto time_of = [](machine::Tick ticks) {
            const double frames =
                std::ceil(static_cast<double>(ticks) * RATE_HZ / machine::TICKS_PER_SECOND);
            return std::chrono::microseconds(static_cast<int64_t>(frames * 1e6 / RATE_HZ) + 1);
        };
        const auto deficit = time_of(tick - now);
        auto step = deficit;
        if (tick > hearing_now.buffer_end && !stamped_takes_) {
            // The sound lies beyond the buffer playing now, so the device has to take the next
            // one first, which it does about when this one runs out. Sleep to a short step
            // before that, then check in short steps, so that the take is seen soon after it
            // happens even from a device whose clock runs a little fast. (Within the buffer
            // playing, the sound is heard after exactly the deficit: one sleep.)
            const auto to_take = time_of(hearing_now.buffer_end - now);
            step = to_take > 2 * FINE_STEP ? to_take - FINE_STEP : FINE_STEP;
        }
        step =
            std::min(step, std::min(deficit, std::chrono::duration_cast<std::chrono::microseconds>(
                                                 MAX_WAIT - waited)));
        real_time_.sleep(std::max(step, std::chrono::microseconds{100}));
    }
}

AudioStats AudioOutput::stats() const {
    AudioStats stats;
    stats.pictures = static_cast<size_t>(offsets_ms_.count());
    stats.offset_median_ms = offsets_ms_.percentile(0.5);
    stats.offset_p99_ms = offsets_ms_.absolute_percentile(0.99);
    if (queue_ms_.count() != 0) {
        stats.queue_min_ms = queue_min_ms_;
        stats.queue_max_ms = queue_max_ms_;
        stats.queue_early_ms = queue_ms_.first_tenth();
        stats.queue_late_ms = queue_ms_.last_tenth();
    }
    return stats;
}

// --- pictures in step with their sound
// --------------------------------------------------------------

PictureDelay::PictureDelay(machine::HostSink& target, const AudioOutput& output,
                           std::chrono::milliseconds lead)
    : target_(target),
      output_(output),
      lead_ticks_(static_cast<machine::Tick>(lead.count()) * machine::TICKS_PER_SECOND / 1000) {}

void PictureDelay::present(machine::FrameOffer& offer) {
    held_.push_back(offer.frame());
    release();
}

void PictureDelay::audio(const int16_t*, size_t, machine::Tick) {
    release();
}

void PictureDelay::release() {
    while (!held_.empty() && (held_.front()->tick + lead_ticks_ <= output_.queued_until() ||
                              held_.size() > MAX_HELD)) {
        machine::FrameOffer offer(std::move(held_.front()));
        held_.pop_front();
        target_.present(offer);
    }
}

}  // namespace host
