// frostwick: runs the demo on the virtual PC, in a window or headless.
//
// The composition: the options become the machine's configuration and the sinks (the window
// when there is one, the recorder always); the scripted keys and the time bound become moments
// on the machine's clock; then the program runs until it exits, the window is closed, or the
// bound is reached.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "demo/program.hpp"
#include "host/options.hpp"
#include "host/pacing.hpp"
#include "host/recorder.hpp"
#include "host/sdl_window.hpp"
#include "host/sink_group.hpp"
#include "host/virtual_seconds.hpp"
#include "machine/machine.hpp"

namespace {

machine::MachineConfig machine_config(const host::HostOptions& options) {
    machine::MachineConfig config;
    config.current_directory = options.directory;
    const host::TimeOfDay& time = options.start_time;
    config.start_bios_ticks =
        machine::bios_ticks_for_time(time.hour, time.minute, time.second, time.hundredths);
    // Nobody hears a headless run: its sound devices still run, but nothing is resampled for
    // the host (a recording of the sound would need it back).
    if (options.display == host::DisplayMode::headless) {
        config.sound_output = machine::SoundOutput::off;
    }
    return config;
}

}  // namespace

int main(int argc, char** argv) {
    const host::ParsedOptions parsed = host::parse_options(argc, argv, std::cout, std::cerr);
    if (!parsed.options) return parsed.exit_code;
    const host::HostOptions& options = *parsed.options;

    host::SinkGroup sinks;
    host::Recorder recorder(options, std::cerr);
    sinks.add(recorder);

    host::WallClockPacing pacing;
    std::unique_ptr<host::SdlWindow> window;
    if (options.display == host::DisplayMode::window) {
        std::string problem;
        window = host::SdlWindow::open(pacing, problem);
        if (!window) {
            std::cerr << "frostwick: " << problem << "\n";
            return 1;
        }
        sinks.add(*window);
        recorder.set_window_frame_source(
            [&window](host::RgbaImage& image) { return window->read_frame(image); });
    }

    machine::Machine pc(machine_config(options), &sinks);
    pc.load_program(frostwick_program_image());
    if (window) window->attach(pc);
    for (const host::ScriptedKey& key : options.keys) {
        pc.at(key.when, [&pc, code = key.code] { pc.keyboard().push(code); });
    }
    recorder.attach(pc);
    // Armed last, so that a key or a dump due at the bound itself still happens.
    if (options.time_bound) {
        const machine::Tick bound = *options.time_bound;
        pc.at(bound, [&pc, bound] {
            std::cerr << "frostwick: stopped at the time bound of "
                      << host::format_virtual_seconds(bound) << " of virtual time\n";
            pc.request_exit(0);
        });
    }

    const int exit_code = pc.run();
    const bool recorded = recorder.finish();
    return recorded ? exit_code : 1;
}
