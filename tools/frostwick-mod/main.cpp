// frostwick-mod: plays a module through the system's own player on a fresh virtual PC, to a
// WAV file (render), to the sound device (play), as a table of played rows (trace), or
// describes it (info).
#include <unistd.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/output/ending_signals.hpp"
#include "host/output/output_file.hpp"
#include "machine/audio_stream.hpp"
#include "machine/host_sink.hpp"
#include "tools/frostwick-mod/device_sound.hpp"
#include "tools/frostwick-mod/live_play.hpp"
#include "tools/frostwick-mod/mix_resampler.hpp"
#include "tools/frostwick-mod/module_session.hpp"
#include "tools/frostwick-mod/options.hpp"
#include "tools/frostwick-mod/sound_file.hpp"
#include "tools/frostwick-mod/wav_file.hpp"

#ifndef FROSTWICK_VERSION
#define FROSTWICK_VERSION "unknown"
#endif

namespace {

using namespace frostwick_mod;

constexpr const char* PROGRAM = "frostwick-mod";
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// Zero means no signal has come. The render loops poll this, sound_file gets its address, and
// render adds the number to 128 for the exit status. A handler may safely write this type, and
// volatile makes each poll read it afresh.
volatile std::sig_atomic_t render_signal = 0;
// Only stores the number; the work that is not allowed inside a handler, such as dropping the file
// and printing, is left to render once its loop has stopped.
extern "C" void on_render_signal(int number) {
    render_signal = number;
}

void complain(const std::string& file, const std::string& problem) {
    std::cerr << PROGRAM << ": " << file << ": " << problem << '\n';
}

// Standard output, written and flushed: a full device is a failure, not success.
int finish_output() {
    // The order matters: this empties the stream into stdout, fflush then pushes stdout's own
    // buffer to the system, and ferror catches an error left by an earlier write.
    std::cout.flush();
    if (!std::cout.good() || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::cerr << PROGRAM << ": standard output cannot be written\n";
        return EXIT_FAILED;
    }
    return 0;
}

// Loads the module, or says in one line why not.
bool load(ModuleSession& session, const std::string& file) {
    if (const auto problem = session.load()) {
        complain(file, *problem);
        return false;
    }
    // Samples that found no memory only cause a warning; the module still counts as loaded and the
    // caller goes on.
    const std::vector<int> left_out = session.samples_left_out();
    if (!left_out.empty()) {
        std::string numbers;
        for (const int number : left_out) {
            numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
        }
        const bool one = left_out.size() == 1;
        complain(file, std::string("warning: no DOS memory for sample") + (one ? " " : "s ") +
                           numbers + (one ? "; it stays silent" : "; they stay silent"));
    }
    return true;
}

void show_progress(const RenderProgress& progress, uint32_t rate) {
    constexpr int WIDTH = 30;
    // The bar shows the share of the time bound, not of the song, so a song that ends early never
    // fills it.
    const double done =
        static_cast<double>(progress.frames) / static_cast<double>(progress.max_frames);
    // Truncated, so half of the bound gives 15 marks of 30; the min below keeps the bar within its
    // width if progress runs past the bound.
    const int filled = static_cast<int>(done * WIDTH);
    const uint64_t seconds = progress.frames / rate;
    // The carriage return redraws the same line each time, and the padded fields keep a shorter
    // text from leaving old characters behind. 187 seconds show as 3:07.
    std::fprintf(stderr, "\r[%-*s] %2llu:%02llu  position %3d/%-3d  passes %u", WIDTH,
                 std::string(static_cast<std::size_t>(std::min(filled, WIDTH)), '#').c_str(),
                 static_cast<unsigned long long>(seconds / 60),
                 static_cast<unsigned long long>(seconds % 60), progress.song_position,
                 progress.song_length, progress.passes);
}

// The bytes a file of this format takes each second.
uint64_t bytes_per_second(const Options& options, uint32_t mix_rate) {
    const uint32_t rate = options.rate == 0 ? mix_rate : options.rate;
    // Widened to 64 bits before multiplying, and divided last. Two channels of 16 bits at 48000 Hz
    // take 48000 * 2 * 16 / 8 = 192000 bytes.
    return uint64_t{rate} * 2 * options.bits / 8;
}

// Frames as the output takes them: signed 16-bit stereo frames, narrowed to unsigned 8-bit
// where the file is 8-bit, and cut at the bound, so that --seconds S writes at most S seconds
// to the frame.
class FrameWriter {
  public:
    // The bound counts frames at the file's rate, since frames are cut here after any resampling.
    // The file is held by reference and must outlive the writer.
    FrameWriter(SoundFile& file, uint16_t bits, uint64_t max_frames)
        : file_(file), bits_(bits), frames_left_(max_frames) {}

