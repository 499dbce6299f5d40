#include "tools/frostwick-mod/live_play.hpp"

#include <SDL.h>
#include <dlfcn.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "host/output/ending_signals.hpp"
#include "tools/frostwick-mod/device_sound.hpp"
#include "tools/frostwick-mod/mix_resampler.hpp"
#include "tools/frostwick-mod/module_session.hpp"
#include "tools/frostwick-mod/play_display.hpp"

namespace frostwick_mod {
namespace {

constexpr uint32_t FRAME_BYTES = 4;  // signed 16-bit stereo
constexpr uint32_t RATE_HZ = MixResampler::OUTPUT_RATE_HZ;
// How far ahead of the device the queue is kept: short enough for keys to act at once.
constexpr uint32_t QUEUE_AHEAD_FRAMES = RATE_HZ / 5;
constexpr auto POLL_STEP = std::chrono::milliseconds(10);
// The status line is drawn at most ten times a second.
constexpr auto REDRAW_STEP = std::chrono::milliseconds(100);

volatile std::sig_atomic_t ending_signal = 0;

// SDL's audio calls, taken from the library when play starts: the other commands never load
// SDL and the many libraries it brings, which would cost each render more than its mixing.
struct SdlAudio {
    void* library = nullptr;
    decltype(&SDL_Init) init = nullptr;
    decltype(&SDL_Quit) quit = nullptr;
    decltype(&SDL_GetError) get_error = nullptr;
    decltype(&SDL_OpenAudioDevice) open_device = nullptr;
    decltype(&SDL_CloseAudioDevice) close_device = nullptr;
    decltype(&SDL_PauseAudioDevice) pause_device = nullptr;
    decltype(&SDL_QueueAudio) queue = nullptr;
    decltype(&SDL_GetQueuedAudioSize) queued_size = nullptr;
    decltype(&SDL_ClearQueuedAudio) clear_queue = nullptr;

