// frostwick: runs the demo on the virtual PC, in a window or headless.
//
// The composition: the options become the machine's configuration, its sinks (the window when
// there is one, the outputs always) and its one input (the window's events, the scripted keys,
// a signal's request to end); the outputs' moments and the time bound go on the machine's
// clock; then the program runs until it exits, the window is closed or the bound is reached,
// and the outputs are finished where it stopped. This is the one place that holds the machine.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "demo/program.hpp"
#include "host/run/host_clock.hpp"
#include "host/run/interruption.hpp"
#include "host/run/machine_setup.hpp"
#include "host/run/options.hpp"
#include "host/run/output_paths.hpp"
#include "host/run/run_input.hpp"
#include "host/run/run_outputs.hpp"
#include "host/run/sink_group.hpp"
#include "host/run/songs.hpp"
#include "host/run/window_side.hpp"

namespace {

// --help and --version on a full device, or a closed pipe, are a failure like any other write.
int after_usage_text(int exit_code) {
    std::cout.flush();
    if (std::fflush(stdout) == 0 && std::cout) return exit_code;
    std::fprintf(stderr, "frostwick: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
}

// The display's server went away: nothing can be shown, and the window's library is past use.
void end_on_lost_display() {
    std::fputs("frostwick: the display was lost; the outputs not yet complete were removed\n",
               stderr);
    host::end_at_once(1);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything that writes a file or starts a process: Ctrl+C, SIGTERM and SIGHUP end
    // the run at its next picture with every output finished.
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
    host::RunOutputs outputs(options, std::cerr);
    sinks.add(outputs.recorder());
    // The window first, so that a missing display is the one thing said, before any file is
    // written or device opened.
    std::unique_ptr<host::WindowSide> window;
    if (options.display == host::DisplayMode::window) {
        std::string problem;
        window = host::WindowSide::open(options, end_on_lost_display, problem);
        if (!window) {
            std::cerr << "frostwick: " << problem << "\n";
            return 1;
        }
    }
    host::RunInput input(window ? &window->input() : nullptr, options.keys);
    if (const int failed = outputs.open(sinks, input, window ? &window->input() : nullptr)) {
        return failed;
    }
    if (window) window->start(sinks, outputs.recorder());

    machine::Machine pc(host::machine_config(options), &sinks, &input);
    pc.load_program(frostwick_program_image());
    host::report_song_problems(
        pc.dos(),
        {options.directory, host::bound_without_esc(options.display == host::DisplayMode::headless,
                                                    options.keys, options.time_bound)},
        std::cerr);
    input.arm(pc);
    outputs.arm(pc);
    const auto started = std::chrono::steady_clock::now();
    const int exit_code = pc.run();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    return outputs.finish(pc, exit_code, wall, window ? window->sound() : nullptr);
}
