// The ending signals in every program that catches them: one the program was started with
// ignored, as nohup starts it with SIGHUP, stays ignored, and the others still end the run.
#include "host/output/ending_signals.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/program_machine.hpp"
#include "tests/support/running_program.hpp"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// One of the signal masks /proc shows for a process ("SigIgn", "SigCgt"), or nothing once
// it has gone.
std::optional<uint64_t> signal_mask(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    }
    return std::nullopt;
}

bool has(uint64_t mask, int number) {
    return (mask >> (number - 1) & 1) != 0;
}

TEST(EndingSignals, OneStartedIgnoredStaysIgnoredInEveryProgram) {
    const fs::path built = FROSTWICK_BINARY_DIR;
    const std::string song = (built / "songs" / "HereClas.MOD").string();
    const struct {
        fs::path program;
        std::vector<std::string> arguments;
        std::vector<int> ignored;
    } cases[] = {
        // It waits for a writer to its key file, a FIFO.
        {built / "frostwick",
         {"--headless", "--keys", "@input.fifo", "--wav", "run.wav"},
         {SIGHUP}},
        {built / "tools" / "frostwick-mod" / "frostwick-mod",
         {"render", song, "-o", "song.wav", "--loops", "1000", "--seconds", "20000"},
         {SIGHUP}},
        // A shell's background job starts with Ctrl+C ignored too.
        {built / "tools" / "frostwick-mod" / "frostwick-mod",
         {"play", song, "--loops", "1000", "--seconds", "86400"},
         {SIGHUP, SIGINT}},
        // It waits for a writer to its score, a FIFO.
        {built / "tools" / "compose" / "compose", {"input.fifo", "song.mod"}, {SIGHUP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.filename().string() + " " + c.arguments.front());
        if (!fs::exists(c.program)) continue;  // not part of this build
        test_support::TemporaryFolder folder;
        ASSERT_EQ(mkfifo((folder.path() / "input.fifo").c_str(), 0600), 0);
        test_support::ChildSetup setup;
        setup.set = {{"SDL_AUDIODRIVER", "dummy"}};
        setup.ignored = c.ignored;
        test_support::RunningProgram run(c.program, c.arguments, folder.path(), setup);
        // Once SIGTERM is caught, the program has set up every one it catches.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::optional<uint64_t> caught;
        while (std::chrono::steady_clock::now() < until) {
            caught = signal_mask(run.pid(), "SigCgt");
            if (caught && has(*caught, SIGTERM)) break;
            std::this_thread::sleep_for(milliseconds(10));
        }
        ASSERT_TRUE(caught && has(*caught, SIGTERM)) << "the program never caught SIGTERM";
        const std::optional<uint64_t> ignored = signal_mask(run.pid(), "SigIgn");
        ASSERT_TRUE(ignored);
        for (const int number : c.ignored) {
            EXPECT_TRUE(has(*ignored, number)) << number << " is no longer ignored";
            EXPECT_FALSE(has(*caught, number)) << number << " is caught";
            run.signal(number);
        }
        // Ignored, they leave the run going: SIGTERM, sent a while later, is what ends it.
        std::this_thread::sleep_for(milliseconds(300));
        run.signal(SIGTERM);
        const test_support::ProgramRun outcome = run.wait(std::chrono::seconds(30));
        EXPECT_EQ(outcome.exit_code, 128 + SIGTERM) << outcome.errors;
    }
}

}  // namespace
