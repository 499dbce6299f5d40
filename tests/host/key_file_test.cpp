// Key files read back: their clock line, their keys, and what a bad one is told, by line; and
// a script pressed on a machine in its order, however long.
#include "host/shared/keys/key_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "demo/program.hpp"
#include "host/run/run_input.hpp"
#include "machine/machine.hpp"
#include "tests/host/frostwick_process.hpp"
#include "tests/support/program_machine.hpp"
#include "tests/support/running_program.hpp"

namespace host {
namespace {

constexpr machine::Tick SECOND = machine::TICKS_PER_SECOND;
constexpr uint16_t ENTER = 0x1C0D;
constexpr uint16_t ESC = 0x011B;
constexpr uint16_t LETTER_A = 0x1E61;

TEST(KeyFile, ClockLineAndKeysInAnyAcceptedLayout) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<TimeOfDay> clock;
        std::vector<ScriptedKey> keys;
    };
    const std::vector<ScriptedKey> two{{SECOND, ENTER}, {2 * SECOND, ESC}};
    const Case cases[] = {
        {"empty", "", std::nullopt, {}},
        {"blank lines only", "\n \n\t\r\n", std::nullopt, {}},
        {"as recorded", "clock 21:30:05.25\n1.0:enter\n2.0:esc\n", TimeOfDay{21, 30, 5, 25}, two},
        {"no clock line", "1:enter\n2:esc", std::nullopt, two},
        {"commas and blanks", "\n\nclock 07:00:00\n\n 1:enter , 2:esc \n\n", TimeOfDay{7, 0, 0, 0},
         two},
        {"CRLF line ends", "clock 07:00:00\r\n1:enter\r\n2:esc\r\n", TimeOfDay{7, 0, 0, 0}, two},
        {"a byte-order mark before the clock line",
         "\xEF\xBB\xBF"
         "clock 07:00:00\n1:enter\n2:esc",
         TimeOfDay{7, 0, 0, 0}, two},
        {"a byte-order mark before the keys",
         "\xEF\xBB\xBF"
         "1:enter,2:esc",
         std::nullopt, two},
        {"a lone clock line", "clock 23:59:59.99", TimeOfDay{23, 59, 59, 99}, {}},
    };
    for (const Case& test : cases) {
        const KeyFile file = parse_key_file(test.text);
        EXPECT_EQ(file.error, "") << test.name;
        EXPECT_EQ(file.clock, test.clock) << test.name;
        EXPECT_EQ(file.keys, test.keys) << test.name;
    }
    EXPECT_EQ(key_file_clock_line({9, 5, 7, 3}), "clock 09:05:07.03");
}

TEST(KeyFile, MistakesNameTheirLineAndTheAcceptedForm) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"1:enter\nclock 18:00:00\n",
         "line 2: a clock line comes only first, before the keys, as 'clock HH:MM:SS[.hh]'"},
        {"clock 08:00:00\n\nclock 18:00:00\n",
         "line 3: a clock line comes only first, before the keys, as 'clock HH:MM:SS[.hh]'"},
        {"clock 18\n1:enter",
         "line 1: the clock line's '18' is not a time of day; the line is 'clock HH:MM:SS[.hh]' "
         "(hours 0 to 23)"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "clock 08:00:00\n",
         "line 1: '\xEF\xBB\xBF"
         "clock 08' is not a time"},
        {"clock 08:00:00\n1:enter\n\n4:nope\n", "line 4: 'nope' is not a key name"},
        {"1:enter\nspace\n", "line 2: 'space' is not TIME:KEY, e.g. 1.5:enter"},
        {"1:enter,,2:esc", "line 1: an empty entry (two commas, or a comma at an end)"},
        {"x:esc", "line 1: 'x' is not a time in seconds"},
        // Outside bytes are quoted escaped, and cut.
        {std::string("1:en\0ter", 8), "line 1: 'en\\x00ter' is not a key name"},
        {"1:\x1b[2J", "line 1: '\\x1b[2J' is not a key name"},
        // Lines of a megabyte, as the fuzzer grows them: told at once, and cut.
        {std::string(1 << 20, ','), "line 1: an empty entry"},
        {"1:a\n" + std::string(1 << 20, 'x'),
         "line 2: 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...' is not TIME:KEY"},
        {"1:" + std::string(1000, 'q'),
         "line 1: 'qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq...' is "
         "not a key name"},
    };
    for (const Case& test : cases) {
        const KeyFile file = parse_key_file(test.text);
        EXPECT_NE(file.error.find(test.error), std::string::npos)
            << "told '" << file.error << "', not '" << test.error << "'";
        EXPECT_TRUE(file.keys.empty()) << test.text;
        EXPECT_FALSE(file.clock) << test.text;
    }
}

