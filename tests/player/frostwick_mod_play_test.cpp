// frostwick-mod play on a terminal, driven through a pseudo-terminal as a user would drive it:
// what it shows, within 40 columns and at most ten redraws a second, and its keys.
// The tool and its library are built natively only.
#if defined(FROSTWICK_MOD_PROGRAM) && defined(FROSTWICK_MOD_SESSION)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/player/player_fixture.hpp"
#include "tests/support/child_process.hpp"
#include "tools/frostwick-mod/play_display.hpp"

extern char** environ;

namespace player_test {
namespace {

constexpr const char* TOOL = FROSTWICK_MOD_PROGRAM;

using Clock = std::chrono::steady_clock;

// The tool on the far side of a pseudo-terminal: standard input, output and error are the
// terminal, as in a user's shell.
class TerminalRun {
  public:
    explicit TerminalRun(const std::vector<std::string>& arguments) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        // The tool must not hold its own terminal's far end, or closing it would close nothing.
        if (master_ >= 0) fcntl(master_, F_SETFD, FD_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const char* terminal = ptsname(master_);
        if (terminal == nullptr) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd < 3; ++fd) {
            posix_spawn_file_actions_addopen(&actions, fd, terminal, O_RDWR, 0);
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        std::vector<std::string> words{TOOL};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&child_, TOOL, &actions, &attributes, argv.data(), environ) != 0) {
            child_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~TerminalRun() {
        if (child_ > 0 && exit_code_ < 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    bool started() const { return child_ > 0; }
    pid_t child() const { return child_; }
    // Whether the terminal is in its usual modes, lines edited and keys echoed.
    bool in_line_mode() const {
        termios modes{};
        return tcgetattr(master_, &modes) == 0 && (modes.c_lflag & ICANON) != 0 &&
               (modes.c_lflag & ECHO) != 0;
    }
    // Closes the terminal, as a window closed under the shell does.
    void hang_up() {
        close(master_);
        master_ = -1;
    }
    void press(const std::string& keys) {
        EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads what it shows until `text` has appeared (true) or a few seconds have passed.
    bool wait_for(const std::string& text) {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (shown_.find(text, searched_from_) == std::string::npos) {
            if (Clock::now() > until || !read_some(until)) return false;
        }
        searched_from_ = shown_.find(text, searched_from_) + text.size();
        return true;
    }
    // Reads for `how_long`.
    void read_for(std::chrono::milliseconds how_long) {
        const auto until = Clock::now() + how_long;
        while (Clock::now() < until && read_some(until)) {
        }
    }
    // Its exit code once it has ended, within a few seconds.
    int exit_code() {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (exit_code_ < 0 && Clock::now() < until) {
            int status = 0;
            if (waitpid(child_, &status, WNOHANG) == child_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                read_some(Clock::now() + std::chrono::milliseconds(50));
            }
        }
        return exit_code_;
    }
    const std::string& shown() const { return shown_; }

  private:
    bool read_some(Clock::time_point until) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) return true;
        char bytes[4096];
        const ssize_t count = read(master_, bytes, sizeof bytes);
        if (count <= 0) return false;
        shown_.append(bytes, static_cast<std::size_t>(count));
        return true;
    }

    int master_ = -1;
    pid_t child_ = -1;
    int exit_code_ = -1;
    std::string shown_;
    std::size_t searched_from_ = 0;
};

class FrostwickModPlay : public PlayerTest {
  protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }

    // A song of a minute or more: one looping note, and a vibrato on two rows.
    std::string long_song(const std::string& name, const std::string& title) {
        ModuleBuilder module;
        module.title(title)
            .orders({0, 0, 0, 0})
            .sample(1, {.data = ramp_bytes(200), .loop_length = 200})
            .cell(0, 0, 0, {.period = 428, .sample = 1, .effect = 0x0F, .param = 31})
            .cell(0, 1, 0, {.effect = 0x04, .param = 0x44})
            .cell(0, 2, 1, {.effect = 0x04, .param = 0x44});
        return folder_.write(name, module.bytes()).string();
    }
};

TEST_F(FrostwickModPlay, KeysMoveShowHelpAndQuit) {
    const std::string first = long_song("ONE.MOD", "first song");
    const std::string second = long_song("TWO.MOD", "second song");
    TerminalRun run({first, second});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for("1 of 2  first song")) << run.shown();
    EXPECT_TRUE(run.wait_for("skips: vibrato")) << run.shown();
    EXPECT_TRUE(run.wait_for("vol 100%")) << run.shown();
    run.press("-");
    EXPECT_TRUE(run.wait_for("vol 90%")) << run.shown();
    run.press(" ");
    EXPECT_TRUE(run.wait_for("paused ")) << run.shown();
    run.press(" l");
    EXPECT_TRUE(run.wait_for("loop order")) << run.shown();
    run.press("\x1b[C");
    EXPECT_TRUE(run.wait_for("order 1/4")) << run.shown();
    run.press("n");
    ASSERT_TRUE(run.wait_for("2 of 2  second song")) << run.shown();
    run.press("h");
    EXPECT_TRUE(run.wait_for("  p/n         previous/next file")) << run.shown();
    run.press("p");
    EXPECT_TRUE(run.wait_for("1 of 2  first song")) << run.shown();

    // At most ten redraws a second: the status line is drawn over itself after a return.
    const std::size_t before = run.shown().size();
    const auto start = Clock::now();
    run.read_for(std::chrono::milliseconds(1000));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string drawn = run.shown().substr(before);
    const auto redraws = static_cast<double>(std::count(drawn.begin(), drawn.end(), '\r'));
    EXPECT_GE(redraws, 1) << drawn;
    EXPECT_LE(redraws, 10 * seconds + 2) << drawn;

