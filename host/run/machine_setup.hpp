// What the options make of the virtual PC: its configuration, and how long a headless run
// will last, known ahead for the video's progress line.
#pragma once

#include "host/run/options.hpp"
#include "machine/machine.hpp"

namespace host {

machine::MachineConfig machine_config(const HostOptions& options);

// Runs are deterministic, so a silent run of its own, with the same keys and bound and nobody
// watching, ends where the real one will (the songs' own lengths decide it), in a fraction of
// a second. In the window the user decides, and only a bound is known (0 for none).
machine::Tick expected_run_ticks(const HostOptions& options);

}  // namespace host
