/*
 * Maps the options to a MachineConfig, and foretells a headless run's length by playing the same
 * configuration through on a scratch machine.
 */
#include "host/run/machine_setup.hpp"

#include "demo/program.hpp"
#include "host/run/run_input.hpp"
#include "host/run/sink_group.hpp"

namespace host {

machine::MachineConfig machine_config(const HostOptions& options) {
    machine::MachineConfig config;
    config.current_directory = options.directory;
    // start_at_host_time is not looked at here, so start_time must already hold the host's time
    // when that is set.
    const TimeOfDay& time = options.start_time;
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
    if (options.display == DisplayMode::headless && !options.wav_file && !options.video_file) {
        config.sound_output = machine::SoundOutput::off;
    }
    return config;
}

machine::Tick expected_run_ticks(const HostOptions& options) {
    if (options.display == DisplayMode::window) return options.time_bound.value_or(0);
    machine::MachineConfig config = machine_config(options);
    // machine_config leaves the sound output on for --wav or --video; the length does not need it.
    config.sound_output = machine::SoundOutput::off;
    SinkGroup nobody;
    RunInput keys(nullptr, options.keys);
    machine::Machine scratch(config, &nobody, &keys);
    scratch.load_program(frostwick_program_image());
    keys.arm(scratch);
    // Armed before run(), or the scratch run could go past the bound and the result would be too
    // long.
    if (options.time_bound) {
        scratch.at(*options.time_bound, [&scratch] { scratch.request_exit(0); });
    }
    scratch.run();
    return scratch.now();
}

}  // namespace host
