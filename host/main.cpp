// frostwick: runs the demo on the virtual PC, in a window or headless.
//
// The composition: the options become the machine's configuration, its sinks (the window
// when there is one, the recorder always) and its input (the window's events); the scripted
// keys, the recorder's moments and the time bound become moments on the machine's clock; then
// the program runs until it exits, the window is closed, or the bound is reached. This is the
// one place that holds the machine.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "demo/program.hpp"
#include "host/record/recorder.hpp"
#include "host/run/host_clock.hpp"
#include "host/run/interruption.hpp"
#include "host/run/key_recording.hpp"
#include "host/run/options.hpp"
#include "host/run/output_paths.hpp"
#include "host/run/sink_group.hpp"
#include "host/run/songs.hpp"
#include "host/shared/time/virtual_seconds.hpp"
#include "host/sound/audio_output.hpp"
#include "host/sound/pacing.hpp"
#include "host/sound/wav_writer.hpp"
#include "host/video/ffmpeg_process.hpp"
#include "host/video/video_recorder.hpp"
#include "host/window/sdl_window.hpp"
#include "host/window/window_input.hpp"
#include "machine/machine.hpp"

namespace {

machine::MachineConfig machine_config(const host::HostOptions& options) {
    machine::MachineConfig config;
    config.current_directory = options.directory;
    const host::TimeOfDay& time = options.start_time;
    config.start_bios_ticks =
        machine::bios_ticks_for_time(time.hour, time.minute, time.second, time.hundredths);
    if (options.sound_blaster) {
        config.sound_card = machine::SoundCard::sound_blaster_pro;
        config.sound_blaster_port = options.sound_blaster->port;
        config.sound_blaster_irq = options.sound_blaster->irq;
    } else {
        config.sound_card = machine::SoundCard::none;
    }
    // Nobody hears a headless run without --wav: its sound devices still run, but nothing is
    // resampled for the host.
    if (options.display == host::DisplayMode::headless && !options.wav_file &&
        !options.video_file) {
        config.sound_output = machine::SoundOutput::off;
    }
    return config;
}

// How far ahead of what is heard the machine runs in a window: the device's own buffer (43 ms)
// and a margin against gaps. Pictures wait this long for their sound.
constexpr std::chrono::milliseconds SOUND_LEAD{62};

void print_stats(machine::Tick virtual_ticks, std::chrono::duration<double> wall,
                 const host::AudioOutput* sound) {
    const double seconds = static_cast<double>(virtual_ticks) / machine::TICKS_PER_SECOND;
    std::fprintf(stderr, "frostwick: %.2f s of virtual time in %.3f s (%.1fx real time)\n", seconds,
                 wall.count(), wall.count() > 0 ? seconds / wall.count() : 0.0);
    if (sound == nullptr) return;
    const host::AudioStats stats = sound->stats();
    std::fprintf(stderr,
                 "frostwick: picture to sound offset over %zu pictures: median %.2f ms, 99th "
                 "percentile %.2f ms\n",
                 stats.pictures, stats.offset_median_ms, stats.offset_p99_ms);
    std::fprintf(stderr,
                 "frostwick: sound queue %.1f to %.1f ms; first tenth %.1f ms, last tenth %.1f "
                 "ms (drift %+.1f ms)\n",
                 stats.queue_min_ms, stats.queue_max_ms, stats.queue_early_ms, stats.queue_late_ms,
                 stats.queue_late_ms - stats.queue_early_ms);
}

// How long a headless run will last: runs are deterministic, so a silent run of its own, with
// the same keys and bound and nobody watching, ends where the real one will (the songs' own
// lengths decide it), in a fraction of a second. In the window the user decides, and only a
// bound is known.
machine::Tick expected_run_ticks(const host::HostOptions& options) {
    if (options.display == host::DisplayMode::window) return options.time_bound.value_or(0);
    machine::MachineConfig config = machine_config(options);
    config.sound_output = machine::SoundOutput::off;
    host::SinkGroup nobody;
    machine::Machine scratch(config, &nobody, nullptr);
    scratch.load_program(frostwick_program_image());
    for (const host::ScriptedKey& key : options.keys) {
        scratch.at(key.when, [&scratch, code = key.code] { scratch.keyboard().push(code); });
    }
    if (options.time_bound) {
        scratch.at(*options.time_bound, [&scratch] { scratch.request_exit(0); });
    }
    scratch.run();
    return scratch.now();
}

}  // namespace

