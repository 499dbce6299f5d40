// How Ctrl+C (SIGINT) and SIGTERM end a run. The first asks the run to stop at its next
// picture, through the machine's input seam, and the run then finishes every output as if it
// had reached its end there, and leaves with 128 + the signal (130, 143). A second signal ends
// the process at once: the temporaries of the outputs not yet complete are removed and the
// encoder is killed, all from the signal handler, from a list built beforehand.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "machine/host_input.hpp"

namespace host {

// Installs the handlers; SDL must be told to keep out (SDL_HINT_NO_SIGNAL_HANDLERS), which
// this does too.
void install_interruption_handlers();
// The first signal received (SIGINT or SIGTERM), or 0.
int interrupting_signal();
// The exit code for a run ended by `interrupting_signal()`.
int interrupted_exit_code();

// A temporary file to remove if the process is ended at once. Kept in a fixed table, so the
// handler reads it without allocating; a name too long for the table is not kept (and a
// second signal then leaves that one file).
class TrackedTemporary {
  public:
    TrackedTemporary() = default;
    explicit TrackedTemporary(const std::filesystem::path& path) { track(path); }
    ~TrackedTemporary() { release(); }
    TrackedTemporary(const TrackedTemporary&) = delete;
    TrackedTemporary& operator=(const TrackedTemporary&) = delete;
    void track(const std::filesystem::path& path);
    // The file is no longer a temporary (renamed into place, or already removed).
    void release();

  private:
    int slot_ = -1;
};

// The encoder process to kill if the process is ended at once (0 for none).
void track_child_process(pid_t child);

// The machine's input: what `inner` reports (the window's events, when there is one), and a
// request to end once a signal has come.
class InterruptibleInput final : public machine::HostInput {
  public:
    explicit InterruptibleInput(machine::HostInput* inner) : inner_(inner) {}
    void poll(machine::Tick tick, machine::InputReport& report) override;

  private:
    machine::HostInput* inner_;
};

}  // namespace host