    run.press("q");
    EXPECT_EQ(run.exit_code(), 0) << run.shown();
    // Every line and every drawing of the status line fits 40 columns.
    std::string line;
    for (const char c : run.shown()) {
        if (c == '\r' || c == '\n') {
            EXPECT_LE(line.size(), 40u) << line;
            line.clear();
        } else {
            line += c;
        }
    }
}

// Elapsed and total time are what is heard: through a device, at the rate its clock plays the
// 22,000 Hz mix (22,727 Hz on the card, 22,096 Hz on the speaker), from --start on too. Two
// passes of the long song are 5:16 of the mix, and its order 2 starts 1:19 in.
TEST_F(FrostwickModPlay, TimesAreAtTheRateTheDevicePlays) {
    const std::string song = long_song("ONE.MOD", "first song");
    const struct {
        std::vector<std::string> options;
        std::string shown;
    } cases[] = {
        {{}, "0:00/5:16"},
        {{"--through", "card"}, "0:00/5:06"},
        {{"--through", "speaker"}, "0:00/5:15"},
        {{"--start", "2"}, "1:19/5:16"},
        {{"--through", "card", "--start", "2"}, "1:16/5:06"},
    };
    for (const auto& [options, shown] : cases) {
        std::vector<std::string> arguments = {song, "--loops", "2"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        TerminalRun run(arguments);
        ASSERT_TRUE(run.started());
        EXPECT_TRUE(run.wait_for(shown)) << shown << run.shown();
        run.press("q");
        EXPECT_EQ(run.exit_code(), 0) << run.shown();
    }
}

// Ended by a signal while it plays, Ctrl+C typed at the terminal among them, it puts the
// terminal's modes back and ends with 128 + the signal; and so when the terminal closes.
TEST_F(FrostwickModPlay, ASignalEndsItWithTheTerminalPutBack) {
    const std::string song = long_song("ONE.MOD", "first song");
    enum class Sent : uint8_t { typed, killed, terminal_closed };
    const struct {
        Sent sent;
        int signal;
    } cases[] = {
        {Sent::typed, SIGINT},
        {Sent::killed, SIGTERM},
        {Sent::killed, SIGHUP},
        {Sent::terminal_closed, SIGHUP},
    };
    for (const auto& [sent, signal] : cases) {
        TerminalRun run({song});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.wait_for("vol 100%")) << run.shown();
        EXPECT_FALSE(run.in_line_mode()) << signal;
        if (sent == Sent::typed) run.press("\x03");
        if (sent == Sent::killed) kill(run.child(), signal);
        if (sent == Sent::terminal_closed) run.hang_up();
        EXPECT_EQ(run.exit_code(), 128 + signal) << signal << run.shown();
        if (sent != Sent::terminal_closed) {
            EXPECT_TRUE(run.in_line_mode()) << signal;
        }
    }
}

// Off a terminal the lines above the status line are all there is: no status line, no codes.
TEST_F(FrostwickModPlay, OffATerminalOnlyPlainLines) {
    const std::string first = long_song("ONE.MOD", "first song");
    const test_support::TemporaryFolder output;
    const test_support::ProgramRun run =
        test_support::run_program(TOOL, {"play", first, first, "--seconds", "1.5"}, output.path());
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.errors,
              "1 of 2  first song\nskips: vibrato\n2 of 2  first song\nskips: vibrato\n");
}

// The lines the status shows, and the keys' bytes, as a table.
TEST(PlayDisplay, LinesFitAndKeysRead) {
    using frostwick_mod::Key;
    frostwick_mod::PlayStatus status;
    status.position = 127;
    status.song_length = 128;
    status.row = 63;
    status.elapsed_seconds = 3599;
    status.total_seconds = 86400;
    status.paused = true;
    EXPECT_LE(frostwick_mod::status_line(status).size(), 39u) << frostwick_mod::status_line(status);
    status = {};
    status.position = 3;
    status.song_length = 12;
    status.row = 7;
    status.elapsed_seconds = 83.5;
    status.total_seconds = 220;
    status.volume_percent = 80;
    EXPECT_EQ(frostwick_mod::status_line(status), "order 3/12 row 7  1:23/3:40  vol 80%");

    std::vector<frostwick_mod::SkippedEffect> skipped;
    for (const char* name : {"vibrato", "arpeggio", "portamento up", "portamento down",
                             "tone portamento", "tremolo"}) {
        skipped.push_back({name, name, 1});
    }
    EXPECT_EQ(frostwick_mod::skips_line(skipped), "skips: vibrato, arpeggio, 4 more");
    EXPECT_EQ(frostwick_mod::skips_line({skipped.begin(), skipped.begin() + 2}),
              "skips: vibrato, arpeggio");
    EXPECT_EQ(frostwick_mod::header_line(2, 2, "", "songs/tune.mod"), "2 of 2  tune.mod");

    const struct {
        std::string bytes;
        std::vector<Key> keys;
        std::size_t taken;
    } cases[] = {
        {" ", {Key::pause}, 1},
        {"\x1b[D", {Key::order_back}, 3},
        {"\x1bOC", {Key::order_on}, 3},
        {"\x1b[", {}, 0},
        {"\x1b", {}, 0},
        {"x", {}, 1},
        {"?", {Key::help}, 1},
        {"=", {Key::louder}, 1},
    };
    for (const auto& c : cases) {
        std::vector<Key> keys;
        EXPECT_EQ(frostwick_mod::read_key(c.bytes, 0, keys), c.taken) << c.bytes;
        EXPECT_EQ(keys, c.keys) << c.bytes;
    }
}

}  // namespace
}  // namespace player_test

#endif
