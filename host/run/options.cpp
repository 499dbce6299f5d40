/*
 * Turns the command line into HostOptions, or into a message and an exit code. parse_options has
 * CLI11 copy the arguments as raw text into TypedOptions; check_options then runs one check per
 * concern, and each check moves its part into HostOptions or returns its first problem as a
 * sentence, with an empty string for no problem. The checks share the one HostOptions and may read
 * what was set before: check_window_options needs the display. Small parsers at the end judge
 * single values and give an empty optional for a bad one.
 */
#include "host/run/options.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>

#include "host/output/bounded_read.hpp"
#include "host/run/help_text.hpp"
#include "host/run/interruption.hpp"
#include "host/run/songs.hpp"
#include "host/shared/time/virtual_seconds.hpp"

namespace host {
namespace {

// Usage errors leave with the shell's usual code for them.
constexpr int USAGE_ERROR_EXIT_CODE = 2;

// Signs, spaces and an empty text are refused, which lets parse_sides convert the digits without a
// further check and turns down "x480" for its missing width.
bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char character : text) {
        if (character < '0' || character > '9') return false;
    }
    return true;
}

// "WxH" with each side a whole number from 160 to 7680, as the window and the video take it.
std::optional<std::pair<unsigned, unsigned>> parse_sides(std::string_view text) {
    const size_t cross = text.find('x');
    if (cross == std::string_view::npos) return {};
    const std::string_view width = text.substr(0, cross);
    const std::string_view height = text.substr(cross + 1);
    // Four digits are enough for 7680 and cap the number at 9999, so value() cannot overflow. The
    // split is at the first lower-case x, so a second one lands in the height and is refused with
    // it. "1280x960" gives {1280, 960}; "0640x480" passes as 640 by 480.
    if (width.size() > 4 || height.size() > 4 || !all_digits(width) || !all_digits(height)) {
        return {};
    }
    const auto value = [](std::string_view digits) {
        unsigned number = 0;
        for (const char digit : digits) number = number * 10 + static_cast<unsigned>(digit - '0');
        return number;
    };
    const std::pair<unsigned, unsigned> sides{value(width), value(height)};
    for (const unsigned side : {sides.first, sides.second}) {
        if (side < 160 || side > 7680) return {};
    }
    return sides;
}

// The options as typed, before they are checked and turned into HostOptions.
struct TypedOptions {
    bool headless = false;
    // Optional, so that an option not given differs from one given an empty text: --keys ""
    // presses nothing, while a headless run without --keys gets its Enter. The text stays unparsed
    // for the checks to quote in their messages.
    std::optional<std::string> keys;
    std::optional<std::string> clock;
    std::optional<std::string> directory;
    std::vector<std::string> screenshots;
    std::vector<std::string> screen_dumps;
    std::vector<std::string> window_screenshots;
    std::optional<std::string> max_seconds;
    bool no_sound_blaster = false;
    std::optional<std::string> sound_blaster;
    std::optional<std::string> wav;
    std::optional<std::string> video;
    std::optional<std::string> video_size;
    std::optional<std::string> video_fps;
    std::optional<std::string> screenshot_aspect;
    bool stats = false;
    std::optional<std::string> window;
    bool full_screen = false;
    std::optional<std::string> scaling;
    std::optional<std::string> look;
    std::optional<std::string> record_keys;
};

