// compose: turns a score text into a module file.
//
//     compose SCORE MODULE
//
// A fault in the score is reported as SCORE:LINE: message, and nothing is written (exit 1). A
// usage mistake, a module that would be the score itself, or a score longer than
// SCORE_LIMIT_BYTES is one line and exit 2. The module is written by the project's one writer
// (host/output): a temporary beside it renamed into place, a device or FIFO written straight.

#include <csignal>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "host/output/bounded_read.hpp"
#include "host/output/ending_signals.hpp"
#include "host/output/output_file.hpp"
#include "tools/compose/module_builder.hpp"
#include "tools/compose/score_reader.hpp"

namespace {

// The longest score read: the three songs are under 10 KiB each, and a source that never ends
// (a character device) is refused here instead of filling the memory.
constexpr std::size_t SCORE_LIMIT_BYTES = 1024 * 1024;
constexpr int USAGE_ERROR = 2;

volatile std::sig_atomic_t stop_signal = 0;

void on_signal(int number) {
    if (stop_signal == 0) stop_signal = number;
}

bool told_to_stop() {
    return stop_signal != 0;
}

// Ctrl+C, SIGTERM and SIGHUP while reading or writing: the read or write in progress is given
// up, the temporary removed, and the exit code is 128 + the signal. A wait for a FIFO wakes
// and looks at the flag.
void install_signal_handlers() {
    frostwick_output::catch_ending_signals(on_signal);
}

int stopped_exit_code() {
    std::cerr << "compose: stopped by a signal; nothing was written\n";
    return 128 + stop_signal;
}

}  // namespace

// Nothing leaves main as an exception: whatever goes wrong is one line.
int main(int argc, char** argv) try {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << "usage: compose SCORE MODULE\n"
                     "Writes the score as a 31-sample, four-channel module file.\n";
        return 0;
    }
    if (argc != 3) {
        std::cerr << "usage: compose SCORE MODULE\n";
        return USAGE_ERROR;
    }
    install_signal_handlers();
    const std::string score_path = argv[1];
    const std::string module_path = argv[2];
    if (frostwick_output::same_file(score_path, module_path)) {
        std::cerr << "compose: the module " << module_path << " is the score " << score_path
                  << " itself; give another name\n";
        return USAGE_ERROR;
    }

    const frostwick_output::BoundedRead score =
        frostwick_output::read_bounded(score_path, SCORE_LIMIT_BYTES, told_to_stop);
    switch (score.outcome) {
        case frostwick_output::BoundedRead::Outcome::read:
            break;
        case frostwick_output::BoundedRead::Outcome::failed:
            std::cerr << "compose: cannot read " << score_path << ": " << score.error << "\n";
            return 1;
        case frostwick_output::BoundedRead::Outcome::too_long:
            std::cerr << "compose: " << score_path << " is longer than "
                      << frostwick_output::bound_in_words(SCORE_LIMIT_BYTES)
                      << ", the most a score may be\n";
            return USAGE_ERROR;
        case frostwick_output::BoundedRead::Outcome::stopped:
            return stopped_exit_code();
    }

    std::vector<uint8_t> module;
    try {
        module = compose::build_module(compose::read_score(score.bytes));
    } catch (const compose::ScoreError& error) {
        std::cerr << score_path << ":" << error.line() << ": " << error.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << "compose: " << score_path << ": not enough memory to build the module\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "compose: " << score_path << ": " << error.what() << "\n";
        return 1;
    }
    if (told_to_stop()) return stopped_exit_code();

    frostwick_output::OutputFile out;
    if (const auto problem = out.open(module_path)) {
        // Opening a FIFO waits for its reader; a signal ends the wait.
        if (told_to_stop()) return stopped_exit_code();
        std::cerr << "compose: cannot write " << module_path << ": " << *problem << "\n";
        return 1;
    }
    out.stop_on(&stop_signal);
    out.write(module.data(), module.size());
    if (told_to_stop()) {
        out.abandon();
        return stopped_exit_code();
    }
    if (const auto problem = out.commit()) {
        if (told_to_stop()) return stopped_exit_code();
        std::cerr << "compose: cannot write " << module_path << ": " << *problem << "\n";
        return 1;
    }
    return 0;
} catch (const std::exception& error) {
    std::cerr << "compose: " << error.what() << "\n";
    return 1;
}
