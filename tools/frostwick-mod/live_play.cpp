#include "tools/frostwick-mod/live_play.hpp"

#include <SDL.h>
#include <dlfcn.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "tools/frostwick-mod/module_session.hpp"
#include "tools/frostwick-mod/resampled_sound.hpp"

namespace frostwick_mod {
namespace {

constexpr uint32_t FRAME_BYTES = 4;  // signed 16-bit stereo
// How far ahead of the device the queue is kept: short enough for keys to act at once.
constexpr uint32_t QUEUE_AHEAD_FRAMES = ResampledSound::OUTPUT_RATE_HZ / 5;
constexpr auto POLL_STEP = std::chrono::milliseconds(10);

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

    // A key pressed since the last call, or 0.
    char key() const {
        if (!active_) return 0;
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) return 0;
        char pressed = 0;
        return read(STDIN_FILENO, &pressed, 1) == 1 ? pressed : 0;
    }

  private:
    termios saved_{};
    bool active_ = false;
};

class SignalsCaught {
  public:
    SignalsCaught() {
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &old_int_);
        sigaction(SIGTERM, &action, &old_term_);
    }
    ~SignalsCaught() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
    }
    SignalsCaught(const SignalsCaught&) = delete;
    SignalsCaught& operator=(const SignalsCaught&) = delete;

  private:
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

std::string clock_text(double seconds) {
    char text[48];
    const auto whole = static_cast<long long>(seconds);
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

// How long a file plays with these limits, from a session of its own.
double play_seconds(const std::string& file, const Options& options) {
    ModuleSession session(file);
    if (session.load()) return 0;
    session.start_song();
    uint64_t frames = 0;
    const uint16_t rate = session.mix_rate();
    session.render({.passes = options.loops,
                    .max_frames = static_cast<uint64_t>(std::ceil(options.seconds * rate))},
                   [&frames](const uint8_t*, std::size_t count) {
                       frames += count / 2;
                       return ending_signal == 0;  // a long count still stops at Ctrl+C
                   });
    return static_cast<double>(frames) / rate;
}

enum class After : uint8_t { next, quit };

class Player {
  public:
    Player(SDL_AudioDeviceID device, const TerminalKeys& keys, bool status)
        : device_(device), keys_(keys), status_(status) {}

    After play(const std::string& file, const Options& options, bool& failed) {
        // Measured first, on a session of its own: one virtual PC at a time is bound.
        total_seconds_ = play_seconds(file, options);
        if (ending_signal != 0) return After::quit;
        ModuleSession session(file);
        if (const auto problem = session.load()) {
            clear_status();
            std::cerr << "frostwick-mod: " << file << ": " << problem.value() << '\n';
            failed = true;
            return After::next;
        }
        file_ = file;
        queued_frames_ = 0;
        playing_seconds_ = 0;
        session.start_song();
        const uint16_t rate = session.mix_rate();
        ResampledSound sound(rate, [this](const int16_t* frames, std::size_t count) {
            sdl.queue(device_, frames, static_cast<Uint32>(count * FRAME_BYTES));
            queued_frames_ += count;
        });
        sdl.pause_device(device_, 0);
        action_ = Action::none;
        session.render(
            {.passes = options.loops,
             .max_frames = static_cast<uint64_t>(std::ceil(options.seconds * rate))},
            [&](const uint8_t* bytes, std::size_t count) {
                sound.add(bytes, count);
                return wait_for_room(QUEUE_AHEAD_FRAMES);
            },
            [this](const RenderProgress& progress) { progress_ = progress; });
        if (action_ == Action::none) {
            sound.finish();
            wait_for_room(0);
        }
        sdl.clear_queue(device_);
        return action_ == Action::quit || ending_signal != 0 ? After::quit : After::next;
    }

    void clear_status() {
        if (status_ && shown_) std::fprintf(stderr, "\r%*s\r", 79, "");
        shown_ = false;
    }

  private:
    enum class Action : uint8_t { none, next, quit };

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
            switch (keys_.key()) {
                case ' ':
                    paused_ = !paused_;
                    sdl.pause_device(device_, paused_ ? 1 : 0);
                    break;
                case 'n':
                case 'N':
                    paused_ = false;
                    action_ = Action::next;
                    return false;
                case 'q':
                case 'Q':
                    action_ = Action::quit;
                    return false;
                default:
                    break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (!paused_) playing_seconds_ += std::chrono::duration<double>(now - last).count();
            last = now;
            show_status();
            if (!paused_ && still_to_play() <= frames) return true;
            std::this_thread::sleep_for(POLL_STEP);
        }
    }

    uint64_t still_to_play() const {
        const auto by_clock =
            static_cast<uint64_t>(playing_seconds_ * ResampledSound::OUTPUT_RATE_HZ);
        const uint64_t clock_left = queued_frames_ > by_clock ? queued_frames_ - by_clock : 0;
        return std::min<uint64_t>(queued(), clock_left);
    }

    uint32_t queued() const { return sdl.queued_size(device_) / FRAME_BYTES; }

    void show_status() {
        if (!status_) return;
        const uint64_t played = queued_frames_ - still_to_play();
        const double elapsed = static_cast<double>(played) / ResampledSound::OUTPUT_RATE_HZ;
        std::string name = file_;
        if (name.size() > 28) name = "..." + name.substr(name.size() - 25);
        std::fprintf(stderr, "\r%-28s  pos %3d/%-3d pat %3d row %2d  %s / %s%s ", name.c_str(),
                     progress_.song_position, progress_.song_length, progress_.pattern,
                     progress_.row, clock_text(elapsed).c_str(), clock_text(total_seconds_).c_str(),
                     paused_ ? "  paused" : "        ");
        std::fflush(stderr);
        shown_ = true;
    }

    SDL_AudioDeviceID device_;
    const TerminalKeys& keys_;
    bool status_;
    bool shown_ = false;
    bool paused_ = false;
    Action action_ = Action::none;
    std::string file_;
    double total_seconds_ = 0;
    uint64_t queued_frames_ = 0;
    double playing_seconds_ = 0;  // wall-clock time played of this file, pauses left out
    RenderProgress progress_{};
};

}  // namespace

int play_files(const Options& options) {
    const SignalsCaught signals;
    if (const auto problem = sdl.load()) {
        std::cerr << "frostwick-mod: no sound device: " << *problem << '\n';
        return 1;
    }
    if (sdl.init(SDL_INIT_AUDIO) != 0) {
        std::cerr << "frostwick-mod: no sound device: " << sdl.get_error() << '\n';
        return 1;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(ResampledSound::OUTPUT_RATE_HZ);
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
        const TerminalKeys keys;
        Player player(device, keys, isatty(STDERR_FILENO) != 0);
        for (const std::string& file : options.files) {
            if (player.play(file, options, failed) == After::quit) break;
        }
        player.clear_status();
    }
    sdl.close_device(device);
    sdl.quit();
    if (ending_signal != 0) return 128 + ending_signal;
    return failed ? 1 : 0;
}

}  // namespace frostwick_mod
