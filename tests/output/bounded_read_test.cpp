// Inputs read whole to a bound: what is kept, what is refused, and a wait a signal ends.
#include "host/output/bounded_read.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/program_machine.hpp"

namespace {

namespace fs = std::filesystem;
using frostwick_output::BoundedRead;
using frostwick_output::read_bounded;
using Outcome = frostwick_output::BoundedRead::Outcome;

TEST(BoundedRead, KeepsWhatFitsAndRefusesTheRest) {
    test_support::TemporaryFolder folder;
    folder.write("eight", "12345678");
    folder.write("empty", "");
    struct Case {
        fs::path path;
        std::size_t limit;
        Outcome outcome;
        std::string bytes_or_error;
    };
    // The limit is inclusive: eight bytes pass a limit of 8 and are refused at 7, and an empty
    // file passes even a limit of 0. /dev/zero has no end, so only the bound can finish that read.
    const Case cases[] = {
        {folder.path() / "eight", 8, Outcome::read, "12345678"},
        {folder.path() / "eight", 7, Outcome::too_long, ""},
        {folder.path() / "empty", 0, Outcome::read, ""},
        {"/dev/zero", 100000, Outcome::too_long, ""},
        {folder.path() / "missing", 8, Outcome::failed, "does not exist"},
        {folder.path(), 8, Outcome::failed, "is a folder"},
        {"", 8, Outcome::failed, "no file name"},
    };
    for (const Case& test : cases) {
        const BoundedRead read = read_bounded(test.path, test.limit);
        EXPECT_EQ(read.outcome, test.outcome) << test.path;
        // Only a failure is compared by its message; a too_long result must therefore hand back no
        // bytes, not the part that fitted.
        EXPECT_EQ(test.outcome == Outcome::failed ? read.error : read.bytes, test.bytes_or_error)
            << test.path;
    }
    // A bound is named in a larger unit when it is a whole number of them: 4096 is 4 x 1024, while
    // 1000 stays in bytes.
    EXPECT_EQ(frostwick_output::bound_in_words(1024 * 1024), "1 MiB");
    EXPECT_EQ(frostwick_output::bound_in_words(16 * 1024 * 1024), "16 MiB");
    EXPECT_EQ(frostwick_output::bound_in_words(4096), "4 KiB");
    EXPECT_EQ(frostwick_output::bound_in_words(1000), "1000 bytes");
}

std::atomic<bool> stop_asked{false};
bool stop_is_asked() {
    return stop_asked.load();
}
// It does nothing, but it has to be installed: the default action of SIGUSR1 would end the whole
// test process.
void wake(int) {}

// A FIFO that nobody writes holds the open; a signal wakes it, and the stop is seen.
TEST(BoundedRead, AStopEndsAWaitForAWriter) {
    test_support::TemporaryFolder folder;
    const fs::path fifo = folder.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The empty braces leave sa_flags at 0, without SA_RESTART, so the signal makes a blocked open
    // fail with EINTR instead of resuming it.
    struct sigaction action {};
    action.sa_handler = wake;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    sigaction(SIGUSR1, &action, &previous);
    stop_asked = false;
    const pthread_t reader_thread = pthread_self();
    std::thread stopper([reader_thread] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Set before the signal goes out, so that the woken reader already finds the stop when it
        // asks.
        stop_asked = true;
        pthread_kill(reader_thread, SIGUSR1);
    });
    const BoundedRead read = read_bounded(fifo, 64, stop_is_asked);
    stopper.join();
    // Put back only after the join, when the signal has been sent and can no longer meet the
    // default action.
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(read.outcome, Outcome::stopped);
}

}  // namespace
