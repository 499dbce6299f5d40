#include "host/output/ending_signals.hpp"

#include <signal.h>

namespace frostwick_output {
namespace {

constexpr int ENDING[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void catch_ending_signals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int number : ENDING) sigaddset(&action.sa_mask, number);
    action.sa_flags = 0;
    for (const int number : ENDING) {
        // One the program was started with ignored stays ignored: that is how nohup asks a
        // program to go on when its terminal closes, and how a shell starts a job in the
        // background that Ctrl+C is not meant for.
        struct sigaction inherited {};
        if (sigaction(number, nullptr, &inherited) == 0 && (inherited.sa_flags & SA_SIGINFO) == 0 &&
            inherited.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(number, &action, nullptr);
    }
}

const char* ending_signal_name(int number) {
    switch (number) {
        case SIGINT:
            return "Ctrl+C (SIGINT)";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP (the terminal closed)";
        default:
            return "a signal";
    }
}

}  // namespace frostwick_output
