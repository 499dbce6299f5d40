// The signals that end a program's work with its outputs finished or removed: Ctrl+C (SIGINT),
// SIGTERM, and SIGHUP, which a terminal sends when it closes. Every program that writes
// outputs catches the same three.
#pragma once

namespace frostwick_output {

// Sends all three to `handler`, each blocked while it runs, but for one that is ignored when
// this is called (as under nohup): it stays ignored. No SA_RESTART: a wait in progress wakes
// and looks again.
void catch_ending_signals(void (*handler)(int));

// How a message names one: "Ctrl+C (SIGINT)", "SIGTERM", "SIGHUP (the terminal closed)".
const char* ending_signal_name(int number);

}  // namespace frostwick_output