// The keys pressed by a moment, in the order pressed, as a host action armed after the run's
// input sees them: the keys of its own tick are already in. Each is pressed at its own tick.
std::vector<uint16_t> pressed_by(machine::Tick when, const std::vector<ScriptedKey>& keys) {
    RunInput input(nullptr, keys);
    machine::Machine pc({}, nullptr, &input);
    pc.load_program(frostwick_program_image());
    std::vector<uint16_t> pressed;
    std::vector<machine::Tick> due;
    for (const ScriptedKey& key : keys) due.push_back(key.when);
    std::sort(due.begin(), due.end());
    input.record_keys([&](machine::Tick tick, uint16_t code) {
        EXPECT_EQ(pc.now(), tick);
        EXPECT_EQ(tick, due[pressed.size()]);
        pressed.push_back(code);
    });
    input.arm(pc);
    std::vector<uint16_t> seen;
    pc.at(when, [&] {
        seen = pressed;
        pc.request_exit(0);
    });
    pc.run();
    return seen;
}

TEST(ScriptedKeys, PressesInTimeOrderThenScriptOrderBeforeTheHostsMomentsOfTheirTick) {
    struct Case {
        const char* name;
        std::vector<ScriptedKey> keys;
        machine::Tick looked_at;
        std::vector<uint16_t> pressed;
    };
    const Case cases[] = {
        {"in order", {{100, ENTER}, {200, ESC}}, 300, {ENTER, ESC}},
        {"out of order", {{200, ESC}, {100, ENTER}}, 300, {ENTER, ESC}},
        {"one tick, script order",
         {{100, ESC}, {100, ENTER}, {100, LETTER_A}},
         100,
         {ESC, ENTER, LETTER_A}},
        {"a key at the moment looked at is in", {{50, LETTER_A}, {100, ESC}}, 100, {LETTER_A, ESC}},
        {"a key after it is not", {{50, LETTER_A}, {101, ESC}}, 100, {LETTER_A}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(pressed_by(test.looked_at, test.keys), test.pressed) << test.name;
    }
}

// A long script, most of it never reached: armed and let go without a walk per key (a
// benchmark in bench/ measures it; here it is only run).
TEST(ScriptedKeys, AHundredThousandKeysArmAndGo) {
    std::vector<ScriptedKey> keys;
    for (machine::Tick index = 0; index < 100'000; ++index) {
        keys.push_back({SECOND + index * 1000, LETTER_A});
    }
    EXPECT_EQ(pressed_by(SECOND + 1500, keys), (std::vector<uint16_t>{LETTER_A, LETTER_A}));
}

// A signal while the key file is waited for or read ends the program at once, before any
// output exists: a FIFO with no writer yet, and one whose writer stops half way.
TEST(KeyFile, ASignalWhileTheFileIsReadEndsAtOnceWithNothingWritten) {
    struct Case {
        int signal;
        bool writer;
    };
    for (const Case test :
         {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGINT, true}, Case{SIGTERM, true}}) {
        test_support::TemporaryFolder folder;
        const std::filesystem::path fifo = folder.path() / "keys.txt";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        test_support::RunningProgram run(
            host_test::frostwick_binary(),
            {"--headless", "--keys", "@keys.txt", "--wav", "out.wav", "--screenshot", "1=a.png"},
            folder.path());
        int writer = -1;
        if (test.writer) {
            writer = ::open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(writer, 0);
            ASSERT_EQ(::write(writer, "clock 08:00:00\n1:ent", 21), 21);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run.signal(test.signal);
        const test_support::ProgramRun outcome = run.wait(std::chrono::seconds(20));
        if (writer >= 0) ::close(writer);
        EXPECT_EQ(outcome.exit_code, 128 + test.signal) << outcome.errors;
        EXPECT_NE(outcome.errors.find("stopped by a signal before the run; nothing was written"),
                  std::string::npos)
            << outcome.errors;
        EXPECT_EQ(test_support::names_in(folder.path()), (std::vector<std::string>{"keys.txt"}))
            << test.signal;
    }
}

}  // namespace
}  // namespace host
