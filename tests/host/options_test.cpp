/*
 * Feeds argument lists to parse_options as a command line would, and checks what comes back:
 * filled options, or none with an exit code and text on one of two streams. Help and version end
 * with code 0 and write to the output; a usage error ends with 2 and a single line on the error
 * stream. The parse helper gathers these results for the tests, which check defaults, how options
 * reach their fields, how they affect each other, and the wording of mistakes. Temporary folders
 * supply the real files and folders that --dir and --keys look at.
 */
#include "host/run/options.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_machine.hpp"

namespace host {
namespace {

constexpr machine::Tick SECOND = machine::TICKS_PER_SECOND;

// The result of one parse_options call together with what it wrote, so that a failed check can
// print the errors.
struct Parse {
    ParsedOptions parsed;
    std::string output;
    std::string errors;
};

Parse parse(std::vector<std::string> arguments) {
    // The program name goes in first, as argv[0]. It must be there before the pointers below are
    // taken, since inserting can move the strings.
    arguments.insert(arguments.begin(), "frostwick");
    std::vector<const char*> argv;
    // The pointers stay good as long as arguments is neither changed nor destroyed, which holds
    // until the return. No null pointer closes the list, so parse_options must go by the count.
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    std::ostringstream output;
    std::ostringstream errors;
    Parse result;
    result.parsed = parse_options(static_cast<int>(argv.size()), argv.data(), output, errors);
    result.output = output.str();
    result.errors = errors.str();
    return result;
}

// The help as one line: it is wrapped to the terminal, and a phrase may span two lines.
std::string unwrapped(const std::string& text) {
    std::string line;
    for (const char character : text) {
        const bool space = character == ' ' || character == '\n';
        // A blank is dropped at the start and after another blank, so a line break with its indent
        // becomes one space: "at 5\n    virtual" turns into "at 5 virtual".
        if (space && (line.empty() || line.back() == ' ')) continue;
        line += space ? ' ' : character;
    }
    return line;
}

TEST(Options, NoOptionsOpenTheWindowWithNothingScriptedAndNoBound) {
    const Parse result = parse({});
    // Without options the dereference below has nothing to read, so the test stops here and prints
    // the reason.
    ASSERT_TRUE(result.parsed.options) << result.errors;
    const HostOptions& options = *result.parsed.options;
    EXPECT_EQ(options.display, DisplayMode::window);
    EXPECT_TRUE(options.keys.empty());
    // Left to itself the window runs without a time limit; the 30 minutes belong to --headless.
    EXPECT_FALSE(options.time_bound);
    EXPECT_EQ(options.start_time, TimeOfDay{});
    EXPECT_EQ(options.directory, default_songs_directory());
}

TEST(Options, HeadlessPressesEnterAtFiveSecondsAndStopsAfterThirtyMinutes) {
    const Parse result = parse({"--headless"});
    ASSERT_TRUE(result.parsed.options) << result.errors;
    const HostOptions& options = *result.parsed.options;
    EXPECT_EQ(options.display, DisplayMode::headless);
    EXPECT_EQ(options.keys, (std::vector<ScriptedKey>{{5 * SECOND, 0x1C0D}}));
    // This is 1800 * 1193182 = 2147727600 ticks, just more than a signed 32-bit number holds, so
    // the bound needs a wider type than that.
    EXPECT_EQ(options.time_bound, 30 * 60 * SECOND);

    // A script of its own, even an empty one, replaces the Enter; a bound replaces the default.
    const Parse scripted = parse({"--headless", "--keys", "", "--max-seconds", "2.5"});
    ASSERT_TRUE(scripted.parsed.options) << scripted.errors;
    EXPECT_TRUE(scripted.parsed.options->keys.empty());
    // 2.5 s is five halves. Multiplying before dividing keeps the expected value in whole ticks: 5
    // * 1193182 / 2 = 2982955.
    EXPECT_EQ(scripted.parsed.options->time_bound, 5 * SECOND / 2);
}

TEST(Options, EveryOptionReachesItsField) {
    // --dir refuses a path that is not a folder, so the test needs one that exists.
    test_support::TemporaryFolder folder;
    // --screenshot is given twice to show that repeats add up in the order given, where a later
    // one might have replaced the first.
    const Parse result = parse({"--keys", "1.5:space,30:esc", "--clock", "12:34:56.78", "--dir",
                                folder.path().string(), "--screenshot", "2=a.png", "--screenshot",
                                "4.5=b.png", "--dump-screen", "3=c.bin", "--window-screenshot",
                                "1=w.png", "--max-seconds", "90"});
    ASSERT_TRUE(result.parsed.options) << result.errors;
    const HostOptions& options = *result.parsed.options;
    EXPECT_EQ(options.display, DisplayMode::window);
    EXPECT_EQ(options.keys,
              (std::vector<ScriptedKey>{{3 * SECOND / 2, 0x3920}, {30 * SECOND, 0x011B}}));
    EXPECT_EQ(options.start_time, (TimeOfDay{12, 34, 56, 78}));
    EXPECT_EQ(options.directory, folder.path());
    // T=FILE is split at the equals sign: 4.5=b.png becomes 9 * SECOND / 2 with the name b.png,
    // kept as typed and not joined to --dir.
    EXPECT_EQ(options.screenshots,
              (std::vector<TimedFile>{{2 * SECOND, "a.png"}, {9 * SECOND / 2, "b.png"}}));
    EXPECT_EQ(options.screen_dumps, (std::vector<TimedFile>{{3 * SECOND, "c.bin"}}));
    EXPECT_EQ(options.window_screenshots, (std::vector<TimedFile>{{1 * SECOND, "w.png"}}));
    EXPECT_EQ(options.time_bound, 90 * SECOND);
}

TEST(Options, TimesOfDay) {
    struct Case {
        const char* text;
        std::optional<TimeOfDay> expected;
    };
    // The hour may have one digit or two, but minutes, seconds and hundredths need exactly two:
    // 7:05:09 passes, while 1:2:3 and 12:00:00.5 do not. Each field is also held to its range, so
    // 23:59:59.99 is the last time accepted, and a trailing blank is refused.
    const Case cases[] = {
        {"00:00:00", TimeOfDay{0, 0, 0, 0}},
        {"7:05:09", TimeOfDay{7, 5, 9, 0}},
        {"23:59:59.99", TimeOfDay{23, 59, 59, 99}},
        {"12:34:56.78", TimeOfDay{12, 34, 56, 78}},
        {"24:00:00", std::nullopt},
        {"12:60:00", std::nullopt},
        {"12:00:60", std::nullopt},
        {"1:2:3", std::nullopt},
        {"12:00:00.5", std::nullopt},
        {"12:00:00.", std::nullopt},
        {"12:00", std::nullopt},
        {"123:00:00", std::nullopt},
        {"ab:cd:ef", std::nullopt},
        {"", std::nullopt},
        {"12:00:00 ", std::nullopt},
        {"-1:00:00", std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(parse_time_of_day(test.text), test.expected) << '"' << test.text << '"';
    }
}

TEST(Options, UsageErrorsAreOneLineAndExitTwo) {
    test_support::TemporaryFolder folder;
    struct Case {
        std::vector<std::string> arguments;
        const char* message_part;
    };
    // Most cases expect the option's name in the message, so that a user with many options knows
    // which one to mend. A missing path and a plain file get the same answer from --dir. The -1
    // after --max-seconds is taken as its value, not as another option, and refused as a time.
    const Case cases[] = {
        {{"--keys", "1.5:nope"}, "--keys: 'nope' is not a key name"},
        {{"--keys", "1.5:space,"}, "--keys: an empty entry"},
        {{"--clock", "24:00:00"}, "--clock: '24:00:00' is not a time of day"},
        {{"--dir", (folder.path() / "missing").string()}, "is not a folder"},
        {{"--dir", folder.write("file", "x").string()}, "is not a folder"},
        {{"--screenshot", "a.png"}, "--screenshot: 'a.png' is not T=FILE"},
        {{"--screenshot", "x=a.png"}, "--screenshot: 'x=a.png'"},
        {{"--dump-screen", "2="}, "--dump-screen: '2='"},
        {{"--window-screenshot", "=w.png"}, "--window-screenshot: '=w.png'"},
        {{"--max-seconds", "-1"}, "--max-seconds: '-1' is not a time in seconds"},
        {{"--max-seconds", "1e3"}, "--max-seconds: '1e3'"},
        {{"--headless", "--window-screenshot", "1=w.png"}, "needs the window"},
        {{"--frames"}, "--frames"},
        {{"--screenshot"}, "--screenshot"},
        {{"stray"}, "stray"},
    };
    for (const Case& test : cases) {
        const Parse result = parse(test.arguments);
        const std::string context = test.arguments.front();
        EXPECT_FALSE(result.parsed.options) << context;
        EXPECT_EQ(result.parsed.exit_code, 2) << context;
        EXPECT_NE(result.errors.find(test.message_part), std::string::npos)
            << context << ": " << result.errors;
        // Searching backwards from position 0 can match nowhere but at the very start, so this
        // checks the prefix.
        EXPECT_EQ(result.errors.rfind("frostwick: ", 0), 0u) << result.errors;
        // Exactly one line end: the message is neither wrapped nor followed by the help text.
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    }
}

TEST(Options, HelpNamesTheHeadlessDefaultsAndVersionNamesTheProgram) {
    const Parse help = parse({"--help"});
    // No options together with exit code 0 tells the caller to stop without an error; a usage
    // error also has no options, but its code is 2.
    EXPECT_FALSE(help.parsed.options);
    EXPECT_EQ(help.parsed.exit_code, 0);
    for (const char* part :
         {"--headless", "--keys", "--clock", "--dir", "--screenshot", "--dump-screen",
          "--max-seconds", "Enter is pressed at 5 virtual seconds", "30 virtual minutes"}) {
        // The longer phrases may be broken across lines by the wrapping, so the search goes
        // through unwrapped.
        EXPECT_NE(unwrapped(help.output).find(part), std::string::npos) << part;
    }
    const Parse version = parse({"--version"});
    EXPECT_FALSE(version.parsed.options);
    EXPECT_EQ(version.parsed.exit_code, 0);
    // FROSTWICK_VERSION is a string literal that the compiler joins to its neighbours, and the
    // comparison covers the whole output, not a part of it.
    EXPECT_EQ(version.output, "frostwick " FROSTWICK_VERSION "\n");
}

// --- the window's options, and key files ---

// "@FILE", built by appending (GCC 12 misreads "@" + text as an overlapping copy and warns).
std::string at_file(const std::filesystem::path& file) {
    std::string argument = "@";
    argument += file.string();
    return argument;
}

TEST(WindowOptions, SizeFullScreenRecordingAndWhoseClock) {
    const Parse window = parse({"--window", "1000x800", "--fullscreen", "--record-keys", "k.txt"});
    ASSERT_TRUE(window.parsed.options) << window.errors;
    EXPECT_EQ(window.parsed.options->window_size, (WindowSize{1000, 800}));
    EXPECT_TRUE(window.parsed.options->full_screen);
    EXPECT_EQ(window.parsed.options->record_keys_file, std::filesystem::path("k.txt"));
    // The window keeps the host's time of day unless told; headless, and --clock, never do.
    EXPECT_TRUE(window.parsed.options->start_at_host_time);
    // The first element spells out its type, and the second brace list is then read as the same
    // type.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--headless"}, {"--clock", "08:00:00"}}) {
        const Parse result = parse(arguments);
        ASSERT_TRUE(result.parsed.options) << result.errors;
        EXPECT_FALSE(result.parsed.options->start_at_host_time) << arguments.front();
    }
    // Nothing above asked for a scaling, so this is the default.
    EXPECT_EQ(window.parsed.options->scaling, Scaling::sharp);
    for (const auto& [name, scaling] : {std::pair{"sharp", Scaling::sharp},
                                        {"integer", Scaling::integer},
                                        {"smooth", Scaling::smooth}}) {
        const Parse result = parse({"--scaling", name});
        ASSERT_TRUE(result.parsed.options) << result.errors;
        EXPECT_EQ(result.parsed.options->scaling, scaling) << name;
    }
    // The limits themselves are allowed: a width of 160 and a height of 7680 pass, while 159 and
    // 7681 fail. The x must be lower case, with a number on each side and nothing after them.
    EXPECT_EQ(parse_window_size("160x7680"), (WindowSize{160, 7680}));
    for (const char* bad : {"159x200", "320x7681", "320", "x200", "320x", "32ax200", "320X200"}) {
        EXPECT_FALSE(parse_window_size(bad)) << bad;
    }
}

TEST(WindowOptions, KeyFilesGiveTheirKeysAndTheirClockUnlessClockIsGiven) {
    test_support::TemporaryFolder folder;
    // One file mixes what is accepted: a clock line, a blank line, two entries on one line, and a
    // key given by its code because it has no name.
    const std::string file =
        folder.write("session.txt", "clock 21:30:05.25\n1.5:enter\n\n2.25:0x2e03, 3:esc\n")
            .string();
    const Parse result = parse({"--headless", "--keys", at_file(file)});
    ASSERT_TRUE(result.parsed.options) << result.errors;
    const HostOptions& options = *result.parsed.options;
    EXPECT_EQ(options.start_time, (TimeOfDay{21, 30, 5, 25}));
    // A quarter of a second is 298295.5 ticks. Reading drops the half, and so does the integer
    // division here, so the two agree on 2.25 s.
    EXPECT_EQ(options.keys, (std::vector<ScriptedKey>{{SECOND + SECOND / 2, 0x1C0D},
                                                      {2 * SECOND + SECOND / 4, 0x2E03},
                                                      {3 * SECOND, 0x011B}}));
    // An explicit --clock wins over the clock line in the file, and like that line it stops the
    // window from taking the host's time.
    const Parse clock = parse({"--keys", at_file(file), "--clock", "07:00:00"});
    ASSERT_TRUE(clock.parsed.options) << clock.errors;
    EXPECT_EQ(clock.parsed.options->start_time, (TimeOfDay{7, 0, 0, 0}));
    EXPECT_FALSE(clock.parsed.options->start_at_host_time);
    // A file without a clock line: the window's clock stays the host's.
    const Parse plain = parse({"--keys", at_file(folder.write("plain.txt", "1:a\n"))});
    ASSERT_TRUE(plain.parsed.options) << plain.errors;
    EXPECT_TRUE(plain.parsed.options->start_at_host_time);
    EXPECT_EQ(key_file_clock_line({9, 5, 7, 3}), "clock 09:05:07.03");
}

TEST(WindowOptions, MistakesAreUsageErrors) {
    test_support::TemporaryFolder folder;
    struct Case {
        std::vector<std::string> arguments;
        const char* message_part;
    };
    // Options for the window are refused with --headless for being given at all: --scaling sharp
    // fails there although sharp is the default. Codes in hex are for keys, so 0x12 is no time.
    // /dev/zero never ends, so reading has to stop at the limit instead of looking for the end.
    // The last file is one byte over 16 MiB and holds nothing but line ends, which would otherwise
    // be a valid empty script, so its length alone is at fault.
    const Case cases[] = {
        {{"--window", "100x100"}, "--window: '100x100' is not WxH"},
        {{"--headless", "--window", "640x480"}, "--window needs the window"},
        {{"--headless", "--fullscreen"}, "--fullscreen needs the window"},
        {{"--headless", "--scaling", "sharp"}, "--scaling needs the window"},
        {{"--scaling", "Sharp"}, "--scaling: 'Sharp' is not sharp, integer or smooth"},
        {{"--headless", "--record-keys", "k.txt"}, "--record-keys needs the window"},
        {{"--record-keys", ""}, "--record-keys: the file name is empty"},
        {{"--keys", at_file(folder.path() / "missing.txt")}, "cannot read"},
        {{"--keys", at_file(folder.path())}, "is a folder"},
        {{"--keys", at_file(folder.write("bad-clock.txt", "clock 25:00:00\n"))},
         "the clock line's '25:00:00'"},
        {{"--keys", at_file(folder.write("bad-key.txt", "clock 01:00:00\n1:nope\n"))},
         "'nope' is not a key name"},
        {{"--keys", "0x12:esc"}, "'0x12' is not a time"},
        {{"--keys", at_file(folder.write("late-clock.txt", "1:a\nclock 18:00:00\n"))},
         "late-clock.txt: line 2: a clock line comes only first"},
        {{"--keys", "@/dev/zero"}, "'/dev/zero' is longer than 16 MiB, the most a key file may be"},
        {{"--keys", at_file(folder.write("long.txt", std::string(16 * 1024 * 1024 + 1, '\n')))},
         "is longer than 16 MiB"},
    };
    for (const Case& test : cases) {
        const Parse result = parse(test.arguments);
        // The last argument is printed here because it is the value that tells most of these cases
        // apart; many share their first.
        EXPECT_FALSE(result.parsed.options) << test.arguments.back();
        EXPECT_EQ(result.parsed.exit_code, 2) << test.arguments.back();
        EXPECT_NE(result.errors.find(test.message_part), std::string::npos) << result.errors;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    }
}

TEST(WindowOptions, HelpTellsTheWindowsOptionsHotkeysAndClock) {
    const Parse help = parse({"--help"});
    // Hotkeys and clock rules are looked for as well as option names, since the help is where a
    // user of the window learns them.
    for (const char* part :
         {"--window", "--fullscreen", "--record-keys", "@FILE", "Ctrl+F5", "Alt+Pause", "Ctrl+F9",
          "Ctrl+F10", "host's local time", "headless midnight"}) {
        EXPECT_NE(unwrapped(help.output).find(part), std::string::npos) << part;
    }
}

}  // namespace
}  // namespace host