// Every file option may be given several times, one T=FILE each.
CLI::Option* add_repeated(CLI::App& app, const std::string& name, std::vector<std::string>& values,
                          const std::string& description) {
    // expected(1) makes each use of the option take one value; a vector option would otherwise go
    // on to swallow the arguments after it. TakeAll then gathers the values of every use in the
    // order given, and also tells parse_options that this option may be repeated.
    return app.add_option(name, values, description)
        ->type_name("T=FILE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// --- the window's options ---

void declare_window_options(CLI::App& app, TypedOptions& typed) {
    // Taken as text, not numbers, so that a bad value reaches check_window_options and gets a
    // message in this program's words.
    app.add_option("--window", typed.window,
                   "The window's size (each side 160 to 7680; default the largest of 1280x960, "
                   "960x720 and 640x480 that fits the display). The picture keeps its 4:3 "
                   "shape inside, as --scaling says.")
        ->type_name("WxH");
    app.add_flag("--fullscreen", typed.full_screen, "Start in full screen.");
    app.add_option("--scaling", typed.scaling,
                   "How the picture fills the window and Ctrl+F5's pictures: sharp (the "
                   "default: the largest 4:3 box, each dot repeated by the largest whole number "
                   "that fits and only the rest smoothed, so edges stay sharp), integer (in a "
                   "window, the largest whole multiple of 320x240 that fits, black around it) "
                   "or smooth (the largest 4:3 box, smoothed throughout).")
        ->type_name("sharp|integer|smooth");
    app.add_option("--look", typed.look,
                   "How the picture looks: plain (the default) or crt, with the scanlines of a "
                   "VGA monitor's 400 lines and a light aperture mask, at the picture's "
                   "brightness; in the window, and in --video and --screenshot-aspect 4:3 "
                   "pictures, never in native screenshots or screen dumps.")
        ->type_name("plain|crt");
    app.add_option("--record-keys", typed.record_keys,
                   "Write every key the PC is given (typed into the window, or from --keys), "
                   "at its moment of virtual time, to FILE as a key script after a line "
                   "'clock HH:MM:SS.hh' (the start time). "
                   "'--headless --keys @FILE' replays the session to the same pictures and "
                   "sound, e.g. with --video.")
        ->type_name("FILE");
}

// Relies on options.display being set beforehand. Options that need the window are refused
// headless rather than ignored; --look is let through, as --video and 4:3 screenshots use it too.
std::string check_window_options(const TypedOptions& typed, HostOptions& options) {
    const bool headless = options.display == DisplayMode::headless;
    if (typed.window) {
        if (headless) return "--window needs the window; it cannot be used with --headless";
        options.window_size = parse_window_size(*typed.window);
        if (!options.window_size) {
            return "--window: '" + *typed.window + "' is not WxH with sides from 160 to 7680";
        }
    }
    if (typed.full_screen && headless) {
        return "--fullscreen needs the window; it cannot be used with --headless";
    }
    options.full_screen = typed.full_screen;
    if (typed.scaling) {
        if (headless) return "--scaling needs the window; it cannot be used with --headless";
        const std::pair<const char*, Scaling> names[] = {
            {"sharp", Scaling::sharp}, {"integer", Scaling::integer}, {"smooth", Scaling::smooth}};
        // The typed name must match exactly, case included, so "Sharp" is a usage error.
        const auto* found = std::find_if(std::begin(names), std::end(names), [&](const auto& name) {
            return *typed.scaling == name.first;
        });
        if (found == std::end(names)) {
            return "--scaling: '" + *typed.scaling + "' is not sharp, integer or smooth";
        }
        options.scaling = found->second;
    }
    if (typed.look) {
        if (*typed.look != "plain" && *typed.look != "crt") {
            return "--look: '" + *typed.look + "' is not plain or crt";
        }
        options.look = *typed.look == "crt" ? Look::crt : Look::plain;
    }
    if (typed.record_keys) {
        if (headless) return "--record-keys needs the window; it cannot be used with --headless";
        if (typed.record_keys->empty()) return "--record-keys: the file name is empty";
        options.record_keys_file = *typed.record_keys;
    }
    return {};
}

// --keys @FILE: the script and its clock line from a file, at most KEY_FILE_LIMIT_BYTES of it.
// A signal that ends the run, while the file is waited for or read, ends the reading at once
// (parse_options then leaves with the signal's exit code).
std::string read_key_file(const std::string& name, KeyFile& file) {
    const frostwick_output::BoundedRead read = frostwick_output::read_bounded(
        name, KEY_FILE_LIMIT_BYTES, [] { return interrupting_signal() != 0; });
    using Outcome = frostwick_output::BoundedRead::Outcome;
    switch (read.outcome) {
        case Outcome::read:
            break;
        case Outcome::failed:
            if (read.error == "is a folder") return "--keys: '" + name + "' is a folder";
            return "--keys: cannot read '" + name + "': " + read.error;
        case Outcome::too_long:
            return "--keys: '" + name + "' is longer than " +
                   frostwick_output::bound_in_words(KEY_FILE_LIMIT_BYTES) +
                   ", the most a key file may be";
        case Outcome::stopped:
            // No message here, though the file was not read: `file` stays as the caller made it
            // and the checks go on, until parse_options sees the signal and drops the half-made
            // options.
            return {};
    }
    // Parsed only when read to its end, so a file over the limit cannot pass as a shorter script.
    file = parse_key_file(read.bytes);
    if (!file.error.empty()) return "--keys: " + name + ": " + file.error;
    return {};
}

// Binds each option to its field in TypedOptions and leaves the values unjudged. The order here
// matters little to --help, because arrange_help and HelpFormatter go by HELP_GROUPS; a new option
// needs an entry there as well, or it shows up after the named groups. It also needs a check that
// copies it into HostOptions, or it has no effect.
void declare_options(CLI::App& app, TypedOptions& typed) {
    app.add_flag("--headless", typed.headless,
                 "Run with no window and no sound device, as fast as the machine allows. "
                 "Without --keys, Enter is pressed at 5 virtual seconds to leave the intro; "
                 "without --max-seconds, the run stops after 30 virtual minutes.");
    app.add_option("--keys", typed.keys,
                   "Keys to press at moments of virtual time, e.g. 1.5:space,30:esc. Keys: esc, "
                   "enter, space, tab, backspace, up, down, left, right, home, end, pgup, pgdn, "
                   "ins, del, f1-f12, a digit, a letter (a capital means with Shift), or any "
                   "key as its BIOS buffer code (0x2e03 is Ctrl+C). An empty script presses "
                   "nothing. @FILE reads the script from a file, as --record-keys writes it: "
                   "its clock line sets the start time unless --clock is given.")
        ->type_name("SCRIPT");
    app.add_option("--clock", typed.clock,
                   "The time of day the virtual PC starts at (default: in the window the host's "
                   "local time, as a DOS PC would have it; headless midnight, so that runs "
                   "repeat exactly).")
        ->type_name("HH:MM:SS[.hh]");
    app.add_option("--dir", typed.directory,
                   "The folder the demo sees as its current directory (default: the built-in "
                   "songs).")
        ->type_name("DIR");
    add_repeated(app, "--screenshot", typed.screenshots,
                 "Write the picture shown at virtual second T as a PNG (320 x 200 in graphics "
                 "mode, 720 x 400 in text mode). May be given more than once.");
    add_repeated(app, "--dump-screen", typed.screen_dumps,
                 "Write the raw screen at virtual second T: in text mode the 4000 bytes at "
                 "B800:0000, in graphics mode the 64000 bytes at A000:0000 and the 768 DAC "
                 "bytes (6-bit values). May be given more than once.");
    add_repeated(app, "--window-screenshot", typed.window_screenshots,
                 "Write the window's own frame, as drawn at virtual second T, as a PNG. May be "
                 "given more than once.");
    app.add_option("--max-seconds", typed.max_seconds,
                   "End the run when virtual time reaches S seconds (exit code 0).")
        ->type_name("S");
    app.add_flag("--no-sb", typed.no_sound_blaster,
                 "No sound card: the demo plays its music on the PC speaker.");
    app.add_option("--sb", typed.sound_blaster,
                   "The Sound Blaster Pro's base port (hexadecimal, 210 to 260) and interrupt "
                   "line (2 to 7); default 220,7.")
        ->type_name("PORT,IRQ");
    app.add_option("--wav", typed.wav,
                   "Write the sound, exactly as the virtual PC made it, to a WAV file (48000 Hz, "
                   "16-bit stereo), in the window or headless.")
        ->type_name("FILE");
    app.add_option("--video", typed.video,
                   "Record the run as an MP4 video (H.264 on the VGA's own 70.086 Hz frame "
                   "times, a frame whenever the picture changes; AAC sound), in the window or "
                   "headless. The encoding is done by the "
                   "ffmpeg program; without it, frostwick says so and exits with code 1 before "
                   "the run starts. The file appears under its name only once it is complete.")
        ->type_name("FILE");
    app.add_option("--video-size", typed.video_size,
                   "The video's frame size, both sides even (160 to 7680); default 1280x960. "
                   "The picture keeps its 4:3 shape, with black bars beside or above it at "
                   "other shapes.")
        ->type_name("WxH");
    app.add_option("--video-fps", typed.video_fps,
                   "The video's frame rate: native (the VGA's own 70.086 Hz frame times, a "
                   "frame only when the picture changes: the default), or a constant 60, 50 or "
                   "30, for editors that want one, where each frame shows what the screen "
                   "showed at its moment. The sound is the same at every rate.")
        ->type_name("native|60|50|30");
    app.add_option("--screenshot-aspect", typed.screenshot_aspect,
                   "The shape of --screenshot files: native (the picture's own size, the "
                   "default) or 4:3, as a 4:3 screen shows it, with dots repeated to whole "
                   "multiples and only the rest smoothed: 1600 x 1200 in graphics mode (each dot "
                   "5 x 6, exact) and 1440 x 1080 in text mode.")
        ->type_name("native|4:3");
    app.add_flag("--stats", typed.stats,
                 "At exit, print the speed of the run and, in the window, how closely the "
                 "pictures followed the sound.");
    declare_window_options(app, typed);
}

// --- the checks, by concern: each turns its typed options into HostOptions and gives the
// message of its first problem, if any ---

// The keys to press and the time of day the PC starts at (which a key file's clock line sets).
std::string check_keys_and_clock(const TypedOptions& typed, HostOptions& options) {
    std::optional<TimeOfDay> script_clock;
    // A leading @ marks a file name, and substr(1) drops it; anything else is the script itself.
    // An empty script is still a script and keeps the headless Enter away.
    if (typed.keys && typed.keys->starts_with('@')) {
        KeyFile file;
        std::string problem = read_key_file(typed.keys->substr(1), file);
        if (!problem.empty()) return problem;
        options.keys = std::move(file.keys);
        // Held back until --clock has been looked at, which wins over the file's clock line.
        script_clock = file.clock;
    } else if (typed.keys) {
        KeyScriptResult script = parse_key_script(*typed.keys);
        if (!script.ok()) return "--keys: " + script.error;
        options.keys = std::move(script.keys);
    } else if (typed.headless) {
        options.keys = {{HEADLESS_INTRO_KEY_TICK, key_code_for_name("enter")}};
    }

    if (typed.clock) {
        const auto time = parse_time_of_day(*typed.clock);
        if (!time) {
            return "--clock: '" + *typed.clock +
                   "' is not a time of day HH:MM:SS[.hh] (hours 0 to 23, minutes and seconds 0 "
                   "to 59)";
        }
        options.start_time = *time;
    } else if (script_clock) {
        options.start_time = *script_clock;
    } else {
        // Only a wish is noted: start_time itself is not filled in, so whoever uses the options
        // must read the host's clock when this is true. Headless it is false and start_time keeps
        // its default, which lets runs repeat exactly.
        options.start_at_host_time = !typed.headless;
    }
    return {};
}

// The folder the demo sees as its current directory.
std::string check_folder(const TypedOptions& typed, HostOptions& options) {
    if (!typed.directory) {
        options.directory = default_songs_directory();
        return {};
    }
    std::error_code error;
    // With the error_code overload a missing or unreachable path gives false rather than an
    // exception, so such cases end in the same message.
    if (!std::filesystem::is_directory(*typed.directory, error)) {
        return "--dir: '" + *typed.directory + "' is not a folder";
    }
    options.directory = *typed.directory;
    return {};
}

// The files written at moments, and the run's end, which none of them may come after.
std::string check_moments(const TypedOptions& typed, HostOptions& options) {
    // Ties each option's name and typed texts to the list its parsed files go into, so both loops
    // below treat the three alike and name the right option in a message. The vectors are
    // references: `checked` writes straight into HostOptions.
    struct FileOption {
        const char* name;
        const std::vector<std::string>& typed;
        std::vector<TimedFile>& checked;
    };
    const FileOption file_options[] = {
        {"--screenshot", typed.screenshots, options.screenshots},
        {"--dump-screen", typed.screen_dumps, options.screen_dumps},
        {"--window-screenshot", typed.window_screenshots, options.window_screenshots},
    };
    for (const FileOption& option : file_options) {
        for (const std::string& text : option.typed) {
            const auto timed = parse_timed_file(text);
            if (!timed) {
                return std::string(option.name) + ": '" + text +
                       "' is not T=FILE with T in virtual seconds " + VIRTUAL_SECONDS_RANGE;
            }
            option.checked.push_back(*timed);
        }
    }
    if (typed.headless && !options.window_screenshots.empty()) {
        return "--window-screenshot needs the window; it cannot be used with --headless";
    }

    if (typed.max_seconds) {
        const auto bound = parse_virtual_seconds(*typed.max_seconds);
        if (!bound) {
            return "--max-seconds: '" + *typed.max_seconds + "' is not a time in seconds " +
                   VIRTUAL_SECONDS_RANGE;
        }
        options.time_bound = *bound;
    } else if (typed.headless) {
        // A headless run gets a bound even when none is typed, as it has no window for a user to
        // close.
        options.time_bound = HEADLESS_TIME_BOUND_TICKS;
    }
    // Left without a bound is just the window run without --max-seconds; the user ends that one,
    // so no moment can be called too late.
    if (!options.time_bound) return {};
    // A file due after the run's end could never be written: said now, not after the run.
    const std::string end =
        typed.max_seconds ? "--max-seconds " + format_virtual_seconds(*options.time_bound)
                          : "the headless bound of " + format_virtual_seconds(*options.time_bound) +
                                " (raise it with --max-seconds)";
    for (const FileOption& option : file_options) {
        for (const TimedFile& file : option.checked) {
            // A moment equal to the bound is allowed, since Recorder::finish writes what falls due
            // at the very end: with --max-seconds 10, "10=a.png" passes and "10.5=a.png" is
            // refused.
            if (file.when <= *options.time_bound) continue;
            return std::string(option.name) + ": the moment " + format_virtual_seconds(file.when) +
                   " of '" + file.file.string() + "' is past the run's end at " + end;
        }
    }
    return {};
}

// The sound card, and where --wav writes the sound.
std::string check_sound(const TypedOptions& typed, HostOptions& options) {
    if (typed.no_sound_blaster && typed.sound_blaster) return "--no-sb and --sb exclude each other";
    // An empty sound_blaster means no card, and machine_config picks SoundCard::none for it. With
    // neither option the setting HostOptions starts with stays.
    if (typed.no_sound_blaster) options.sound_blaster.reset();
    if (typed.sound_blaster) {
        // A bad value empties the setting too, but the return below keeps that from passing as
        // --no-sb.
        options.sound_blaster = parse_sound_blaster(*typed.sound_blaster);
        if (!options.sound_blaster) {
            return "--sb: '" + *typed.sound_blaster +
                   "' is not PORT,IRQ with PORT 210 to 260 (hexadecimal) and IRQ 2 to 7";
        }
    }
    if (typed.wav) {
        if (typed.wav->empty()) return "--wav: the file name is empty";
        options.wav_file = *typed.wav;
    }
    return {};
}

// The video: its file, frame size and frame rate.
std::string check_video(const TypedOptions& typed, HostOptions& options) {
    if (typed.video) {
        if (typed.video->empty()) return "--video: the file name is empty";
        options.video_file = *typed.video;
    }
    if (typed.video_size) {
        // Size and rate mean nothing without a video; saying so now spares the user a run that
        // records nothing.
        if (!typed.video) return "--video-size needs --video";
        const auto size = parse_video_size(*typed.video_size);
        if (!size) {
            return "--video-size: '" + *typed.video_size +
                   "' is not WxH with even sides from 160 to 7680";
        }
        options.video_size = *size;
    }
    if (typed.video_fps) {
        if (!typed.video) return "--video-fps needs --video";
        const std::string& rate = *typed.video_fps;
        if (rate == "native") {
            // 0 stands for the VGA's own frame times, not for a rate.
            options.video_fps = 0;
        } else if (rate == "60" || rate == "50" || rate == "30") {
            // stoi cannot throw here, as only these three texts reach it.
            options.video_fps = static_cast<unsigned>(std::stoi(rate));
        } else {
            return "--video-fps: '" + rate + "' is not native, 60, 50 or 30";
        }
    }
    return {};
}

// The shape of the screenshots.
std::string check_pictures(const TypedOptions& typed, HostOptions& options) {
    if (!typed.screenshot_aspect) return {};
    // Asks for --screenshot itself: --window-screenshot and --dump-screen files do not take this
    // shape.
    if (typed.screenshots.empty()) return "--screenshot-aspect needs --screenshot";
    const std::string& aspect = *typed.screenshot_aspect;
    if (aspect == "native") {
        options.screenshot_aspect = ScreenshotAspect::native;
    } else if (aspect == "4:3") {
        options.screenshot_aspect = ScreenshotAspect::four_by_three;
    } else {
        return "--screenshot-aspect: '" + aspect + "' is not native or 4:3";
    }
    return {};
}

// Turns the typed options into HostOptions, concern by concern in the order of --help; the
// message of the first problem, if any.
std::string check_options(const TypedOptions& typed, HostOptions& options) {
    // Set before the loop because check_window_options reads it.
    options.display = typed.headless ? DisplayMode::headless : DisplayMode::window;
    options.stats = typed.stats;
    // The order decides which of several problems is reported. The first one ends the loop and may
    // leave `options` half filled; parse_options drops it in that case. A new check needs the same
    // signature and a place in this list.
    for (const auto check : {check_keys_and_clock, check_window_options, check_folder,
                             check_moments, check_sound, check_video, check_pictures}) {
        if (std::string problem = check(typed, options); !problem.empty()) return problem;
    }
    return {};
}

}  // namespace

// Works in a strict order: declare, arrange, parse, look for options given twice, check, then ask
// about signals. The result holds either options with code 0, or no options and the code to leave
// with: 2 for a usage error, what CLI11 returns for --help and --version, or 128 plus the signal.
// Only the text of --help and --version goes to `output`; the messages go to `errors`.
ParsedOptions parse_options(int argc, const char* const* argv, std::ostream& output,
                            std::ostream& errors) {
    CLI::App app{"Frostwick: a Christmas demo for the DOS-era PC, run on a virtual PC of its own.",
                 "frostwick"};
    // Declared before arrange_help, which gives --version its place in the help. FROSTWICK_VERSION
    // must be a string literal, since it is joined to the text in front of it.
    app.set_version_flag("--version", "frostwick " FROSTWICK_VERSION)->description("The version.");
    // HelpFormatter makes a paragraph of each line, so the single newline in this text splits the
    // footer in two: the keys, then the exit codes.
    app.footer(
        "In the window: any key leaves the intro, ESC ends a scene, F11 or Alt+Enter switches "
        "full screen, closing the window ends the demo. Hotkeys, which the demo never sees: "
        "Ctrl+F5 saves what is shown as frostwick-NNNN.png in the current folder (the next "
        "free number); Alt+Pause pauses and resumes (virtual time stands still, the sound is "
        "quiet); Ctrl+F9 ends the demo (exit code 0); Ctrl+F10 mutes and unmutes. The title "
        "bar says when the demo is paused, muted, recording keys or without sound; in full "
        "screen a small label says paused or muted while it lasts.\n"
        "Exit codes: 0 the run ended; 1 something could not be done (a file not written, a "
        "full disk, a lost display); 2 a usage error, refused before any work (a value out of "
        "range, an option given twice, an output that is a folder, cannot be written, names "
        "the same file as another or is one of the files in --dir); 129, 130 or 143 after "
        "SIGHUP, Ctrl+C or SIGTERM, with every output finished where the run stopped.");
    // CLI11 keeps references to these fields and fills them during parse, so the object has to
    // stay in place until parse has returned.
    TypedOptions typed;
    declare_options(app, typed);
    arrange_help(app);
    // An option of one value given twice is named as such once parsing is over, rather than
    // in the parser's own words.
    std::vector<const CLI::Option*> single;
    for (CLI::Option* option : app.get_options()) {
        // Throw is CLI11's default for an option of one value. Those are set to TakeLast, so that
        // parsing survives a repetition, and remembered for the count below; the T=FILE options
        // have TakeAll and are passed over.
        if (option->get_multi_option_policy() != CLI::MultiOptionPolicy::Throw) continue;
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        single.push_back(option);
    }

    // Success has to be caught first, since CLI11 derives it from ParseError; the other way round
    // --help would be reported as a usage error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& success) {
        // --help and --version: CLI11 prints them.
        return {std::nullopt, app.exit(success, output, errors)};
    } catch (const CLI::ParseError& error) {
        errors << "frostwick: " << error.what() << " (see --help)\n";
        return {std::nullopt, USAGE_ERROR_EXIT_CODE};
    }

    for (const CLI::Option* option : single) {
        // count() still counts every use although TakeLast keeps one value: "--clock 01:00:00
        // --clock 02:00:00" gives 2. This comes before the checks, so the repetition is what gets
        // reported even when the value kept is bad as well.
        if (option->count() > 1) {
            errors << "frostwick: " << option->get_name() << " given twice\n";
            return {std::nullopt, USAGE_ERROR_EXIT_CODE};
        }
    }

    HostOptions options;
    const std::string problem = check_options(typed, options);
    // Asked before `problem`, and even when there is none: a signal during read_key_file leaves
    // the options incomplete without a message, and they must not reach the caller.
    if (interrupting_signal() != 0) {
        errors << "frostwick: stopped by a signal before the run; nothing was written\n";
        return {std::nullopt, interrupted_exit_code()};
    }
    if (!problem.empty()) {
        errors << "frostwick: " << problem << " (see --help)\n";
        return {std::nullopt, USAGE_ERROR_EXIT_CODE};
    }
    return {std::move(options), 0};
}

