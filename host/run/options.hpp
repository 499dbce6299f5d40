// The frostwick program's options: they describe the virtual PC and the recording, never the
// DOS program, which has none. Every option of the host is declared in options.cpp, in one
// parser, so that each part of the host adds its own there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/shared/keys/key_file.hpp"
#include "host/shared/keys/key_script.hpp"
#include "host/shared/picture/crt_look.hpp"
#include "host/shared/picture/picture_box.hpp"
#include "host/shared/time/time_of_day.hpp"
#include "machine/scheduler.hpp"

namespace host {

enum class DisplayMode : uint8_t { window, headless };

// A file to write at a moment of virtual time ("T=FILE").
struct TimedFile {
    machine::Tick when = 0;
    std::filesystem::path file;
    friend bool operator==(const TimedFile&, const TimedFile&) = default;
};

// --sb PORT,IRQ.
struct SoundBlasterSetting {
    uint16_t port = 0x220;
    uint8_t irq = 7;
    friend bool operator==(const SoundBlasterSetting&, const SoundBlasterSetting&) = default;
};

// --video-size WxH: the video frame's size in pixels, both sides even.
struct VideoSize {
    unsigned width = 1280;
    unsigned height = 960;
    friend bool operator==(const VideoSize&, const VideoSize&) = default;
};

// --window WxH: the window's size in pixels.
struct WindowSize {
    unsigned width = 0;
    unsigned height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// --screenshot-aspect: screenshots at the picture's own size, or at 4:3 as a screen shows it.
enum class ScreenshotAspect : uint8_t { native, four_by_three };

// What a headless run does when the options leave it open.
inline constexpr machine::Tick HEADLESS_INTRO_KEY_TICK = 5 * machine::TICKS_PER_SECOND;
inline constexpr machine::Tick HEADLESS_TIME_BOUND_TICKS =
    30 * 60 * uint64_t{machine::TICKS_PER_SECOND};

struct HostOptions {
    DisplayMode display = DisplayMode::window;
    // The keys to press; a headless run without --keys gets Enter at HEADLESS_INTRO_KEY_TICK.
    std::vector<ScriptedKey> keys;
    TimeOfDay start_time;  // midnight unless --clock says otherwise
    // The folder that stands for the DOS current directory.
    std::filesystem::path directory;
    std::vector<TimedFile> screenshots;
    ScreenshotAspect screenshot_aspect = ScreenshotAspect::native;
    std::vector<TimedFile> screen_dumps;
    std::vector<TimedFile> window_screenshots;
    // Reaching this moment ends the run; a headless run has HEADLESS_TIME_BOUND_TICKS unless
    // --max-seconds says otherwise, a window none.
    std::optional<machine::Tick> time_bound;
    // The sound card: a Sound Blaster Pro at a port and an interrupt line (220h and line 7,
    // the card's factory setting, unless --sb says otherwise), or none with --no-sb, which
    // leaves the PC speaker.
    std::optional<SoundBlasterSetting> sound_blaster = SoundBlasterSetting{};
    // Where --wav writes the sound.
    std::optional<std::filesystem::path> wav_file;
    // Where --video writes the run as a video, and the video's frame size.
    std::optional<std::filesystem::path> video_file;
    VideoSize video_size;
    // --video-fps: frames a second, or 0 for the VGA's own rate.
    unsigned video_fps = 0;
    // --stats: speed, and in a window the picture-to-sound offset, printed at exit.
    bool stats = false;

    // The window's own: its size (--window; else the largest default that fits the display),
    // full screen from the start, how the picture fills it (--scaling), where the keys typed are
    // recorded, and whether the clock is the host's (a window with neither --clock nor a script's
    // clock line).
    std::optional<WindowSize> window_size;
    bool full_screen = false;
    Scaling scaling = Scaling::sharp;
    // --look: plain, or as a VGA monitor shows it, in the window, the video and 4:3 screenshots.
    Look look = Look::plain;
    std::optional<std::filesystem::path> record_keys_file;
    bool start_at_host_time = false;
};

// The outcome of parsing: the options, or the exit code to leave with (0 after --help or
// --version, 2 after a usage error, whose one-line message is already on `errors`, 128 + the
// signal when Ctrl+C, SIGTERM or another ending signal came while a key file was read).
struct ParsedOptions {
    std::optional<HostOptions> options;
    int exit_code = 0;
};

ParsedOptions parse_options(int argc, const char* const* argv, std::ostream& output,
                            std::ostream& errors);

// The built-in songs: the build's songs for the program in the build tree, else the
// installed songs beside the program (see host/run/songs.hpp).
std::filesystem::path default_songs_directory();

// "PORT,IRQ": the port in hexadecimal with an optional h (210 to 260 in steps of 10), the line
// 2 to 7.
std::optional<SoundBlasterSetting> parse_sound_blaster(std::string_view text);

// "WxH": each side even, from 160 to 7680 pixels.
std::optional<VideoSize> parse_video_size(std::string_view text);

// "WxH": each side from 160 to 7680 pixels.
std::optional<WindowSize> parse_window_size(std::string_view text);

// "T=FILE": a moment in virtual seconds and a file name.
std::optional<TimedFile> parse_timed_file(std::string_view text);

}  // namespace host