    void put16(const int16_t* frames, std::size_t count) {
        count = take(count);
        if (bits_ == 16 && std::endian::native == std::endian::little) {
            // The frames are already the file's bytes.
            write(frames, count * 4);
        } else if (bits_ == 16) {
            // Sized to exactly this call's bytes, because the write at the end takes the whole
            // vector.
            bytes_.resize(count * 4);
            for (std::size_t i = 0; i < 2 * count; ++i) {
                // Made unsigned before it is split, low byte first as the file wants it: 0x1234
                // becomes 0x34, 0x12.
                const auto sample = static_cast<uint16_t>(frames[i]);
                bytes_[2 * i] = static_cast<uint8_t>(sample);
                bytes_[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
            }
        } else {
            bytes_.resize(count * 2);
            for (std::size_t i = 0; i < 2 * count; ++i) {
                // Keeps the high byte and moves the middle to 0x80: -32768 becomes 0, 0 becomes
                // 128 and 32767 becomes 255.
                bytes_[i] = static_cast<uint8_t>((frames[i] >> 8) + 0x80);
            }
        }
        // After the direct 16-bit write above, bytes_ is still empty, and write skips a count of
        // zero, so nothing goes out twice.
        write(bytes_.data(), bytes_.size());
    }
    // The mixer's own bytes, unsigned 8-bit stereo.
    void put8(const uint8_t* bytes, std::size_t count) {
        if (bits_ == 16) {
            widened_.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                // The reverse of the narrowing in put16: 0x80 becomes 0, 0 becomes -32768 and 255
                // becomes 32512.
                widened_[i] = static_cast<int16_t>((bytes[i] - 0x80) * 0x100);
            }
            put16(widened_.data(), count / 2);
            return;
        }
        write(bytes, 2 * take(count / 2));
    }
    bool written() const { return written_; }

  private:
    // Grants as many frames as the bound still allows and counts them off. Past the bound it
    // grants none, so further frames are dropped without counting as a failed write.
    std::size_t take(std::size_t count) {
        const auto taken = static_cast<std::size_t>(std::min<uint64_t>(count, frames_left_));
        frames_left_ -= taken;
        return taken;
    }
    void write(const void* bytes, std::size_t count) {
        // One failure keeps written_ false for good, even if a later write succeeds; the render
        // loops stop on it.
        if (count > 0) written_ = file_.write(bytes, count) && written_;
    }

