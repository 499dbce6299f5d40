// A whole run of the demo on a fresh virtual PC, with keys and checks scripted at chosen moments
// of virtual time and a bound after which the run is cut off.
#pragma once

#include <cstdint>
#include <functional>

#include "demo/program.hpp"
#include "machine/machine.hpp"
#include "tests/support/program_machine.hpp"

namespace demo_test {

// The exit code of a run that did not end by itself before its bound.
inline constexpr int TIMED_OUT = 99;

constexpr machine::Tick milliseconds(uint64_t count) {
    return count * machine::TICKS_PER_SECOND / 1000;
}

class DemoRun {
  public:
    // The current directory is an empty folder unless a start time of day is all that is asked:
    // no song loads, so every scene runs silent and only ESC ends it.
    explicit DemoRun(uint32_t start_bios_ticks = 0)
        : pc_(machine::MachineConfig{.current_directory = folder_.path(),
                                     .start_bios_ticks = start_bios_ticks}) {
        pc_.load_program(frostwick_program_image());
    }

    machine::Machine& pc() { return pc_; }

    void at(machine::Tick when, std::function<void()> action) { pc_.at(when, std::move(action)); }
    void key_at(machine::Tick when, uint16_t key) {
        pc_.at(when, [this, key] { pc_.keyboard().push(key); });
    }
    // Runs until the program exits, or until `bound`; returns the exit code.
    int run(machine::Tick bound) {
        pc_.at(bound, [this] { pc_.request_exit(TIMED_OUT); });
        return pc_.run();
    }

  private:
    test_support::TemporaryFolder folder_;
    machine::Machine pc_;
};

}  // namespace demo_test