std::filesystem::path default_songs_directory() {
    return built_in_songs_folder();
}

std::optional<SoundBlasterSetting> parse_sound_blaster(std::string_view text) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return {};
    std::string_view port = text.substr(0, comma);
    const std::string_view irq = text.substr(comma + 1);
    // One h after the port is accepted, so "220h,5" means the same as "220,5".
    if (!port.empty() && (port.back() == 'h' || port.back() == 'H')) port.remove_suffix(1);
    // The port must now have three characters, which keeps the value far below what 16 bits hold.
    // A second comma makes irq longer than one character and is refused here as well.
    if (port.size() != 3 || irq.size() != 1 || irq[0] < '2' || irq[0] > '7') return {};
    uint16_t value = 0;
    for (const char digit : port) {
        // Decimal digits are enough, since no port from 210h to 260h in steps of 10h has a letter
        // in it. They still count as hexadecimal: "220" becomes 2, then 0x22, then 0x220.
        if (digit < '0' || digit > '9') return {};
        value = static_cast<uint16_t>(value * 16 + (digit - '0'));
    }
    // The card's jumpers: 210h to 260h in steps of 10h.
    if (value < 0x210 || value > 0x260 || (value & 0x0F) != 0) return {};
    return SoundBlasterSetting{value, static_cast<uint8_t>(irq[0] - '0')};
}

std::optional<VideoSize> parse_video_size(std::string_view text) {
    const auto sides = parse_sides(text);
    // Stricter than the window's size: 1280x960 passes, while 1281x960 does not, though
    // parse_window_size takes it.
    if (!sides || sides->first % 2 != 0 || sides->second % 2 != 0) return {};
    return VideoSize{sides->first, sides->second};
}

std::optional<TimedFile> parse_timed_file(std::string_view text) {
    const size_t equals = text.find('=');
    // The first = ends the time, so the file name may hold more of them: "2.5=a=b.png" gives 2.5
    // and a=b.png. Nothing after the = means no file name and is refused.
    if (equals == std::string_view::npos || equals + 1 == text.size()) return {};
    const auto when = parse_virtual_seconds(text.substr(0, equals));
    if (!when) return {};
    return TimedFile{*when, std::filesystem::path(std::string(text.substr(equals + 1)))};
}

std::optional<WindowSize> parse_window_size(std::string_view text) {
    const auto sides = parse_sides(text);
    if (!sides) return {};
    return WindowSize{sides->first, sides->second};
}

}  // namespace host
