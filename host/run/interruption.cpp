/*
 * Records the first ending signal for the run to look at, and lets a second one end the process
 * from the handler itself.
 */
#include "host/run/interruption.hpp"

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "host/output/ending_signals.hpp"
#include "host/output/temporaries.hpp"

namespace host {
namespace {

std::atomic<pid_t> child{0};
volatile sig_atomic_t first_signal = 0;

static_assert(std::atomic<pid_t>::is_always_lock_free);

void on_signal(int number) {
    // The first number is kept, so SIGTERM followed by Ctrl+C still leaves with 128 + 15 = 143.
    if (first_signal == 0) {
        first_signal = number;
        return;
    }
    end_at_once(128 + first_signal);
}

}  // namespace

void install_interruption_handlers() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    frostwick_output::catch_ending_signals(on_signal);
}

// Only async-signal-safe calls here: unlinkat, kill, _exit.
void end_at_once(int exit_code) {
    frostwick_output::remove_temporaries();
    const pid_t encoder = child.load(std::memory_order_acquire);
    // kill with 0 would signal the whole process group, this process included, so 0 has to mean no
    // encoder.
    if (encoder > 0) ::kill(encoder, SIGKILL);
    ::_exit(exit_code);
}

const char* interrupting_signal_name() {
    return frostwick_output::ending_signal_name(first_signal);
}

int interrupting_signal() {
    return first_signal;
}

int interrupted_exit_code() {
    return first_signal == 0 ? 0 : 128 + first_signal;
}

void track_child_process(pid_t process) {
    child.store(process, std::memory_order_release);
}

}  // namespace host