// --help and --version on a full device, or a closed pipe, are a failure like any other write.
int after_usage_text(int exit_code) {
    std::cout.flush();
    if (std::fflush(stdout) != 0 || !std::cout) {
        std::fprintf(stderr, "frostwick: cannot write to standard output: %s\n",
                     std::strerror(errno));
        return 1;
    }
    return exit_code;
}

int main(int argc, char** argv) {
    // Before anything that writes a file or starts a process: Ctrl+C and SIGTERM end the run
    // at its next picture with every output finished.
    host::install_interruption_handlers();
    const host::ParsedOptions parsed = host::parse_options(argc, argv, std::cout, std::cerr);
    if (!parsed.options) return parsed.exit_code == 0 ? after_usage_text(0) : parsed.exit_code;
    host::HostOptions options = *parsed.options;
    // Every output is known to be writable before any work, and none is one of the inputs.
    if (const std::string problem = host::check_output_paths(options); !problem.empty()) {
        std::cerr << "frostwick: " << problem << " (see --help)\n";
        return 2;
    }
    // The window's PC keeps the host's time of day, as a DOS PC would.
    if (options.start_at_host_time) options.start_time = host::local_time_of_day();

    host::SinkGroup sinks;
    host::Recorder recorder(options, std::cerr);
    sinks.add(recorder);

    // The window first, so that a missing display is the one thing said, before any file is
    // written or device opened.
    std::unique_ptr<host::SdlWindow> window;
    std::unique_ptr<host::WindowInput> window_input;
    if (options.display == host::DisplayMode::window) {
        std::string problem;
        const host::WindowStart start{
            options.window_size ? static_cast<int>(options.window_size->width) : 0,
            options.window_size ? static_cast<int>(options.window_size->height) : 0,
            options.full_screen, options.scaling, options.look};
        window = host::SdlWindow::open(problem, start);
        if (!window) {
            std::cerr << "frostwick: " << problem << "\n";
            return 1;
        }
        window_input = std::make_unique<host::WindowInput>(*window, &std::cerr);
    }

    // --record-keys: every key the PC is given, typed or scripted, at its moment.
    std::unique_ptr<host::KeyRecording> key_recording;
    if (options.record_keys_file) {
        std::string problem;
        key_recording =
            host::KeyRecording::create(*options.record_keys_file, options.start_time, problem);
        if (!key_recording) {
            std::cerr << "frostwick: " << problem << "\n";
            return 1;
        }
        window_input->set_key_recording([&key_recording](machine::Tick when, uint16_t code) {
            key_recording->record(when, code);
        });
    }

    std::unique_ptr<host::VideoRecorder> video;
    if (options.video_file) {
        const auto ffmpeg = host::find_program("ffmpeg");
        if (!ffmpeg) {
            std::cerr << "frostwick: --video needs the ffmpeg program (Debian package ffmpeg)\n";
            return 1;
        }
        const host::Progress progress =
            ::isatty(STDERR_FILENO) ? host::Progress::shown : host::Progress::hidden;
        const machine::Tick expected =
            progress == host::Progress::shown ? expected_run_ticks(options) : 0;
        std::string problem;
        video = host::VideoRecorder::start({*options.video_file, options.video_size, *ffmpeg,
                                            progress, options.video_fps, expected, options.look},
                                           std::cerr, problem);
        if (!video) {
            std::cerr << "frostwick: " << problem << "\n";
            // A FIFO nobody reads yet holds the open until a signal ends the wait.
            return host::interrupting_signal() != 0 ? host::interrupted_exit_code() : 1;
        }
        sinks.add(*video);
    }

    std::unique_ptr<host::WavWriter> wav;
    if (options.wav_file) {
        std::string problem;
        wav = host::WavWriter::create(*options.wav_file, problem);
        if (!wav) {
            std::cerr << "frostwick: " << problem << "\n";
            return host::interrupting_signal() != 0 ? host::interrupted_exit_code() : 1;
        }
        sinks.add(*wav);
    }

    // In a window the sound device paces virtual time and pictures wait for their sound; with
    // no device the run is silent and the wall clock paces.
    host::WallClockPacing wall_clock;
    host::Pacing* pacing = &wall_clock;
    std::unique_ptr<host::AudioDevice> sound_device;
    std::unique_ptr<host::AudioOutput> sound;
    std::unique_ptr<host::PictureDelay> picture_delay;
    if (options.display == host::DisplayMode::window) {
        std::string problem;
        sound_device = host::open_sound_device(problem);
        if (sound_device) {
            sound = std::make_unique<host::AudioOutput>(*sound_device);
            pacing = sound.get();
            sinks.add(*sound);
        } else {
            std::cerr << "frostwick: no sound device (" << problem << "); running silent\n";
        }
    }
    if (options.display == host::DisplayMode::window) {
        window_input->set_sound(sound.get());
        window->set_pacing(*pacing);
        if (sound) {
            picture_delay = std::make_unique<host::PictureDelay>(*window, *sound, SOUND_LEAD);
            sinks.add(*picture_delay);
        } else {
            sinks.add(*window);
        }
        recorder.set_window_frame_source(
            [&window](host::RgbaImage& image) { return window->read_frame(image); });
    }

    host::InterruptibleInput input(window_input.get());
    machine::Machine pc(machine_config(options), &sinks, &input);
    pc.load_program(frostwick_program_image());
    host::report_song_problems(pc.dos(), options, std::cerr);
    for (const host::ScriptedKey& key : options.keys) {
        pc.at(key.when, [&pc, &key_recording, key] {
            pc.keyboard().push(key.code);
            if (key_recording) key_recording->record(key.when, key.code);
        });
    }
    // A file the recorder cannot write ends the run with exit code 1.
    for (const host::Recorder::Moment& moment : recorder.moments()) {
        pc.at(moment.when, [&pc, &recorder, request = moment.request] {
            if (!recorder.at_moment(request, pc.vga().frame())) pc.request_exit(1);
        });
    }
    if (wav) {
        wav->on_failure([&pc](const std::string& problem) {
            std::cerr << "frostwick: " << problem << "\n";
            pc.request_exit(1);
        });
    }
    if (video) {
        video->on_failure([&pc](const std::string& problem) {
            std::cerr << "frostwick: " << problem << "\n";
            pc.request_exit(1);
        });
    }
    // Armed last, so that a key or a dump due at the bound itself still happens.
    if (options.time_bound) {
        const machine::Tick bound = *options.time_bound;
        pc.at(bound, [&pc, &video, bound] {
            if (video) video->clear_progress();
            std::cerr << "frostwick: stopped at the time bound of "
                      << host::format_virtual_seconds(bound) << " of virtual time\n";
            pc.request_exit(0);
        });
    }

    const auto started = std::chrono::steady_clock::now();
    const int exit_code = pc.run();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    if (video) video->clear_progress();
    if (host::interrupting_signal() != 0) {
        std::cerr << "frostwick: stopped by "
                  << (host::interrupting_signal() == SIGINT ? "Ctrl+C (SIGINT)" : "SIGTERM")
                  << " at " << host::format_virtual_seconds(pc.now())
                  << " of virtual time; finishing the outputs there\n";
    }
    const bool recorded = recorder.finish(pc.now(), pc.vga().frame());
    std::string wav_problem;
    const bool sound_written = !wav || wav->finish(wav_problem);
    std::string video_problem;
    const bool video_written = !video || video->finish(video_problem);
    if (!video_problem.empty()) std::cerr << "frostwick: " << video_problem << "\n";
    if (options.stats) print_stats(pc.now(), wall, sound.get());
    std::string keys_problem;
    const bool keys_written = !key_recording || key_recording->finish(keys_problem);
    if (!keys_written) std::cerr << "frostwick: " << keys_problem << "\n";
    // A run ended by a signal says so in its exit code, whatever its outputs did.
    if (host::interrupting_signal() != 0) return host::interrupted_exit_code();
    return recorded && sound_written && video_written && keys_written ? exit_code : 1;
}