    SoundFile& file_;
    uint16_t bits_;
    uint64_t frames_left_;
    bool written_ = true;
    std::vector<uint8_t> bytes_;
    std::vector<int16_t> widened_;
};

// Sound takes one of two ways to the writer: the mixer's bytes through half, with the resampler
// between if the rate asks for it, or frames from device_sound through device_frames. The output
// is opened only after the module has loaded and the options have been checked, so a refused run
// does not touch it.
int render(const Options& options) {
    const std::string& file = options.files.front();
    if (const auto missing = SoundFile::missing_for(options.format)) {
        complain(options.output, *missing);
        return EXIT_FAILED;
    }
    const bool through = options.through != Through::mixer;
    // Empty until the writer exists, because device_sound must be built before the session, and
    // the writer needs the opened file. Calling it while empty would throw, so it must be set
    // before play_through starts.
    std::function<void(const int16_t*, std::size_t)> device_frames;
    DeviceSound device_sound([&device_frames](const int16_t* frames, std::size_t count) {
        device_frames(frames, count);
    });
    ModuleSession session(file, options.through, through ? &device_sound : nullptr);
    if (!load(session, file)) return EXIT_FAILED;
    // Can only be checked once the module is loaded. With 20 positions, 19 is accepted and 20 is
    // refused.
    if (options.start_order >= session.song_length()) {
        std::cerr << PROGRAM << ": " << file << ": --start " << options.start_order
                  << ": the song has " << int{session.song_length()} << " order positions (0 to "
                  << session.song_length() - 1 << ")\n";
        return EXIT_USAGE;
    }
    // On the other way the start order is handed to play_through instead.
    if (!through) session.start_song(options.start_order);
    const uint32_t mix_rate = MixResampler::INPUT_RATE_HZ;
    const bool resampled = !through && options.rate != 0 && options.rate != mix_rate;
    // The resampler has one fixed output rate, so options.rate only decides whether it is used;
    // the file is labelled with the rate the frames really have.
    const uint32_t rate = resampled || through ? MixResampler::OUTPUT_RATE_HZ : mix_rate;
    // The bound must fit a WAV file of the chosen format.
    if (options.format == OutputFormat::wav) {
        const uint64_t whole_seconds =
            WavFile::MAX_DATA_BYTES / bytes_per_second(options, mix_rate);
        if (options.seconds > static_cast<double>(whole_seconds)) {
            std::cerr << PROGRAM << ": --seconds: at most " << whole_seconds << " at " << rate
                      << " Hz, " << options.bits << " bits (a WAV file holds 4 GiB)\n";
            return EXIT_USAGE;
        }
    }

    SoundFile sound_file;
    if (const auto problem = sound_file.open(options.output, options.format, rate, options.bits)) {
        complain(options.output, "cannot be written: " + *problem);
        return EXIT_FAILED;
    }
    // Interrupted, the render stops and leaves no file behind.
    frostwick_output::catch_ending_signals(on_render_signal);
    // A failed encoder is a failed write, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    sound_file.stop_on(&render_signal);

    // The same number of seconds is counted twice: here in frames at the file's rate, and in
    // limits below in frames at the mixer's rate.
    FrameWriter writer(sound_file, options.bits, frames_for_seconds(options.seconds, rate));
    device_frames = [&writer](const int16_t* frames, std::size_t count) {
        writer.put16(frames, count);
    };
    // Only a render at another rate starts the resampler.
    std::optional<MixResampler> sound;
    if (resampled) {
        // In blocks, the resampler holds frames back until enough have gathered, so the last ones
        // come out only at its finish().
        sound.emplace(
            [&writer](const int16_t* frames, std::size_t count) { writer.put16(frames, count); },
            MixResampler::Handing::in_blocks);
    }
    // Returning false ends the render. The signal is tested first, so nothing more is written
    // after an interruption; with the resampler, a failed write shows only once a block has been
    // handed on.
    const auto half = [&](const uint8_t* data, std::size_t count) {
        if (render_signal != 0) return false;
        if (resampled) {
            sound->add(data, count);
        } else {
            writer.put8(data, count);
        }
        return writer.written();
    };

    const bool terminal = isatty(STDERR_FILENO) != 0;
    const RenderLimits limits{.passes = options.loops,
                              .max_frames = frames_for_seconds(options.seconds, mix_rate)};
    // An empty function means no progress line, which keeps carriage returns out of redirected
    // error output.
    const auto shown = terminal
                           ? [mix_rate](const RenderProgress& p) { show_progress(p, mix_rate); }
                           : std::function<void(const RenderProgress&)>{};
    RenderEnd end = RenderEnd::passes;
    if (through) {
        // The callback only says whether to go on; the sound itself reaches the writer through
        // device_sound.
        end = session.play_through(
            limits, options.start_order, [&] { return render_signal == 0 && writer.written(); },
            shown, device_sound.started_at);
    } else {
        end = session.render(limits, half, shown);
    }
    // Blanks the progress line and returns to its start, so that later messages do not mix with
    // what is left of it.
    if (terminal) std::fprintf(stderr, "\r%*s\r", 79, "");
    // Tested before anything is finished, so an interrupted render is abandoned rather than
    // completed. SIGINT, number 2, gives status 130.
    if (render_signal != 0) {
        sound_file.abandon();
        std::cerr << PROGRAM << ": interrupted; " << options.output << " was not written\n";
        return 128 + render_signal;
    }
    // Must come before the file is finished, as it still hands the writer the frames held back and
    // the tail of the sound.
    if (sound) sound->finish();
    if (const auto problem = sound_file.finish()) {
        complain(options.output, "cannot be written: " + *problem);
        return EXIT_FAILED;
    }
    // Reaching the bound is only noted: the file is kept and the status stays 0.
    if (end == RenderEnd::bound) {
        // A stream prints 12.5 as it stands, where std::to_string would give 12.500000.
        std::ostringstream seconds;
        seconds << options.seconds;
        std::cerr << PROGRAM << ": " << file << ": stopped at the bound of " << seconds.str()
                  << " seconds before the song "
                  << (options.loops == 1 ? "ended"
                                         : "had ended " + std::to_string(options.loops) + " times")
                  << '\n';
    }
    return 0;
}

// With several files, each one's output starts with a line naming it.
void name_file(const Options& options, const std::string& file) {
    if (options.files.size() > 1) std::cout << "file: " << file << '\n';
}

// A file that fails to load is skipped and remembered in the status, and the rest are still
// traced, each in its own session.
int trace(const Options& options) {
    int status = 0;
    for (const std::string& file : options.files) {
        ModuleSession session(file);
        if (!load(session, file)) {
            status = EXIT_FAILED;
            continue;
        }
        session.start_song();
        name_file(options, file);
        std::cout << "tick\torder\tpattern\trow\tspeed";
        for (int channel = 1; channel <= 4; ++channel) {
            std::cout << "\tsample" << channel << "\tvolume" << channel;
        }
        std::cout << '\n';
        const bool ended = session.trace(options.ticks, [](const TracedRow& row) {
            // A stream writes a byte-sized integer as a character, so the small fields go through
            // int to come out as numbers.
            std::cout << row.tick << '\t' << int{row.order} << '\t' << int{row.pattern} << '\t'
                      << int{row.row} << '\t' << int{row.speed};
            for (int channel = 0; channel < 4; ++channel) {
                std::cout << '\t' << row.sample[channel] << '\t' << int{row.volume[channel]};
            }
            std::cout << '\n';
        });
        if (!ended) {
            // Sends the rows out first, so that on a shared terminal the message follows the table
            // it is about.
            std::cout.flush();
            complain(file, "stopped at the limit of " + std::to_string(options.ticks) +
                               " ticks before the song ended");
        }
    }
    const int written = finish_output();
    return written != 0 ? written : status;
}

int info(const Options& options) {
    int status = 0;
    bool first = true;
    for (const std::string& file : options.files) {
        ModuleSession session(file);
        if (!load(session, file)) {
            status = EXIT_FAILED;
            continue;
        }
        // The blank line goes between descriptions; a file that failed to load leaves first as it
        // was, so the output never opens with one.
        if (!first) std::cout << '\n';
        first = false;
        name_file(options, file);
        session.describe(std::cout, options.seconds);
    }
    const int written = finish_output();
    return written != 0 ? written : status;
}

}  // namespace

// CLI11 throws outside parse() only for a mistake in the options built here, which every run
// of the tests would show at once.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const Parsed parsed = parse_options(arguments);
    const Options& options = parsed.options;
    // Help and version are answered before the parse error is looked at, so either wins when an
    // error is set as well.
    if (options.help) {
        std::cout << help_text(options.command);
        return finish_output();
    }
    if (options.version) {
        std::cout << PROGRAM << ' ' << FROSTWICK_VERSION << '\n';
        return finish_output();
    }
    if (parsed.error) {
        std::cerr << PROGRAM << ": " << *parsed.error << '\n';
        return EXIT_USAGE;
    }
    switch (options.command) {
        case Command::render:
            return render(options);
        case Command::play:
            return play_files(options);
        case Command::trace:
            return trace(options);
        case Command::info:
            return info(options);
        case Command::none:
            break;
    }
    // Every other command has returned by now; a run without one ends as a usage error.
    return EXIT_USAGE;
}
