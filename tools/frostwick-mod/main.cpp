// frostwick-mod: plays a module through the system's own player on a fresh virtual PC, to a
// WAV file (render), as a table of played rows (trace), or describes it (info).
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "tools/frostwick-mod/module_session.hpp"
#include "tools/frostwick-mod/wav_file.hpp"

namespace {

constexpr const char* PROGRAM = "frostwick-mod";
constexpr double DEFAULT_SECONDS = 600;
constexpr double MAX_SECONDS = 86400;  // a day of 8-bit stereo stays inside a WAV file's 4 GiB
constexpr uint32_t PLAYER_TICKS_PER_SECOND = 50;  // the player's ticks at its first tempo, 125
constexpr int EXIT_BAD_FILE = 1;
constexpr int EXIT_USAGE = 2;

void complain(const std::filesystem::path& file, const std::string& problem) {
    std::cerr << PROGRAM << ": " << file.string() << ": " << problem << '\n';
}

// Loads the module, or says in one line why not.
bool load(frostwick_mod::ModuleSession& session, const std::filesystem::path& file) {
    if (const auto problem = session.load()) {
        complain(file, *problem);
        return false;
    }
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

void show_progress(const frostwick_mod::RenderProgress& progress, uint32_t rate) {
    constexpr int WIDTH = 30;
    const double done =
        static_cast<double>(progress.frames) / static_cast<double>(progress.max_frames);
    const int filled = static_cast<int>(done * WIDTH);
    const uint64_t seconds = progress.frames / rate;
    std::fprintf(stderr, "\r[%-*s] %2llu:%02llu  position %3d/%-3d  song ends %u", WIDTH,
                 std::string(static_cast<std::size_t>(std::min(filled, WIDTH)), '#').c_str(),
                 static_cast<unsigned long long>(seconds / 60),
                 static_cast<unsigned long long>(seconds % 60), progress.song_position,
                 progress.song_length, progress.song_ends);
}

int render(const std::filesystem::path& file, const std::filesystem::path& output, uint32_t loops,
           double seconds) {
    frostwick_mod::ModuleSession session(file);
    if (!load(session, file)) return EXIT_BAD_FILE;
    session.start_song();
    const uint32_t rate = session.mix_rate();
    frostwick_mod::WavFile wav(output, rate);
    if (!wav.is_open()) {
        complain(output, "cannot be written");
        return EXIT_BAD_FILE;
    }
    const bool terminal = isatty(STDERR_FILENO) != 0;
    const frostwick_mod::RenderLimits limits{
        .song_ends = loops, .max_frames = static_cast<uint64_t>(std::ceil(seconds * rate))};
    const bool ended = session.render(
        limits, [&wav](const uint8_t* bytes, std::size_t count) { wav.write(bytes, count); },
        terminal ? [rate](const frostwick_mod::RenderProgress& p) { show_progress(p, rate); }
                 : std::function<void(const frostwick_mod::RenderProgress&)>{});
    if (terminal) std::fprintf(stderr, "\r%*s\r", 79, "");
    if (!wav.finish()) {
        complain(output, "cannot be written");
        return EXIT_BAD_FILE;
    }
    if (!ended) {
        std::cerr << PROGRAM << ": " << file.string() << ": stopped at the bound of " << seconds
                  << " seconds before the song "
                  << (loops == 1 ? "ended" : "had ended " + std::to_string(loops) + " times")
                  << '\n';
    }
    return 0;
}

int trace(const std::filesystem::path& file, uint32_t ticks) {
    frostwick_mod::ModuleSession session(file);
    if (!load(session, file)) return EXIT_BAD_FILE;
    session.start_song();
    std::cout << "tick\torder\tpattern\trow\tspeed";
    for (int channel = 1; channel <= 4; ++channel) {
        std::cout << "\tsample" << channel << "\tvolume" << channel;
    }
    std::cout << '\n';
    session.trace(ticks, [](const frostwick_mod::TracedRow& row) {
        std::cout << row.tick << '\t' << int{row.order} << '\t' << int{row.pattern} << '\t'
                  << int{row.row} << '\t' << int{row.speed};
        for (int channel = 0; channel < 4; ++channel) {
            std::cout << '\t' << row.sample[channel] << '\t' << int{row.volume[channel]};
        }
        std::cout << '\n';
    });
    std::cout.flush();
    return std::cout.good() ? 0 : EXIT_BAD_FILE;
}

int info(const std::filesystem::path& file) {
    frostwick_mod::ModuleSession session(file);
    if (!load(session, file)) return EXIT_BAD_FILE;
    session.describe(std::cout);
    return 0;
}

}  // namespace

// CLI11 throws outside parse() only for a mistake in the options built here, which every run
// of the tests would show at once.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
    CLI::App app{
        "Plays a 31-sample, four-channel module through Frostwick's own player on a "
        "fresh virtual PC. The module's folder is the DOS current directory and the "
        "file is opened by its name, which must be a DOS 8.3 name.",
        PROGRAM};
    app.require_subcommand(1);

    std::string file;
    std::string output;
    uint32_t loops = 1;
    double seconds = DEFAULT_SECONDS;
    uint32_t ticks = static_cast<uint32_t>(DEFAULT_SECONDS) * PLAYER_TICKS_PER_SECOND;

    CLI::App* render_command = app.add_subcommand(
        "render",
        "Render the module to a WAV file of 8-bit unsigned stereo at the mixing rate: "
        "every output half in order, exactly as the mixer wrote it.");
    render_command->add_option("FILE", file, "the module file")->required();
    render_command->add_option("-o,--output", output, "the WAV file to write")->required();
    render_command->add_option("--loops", loops, "stop when the song has ended this many times")
        ->check(CLI::Range(1u, 1000u))
        ->capture_default_str();
    render_command->add_option("--seconds", seconds, "stop after this much music in any case")
        ->check(CLI::Range(0.02, MAX_SECONDS))
        ->capture_default_str();

    CLI::App* trace_command = app.add_subcommand(
        "trace",
        "Print one tab-separated line per played row: tick, order, pattern, row, speed, "
        "then each channel's sample and volume after the row. Stops at the first song end.");
    trace_command->add_option("FILE", file, "the module file")->required();
    trace_command->add_option("--ticks", ticks, "stop after this many ticks in any case")
        ->check(CLI::Range(1u, 100000000u))
        ->capture_default_str();

    CLI::App* info_command = app.add_subcommand(
        "info",
        "Print the title, song length, restart position, pattern count, order list and "
        "each sample's length, volume and loop.");
    info_command->add_option("FILE", file, "the module file")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return EXIT_USAGE;
    }

    if (render_command->parsed()) return render(file, output, loops, seconds);
    if (trace_command->parsed()) return trace(file, ticks);
    return info(file);
}