    // Loads the library; what is wrong, if it cannot.
    std::optional<std::string> load() {
        library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return std::string("SDL 2 cannot be loaded: ") + dlerror();
        bool found = true;
        const auto take = [&](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            found = found && function != nullptr;
        };
        take(init, "SDL_Init");
        take(quit, "SDL_Quit");
        take(get_error, "SDL_GetError");
        take(open_device, "SDL_OpenAudioDevice");
        take(close_device, "SDL_CloseAudioDevice");
        take(pause_device, "SDL_PauseAudioDevice");
        take(queue, "SDL_QueueAudio");
        take(queued_size, "SDL_GetQueuedAudioSize");
        take(clear_queue, "SDL_ClearQueuedAudio");
        if (!found) return std::string("SDL 2 lacks its audio calls");
        return std::nullopt;
    }
};

SdlAudio sdl;

extern "C" void on_signal(int number) {
    ending_signal = number;
}

// Raw keys from a terminal on standard input, put back as they were on every way out.
class TerminalKeys {
  public:
    TerminalKeys() {
        if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~TerminalKeys() {
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    // The keys pressed since the last call, the arrows read from their escape sequences.
    std::vector<Key> keys() {
        std::vector<Key> pressed;
        if (!active_) return pressed;
        char bytes[64];
        for (;;) {
            pollfd ready{STDIN_FILENO, POLLIN, 0};
            if (poll(&ready, 1, 0) <= 0) break;
            const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
            if (count <= 0) break;
            pending_.append(bytes, static_cast<std::size_t>(count));
        }
        std::size_t used = 0;
        while (used < pending_.size()) {
            const std::size_t taken = read_key(pending_, used, pressed);
            if (taken == 0) break;  // the rest of an escape sequence is still to come
            used += taken;
        }
        pending_.erase(0, used);
        // A lone escape that nothing followed is let go, so it cannot hold the keys after it.
        if (pending_ == "\x1b" && ++lone_escapes_ > 2) pending_.clear();
        if (pending_.empty()) lone_escapes_ = 0;
        return pressed;
    }

  private:
    termios saved_{};
    bool active_ = false;
    std::string pending_;
    int lone_escapes_ = 0;
};

// A deterministic order for a shuffle: the same files are shuffled the same way on every run.
void shuffle(std::vector<std::string>& files, std::size_t from, uint64_t& seed) {
    for (std::size_t i = files.size(); i > from + 1; --i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const std::size_t j = from + static_cast<std::size_t>((seed >> 33) % (i - from));
        std::swap(files[i - 1], files[j]);
    }
}

enum class After : uint8_t { next, previous, quit };

class Player {
  public:
    Player(SDL_AudioDeviceID device, TerminalKeys& keys, bool terminal, const Options& options)
        : device_(device),
          keys_(keys),
          terminal_(terminal),
          options_(options),
          loop_(options.loop_forever) {}

    After play(const std::vector<std::string>& files, std::size_t index, bool& failed) {
        const std::string& file = files[index];
        // Measured first, on a session of its own: one virtual PC at a time is bound.
        PassSurvey pass;
        {
            ModuleSession measured(file);
            // Past the bound by more than any device's clock runs fast, so that the total can
            // be told through a device that gets through more of the mix in the bound.
            if (!measured.load()) pass = measured.survey(options_.seconds * 1.05);
        }
        if (ending_signal != 0) return After::quit;
        const bool through = options_.through != Through::mixer;
        const auto queue_frames = [this](const int16_t* frames, std::size_t count) {
            scaled_.resize(2 * count);
            for (std::size_t i = 0; i < 2 * count; ++i) {
                scaled_[i] = static_cast<int16_t>(frames[i] * status_.volume_percent / 100);
            }
            sdl.queue(device_, scaled_.data(), static_cast<Uint32>(count * FRAME_BYTES));
            queued_frames_ += count;
        };
        DeviceSound device_sound(queue_frames);
        ModuleSession session(file, options_.through, through ? &device_sound : nullptr);
        if (const auto problem = session.load()) {
            print_line("frostwick-mod: " + file + ": " + problem.value());
            failed = true;
            return After::next;
        }
        if (options_.start_order >= session.song_length()) {
            print_line(file + ": --start " + std::to_string(options_.start_order) +
                       ": the song has " + std::to_string(session.song_length()) +
                       " order positions; it plays from 0");
        }
        if (!through) session.start_song(options_.start_order);
        const uint16_t rate = MixResampler::INPUT_RATE_HZ;
        order_frames_ = pass.order_frames;
        mix_rate_ = rate;
        pass_frames_ = pass.frames;
        status_ = {};
        status_.file_number = index + 1;
        status_.file_count = files.size();
        played_rate_hz_ = rate;
        status_.total_seconds = total_seconds();
        print_line(header_line(status_.file_number, status_.file_count, session.title(), file));
        if (!pass.skipped.empty()) print_line(skips_line(pass.skipped));

        song_frames_ = 0;
        if (options_.start_order != 0 && options_.start_order < 128 &&
            order_frames_[options_.start_order] != UINT64_MAX) {
            song_frames_ = order_frames_[options_.start_order];
        }
        jumped_at_frames_ = song_frames_;
        jumped_at_virtual_ = 0;
        virtual_frames_ = 0;
        queued_frames_ = 0;
        playing_seconds_ = 0;
        MixResampler sound(queue_frames);
        sdl.pause_device(device_, 0);
        action_ = Action::none;
        session_ = &session;
        limits_ = limits();
        const auto shown = [this, through, &session](const RenderProgress& progress) {
            status_.position = progress.song_position;
            status_.song_length = progress.song_length;
            status_.row = progress.row;
            if (!through) return;
            // Through a device its clock says how fast the song goes: the frames of the mix
            // played since the last jump are the virtual time since then at that rate.
            played_rate_hz_ = session.played_frames_per_second();
            status_.total_seconds = total_seconds();
            virtual_frames_ = progress.frames;
            song_frames_ =
                jumped_at_frames_ +
                static_cast<uint64_t>(static_cast<double>(virtual_frames_ - jumped_at_virtual_) *
                                      played_rate_hz_ / mix_rate_);
        };
        if (through) {
            session.play_through(
                limits_, options_.start_order, [&] { return wait_for_room(QUEUE_AHEAD_FRAMES); },
                shown, device_sound.started_at);
        } else {
            session.render(
                limits_,
                [&](const uint8_t* bytes, std::size_t count) {
                    song_frames_ += count / 2;
                    sound.add(bytes, count);
                    return wait_for_room(QUEUE_AHEAD_FRAMES);
                },
                shown);
        }
        session_ = nullptr;
        if (action_ == Action::none) {
            if (!through) sound.finish();
            wait_for_room(0);
        }
        sdl.clear_queue(device_);
        clear_status();
        if (action_ == Action::quit || ending_signal != 0) return After::quit;
        return action_ == Action::previous ? After::previous : After::next;
    }

    void clear_status() {
        if (terminal_ && shown_) std::fprintf(stderr, "\r%*s\r", STATUS_COLUMNS, "");
        shown_ = false;
    }
    bool shuffle_asked() {
        const bool asked = shuffle_asked_;
        shuffle_asked_ = false;
        return asked;
    }

  private:
    enum class Action : uint8_t { none, next, previous, quit };

    RenderLimits limits() const {
        if (loop_) {
            // For ever, unless a bound was asked for.
            return {.passes = UINT32_MAX,
                    .max_frames = options_.seconds_given
                                      ? frames_for_seconds(options_.seconds, mix_rate_)
                                      : UINT64_MAX};
        }
        return {.passes = options_.loops,
                .max_frames = frames_for_seconds(options_.seconds, mix_rate_)};
    }

    // The length of what is to play: the passes asked for at the rate the song is played at,
    // cut at the bound.
    double total_seconds() const {
        const double passes = static_cast<double>(pass_frames_) / played_rate_hz_ * options_.loops;
        if (loop_ && !options_.seconds_given) return passes;
        return std::min(passes, options_.seconds);
    }

    // A line of its own above the status line.
    void print_line(const std::string& line) {
        clear_status();
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }

    void act(Key key) {
        switch (key) {
            case Key::pause:
                paused_ = !paused_;
                sdl.pause_device(device_, paused_ ? 1 : 0);
                break;
            case Key::order_back:
            case Key::order_on:
                if (session_ != nullptr) {
                    session_->seek(key == Key::order_back ? -1 : -2);
                    // What is queued is let go, so the jump is heard at once.
                    sdl.clear_queue(device_);
                    queued_frames_ = 0;
                    playing_seconds_ = 0;
                    const uint8_t target = session_->position();
                    if (order_frames_[target & 0x7F] != UINT64_MAX) {
                        song_frames_ = order_frames_[target & 0x7F];
                        jumped_at_frames_ = song_frames_;
                        jumped_at_virtual_ = virtual_frames_;
                    }
                    status_.position = target;
                }
                break;
            case Key::previous:
                action_ = Action::previous;
                break;
            case Key::next:
                action_ = Action::next;
                break;
            case Key::louder:
                status_.volume_percent = std::min(100, status_.volume_percent + 10);
                break;
            case Key::softer:
                status_.volume_percent = std::max(0, status_.volume_percent - 10);
                break;
            case Key::loop:
                loop_ = !loop_;
                limits_ = limits();
                break;
            case Key::shuffle:
                shuffle_asked_ = true;
                print_line("the files after this one are shuffled");
                break;
            case Key::help:
                for (const std::string& line : key_help_lines()) print_line(line);
                break;
            case Key::quit:
                action_ = Action::quit;
                break;
        }
    }

    // Waits, reading keys and showing the status, until at most `frames` frames given to the
    // device are still to be played. False when the file is to stop. What is still to play
    // is the lesser of what the device has not taken and what the clock (paused time left
    // out) has not reached: a silent driver that never takes its queue still plays in real
    // time, and a real device's own clock leads whenever it is ahead.
    bool wait_for_room(uint32_t frames) {
        auto last = std::chrono::steady_clock::now();
        for (;;) {
            if (ending_signal != 0) {
                action_ = Action::quit;
                return false;
            }
            for (const Key key : keys_.keys()) {
                act(key);
                if (action_ != Action::none) {
                    paused_ = false;
                    sdl.pause_device(device_, 0);
                    return false;
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (!paused_) playing_seconds_ += std::chrono::duration<double>(now - last).count();
            last = now;
            show_status(now);
            if (!paused_ && still_to_play() <= frames) return true;
            std::this_thread::sleep_for(POLL_STEP);
        }
    }

    uint64_t still_to_play() const {
        const auto by_clock = static_cast<uint64_t>(playing_seconds_ * RATE_HZ);
        const uint64_t clock_left = queued_frames_ > by_clock ? queued_frames_ - by_clock : 0;
        return std::min<uint64_t>(queued(), clock_left);
    }

    uint32_t queued() const { return sdl.queued_size(device_) / FRAME_BYTES; }

    void show_status(std::chrono::steady_clock::time_point now) {
        if (!terminal_ || (shown_ && now - drawn_at_ < REDRAW_STEP)) return;
        const double behind = static_cast<double>(still_to_play()) / RATE_HZ;
        status_.elapsed_seconds =
            std::max(0.0, static_cast<double>(song_frames_) / played_rate_hz_ - behind);
        status_.paused = paused_;
        status_.looping = loop_;
        std::fprintf(stderr, "\r%-*s", STATUS_COLUMNS - 1, status_line(status_).c_str());
        std::fflush(stderr);
        shown_ = true;
        drawn_at_ = now;
    }

    SDL_AudioDeviceID device_;
    TerminalKeys& keys_;
    bool terminal_;
    const Options& options_;
    bool loop_;
    bool shown_ = false;
    bool paused_ = false;
    bool shuffle_asked_ = false;
    Action action_ = Action::none;
    ModuleSession* session_ = nullptr;
    RenderLimits limits_;
    PlayStatus status_;
    std::array<uint64_t, 128> order_frames_{};
    uint16_t mix_rate_ = MixResampler::INPUT_RATE_HZ;
    uint64_t pass_frames_ = 0;                             // of the mix, one pass
    double played_rate_hz_ = MixResampler::INPUT_RATE_HZ;  // the mix's frames a second played
    uint64_t song_frames_ = 0;  // of the mix, from the song's start to what is played now
    // Through a device: the song's frame and the virtual time (as mix frames) at the last jump,
    // and the virtual time now.
    uint64_t jumped_at_frames_ = 0;
    uint64_t jumped_at_virtual_ = 0;
    uint64_t virtual_frames_ = 0;
    uint64_t queued_frames_ = 0;
    double playing_seconds_ = 0;  // wall-clock time played of this file, pauses left out
    std::vector<int16_t> scaled_;
    std::chrono::steady_clock::time_point drawn_at_{};
};

}  // namespace

int play_files(const Options& options) {
    // Ended by a signal (the terminal closing among them), play leaves by its usual way out:
    // the terminal's modes put back, the sound device closed.
    frostwick_output::catch_ending_signals(on_signal);
    if (const auto problem = sdl.load()) {
        std::cerr << "frostwick-mod: no sound device: " << *problem << '\n';
        return 1;
    }
    if (sdl.init(SDL_INIT_AUDIO) != 0) {
        std::cerr << "frostwick-mod: no sound device: " << sdl.get_error() << '\n';
        return 1;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(RATE_HZ);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = sdl.open_device(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        std::cerr << "frostwick-mod: no sound device: " << sdl.get_error() << '\n';
        sdl.quit();
        return 1;
    }
    bool failed = false;
    {
        std::vector<std::string> files = options.files;
        uint64_t seed = files.size();
        if (options.shuffle) shuffle(files, 0, seed);
        TerminalKeys keys;
        Player player(device, keys, isatty(STDERR_FILENO) != 0, options);
        std::size_t index = 0;
        while (index < files.size()) {
            const After after = player.play(files, index, failed);
            if (player.shuffle_asked()) shuffle(files, index + 1, seed);
            if (after == After::quit) break;
            if (after == After::previous) {
                index = index == 0 ? 0 : index - 1;
            } else {
                ++index;
            }
        }
        player.clear_status();
    }
    sdl.close_device(device);
    sdl.quit();
    if (ending_signal != 0) return 128 + ending_signal;
    return failed ? 1 : 0;
}

}  // namespace frostwick_mod
