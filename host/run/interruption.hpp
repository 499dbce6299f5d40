// How Ctrl+C (SIGINT), SIGTERM and SIGHUP (the terminal closed) end a run. The first asks the
// run to stop at its next picture, through the machine's input seam, and the run then finishes
// every output as if it had reached its end there, and leaves with 128 + the signal (130, 143,
// 129). A second signal ends the process at once (end_at_once): the temporaries of the outputs
// not yet complete are removed and the encoder is killed, all from the signal handler, from
// lists built beforehand.
#pragma once

#include <sys/types.h>

namespace host {

// Installs the handlers; SDL must be told to keep out (SDL_HINT_NO_SIGNAL_HANDLERS), which
// this does too.
void install_interruption_handlers();
// The first signal received (SIGINT, SIGTERM or SIGHUP), or 0.
int interrupting_signal();
// The exit code for a run ended by `interrupting_signal()`.
int interrupted_exit_code();
// How the signal that ended the run is named in its one line ("SIGTERM").
const char* interrupting_signal_name();

// Ends the process at once with `exit_code`, as a run that cannot go on must: every output's
// temporary removed and the encoder killed. Async-signal-safe.
[[noreturn]] void end_at_once(int exit_code);

// The encoder process to kill if the process is ended at once (0 for none).
void track_child_process(pid_t child);

}  // namespace host
