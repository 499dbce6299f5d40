// Where frostwick meets the user's files, devices and signals, end to end: every output written
// by one rule, refusals before any work, full disks, and runs ended by a signal or a stalled
// encoder, each leaving nothing half-made behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "host/video/ffmpeg_process.hpp"
#include "tests/host/frostwick_process.hpp"
#include "tests/support/program_machine.hpp"
#include "tests/support/running_program.hpp"

namespace host_test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::ChildSetup;
using test_support::RunningProgram;

uint32_t u32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (uint32_t{bytes[at + 3]} << 24);
}

// Names in `folder` other than the run's own stdout and stderr files: a hidden one is a
// temporary left behind.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "stdout.txt" && name != "stderr.txt") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool no_temporaries(const fs::path& folder) {
    for (const std::string& name : names_in(folder)) {
        if (name.front() == '.') return false;
    }
    return true;
}

size_t lines_of(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The lines that report a failure: all but the note of a run that reached its bound.
size_t failure_lines(const std::string& text) {
    size_t count = 0;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        if (text.compare(start, 35, "frostwick: stopped at the time boun") != 0) ++count;
        start = end + 1;
    }
    return count;
}

bool have_ffmpeg() {
    return find_on_path("ffmpeg") && find_on_path("ffprobe");
}

// A program in a folder of its own, to stand for ffmpeg on PATH.
fs::path fake_program(const test_support::TemporaryFolder& folder, const std::string& script) {
    fs::path file = folder.write("ffmpeg", "#!/bin/sh\n" + script);
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

ChildSetup with_path(const fs::path& folder) {
    const char* path = std::getenv("PATH");
    return {{{"PATH", folder.string() + ":" + (path != nullptr ? path : "")}}, {}, {}, {}, {}};
}

// The duration ffprobe reads from a video's container, or a negative number.
double video_seconds(const fs::path& file, const fs::path& folder) {
    const Outcome probe = run_program(
        *find_on_path("ffprobe"),
        {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()},
        folder);
    if (probe.exit_code != 0 || probe.out.empty()) return -1;
    return std::stod(probe.out);
}

// What a file of each format must start with, and the options that write it.
struct Format {
    const char* name;
    std::vector<std::string> (*arguments)(const std::string& output);
    bool (*valid)(const std::vector<uint8_t>& bytes);
    bool needs_ffmpeg = false;
};

const Format FORMATS[] = {
    {"screenshot",
     [](const std::string& out) {
         return std::vector<std::string>{"--screenshot", "1=" + out};
     },
     [](const std::vector<uint8_t>& b) { return b.size() > 8 && b[1] == 'P' && b[2] == 'N'; }},
    {"dump",
     [](const std::string& out) {
         return std::vector<std::string>{"--dump-screen", "1=" + out};
     },
     [](const std::vector<uint8_t>& b) { return b.size() == 4000; }},
    {"wav",
     [](const std::string& out) {
         return std::vector<std::string>{"--wav", out};
     },
     [](const std::vector<uint8_t>& b) {
         // Sizes patched where the output can seek, the streaming form's where it cannot.
         return b.size() == 44 + 2 * 48000 * 4 && std::string(b.begin(), b.begin() + 4) == "RIFF" &&
                (u32(b, 40) == b.size() - 44 || u32(b, 40) == 0xFFFFFFFF);
     }},
    {"video",
     [](const std::string& out) {
         return std::vector<std::string>{"--video", out};
     },
     [](const std::vector<uint8_t>& b) {
         return b.size() > 1000 && std::string(b.begin() + 4, b.begin() + 8) == "ftyp";
     },
     true},
};

std::vector<std::string> run_of(const Format& format, const std::string& output) {
    std::vector<std::string> arguments{"--headless", "--max-seconds", "2"};
    const std::vector<std::string> more = format.arguments(output);
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Every format to every kind of output: a new name, a regular file (replaced, its mode kept),
// a link (followed, the link kept), a FIFO and a device (written in place, never replaced) and
// "-" (standard output). Nothing hidden is left beside any of them.
TEST(OutputFiles, EveryFormatToEveryKindOfOutput) {
    for (const Format& format : FORMATS) {
        if (format.needs_ffmpeg && !have_ffmpeg()) continue;
        SCOPED_TRACE(format.name);
        test_support::TemporaryFolder folder;
        const fs::path& dir = folder.path();

        // A new file.
        Outcome outcome = run_frostwick(run_of(format, "new"), dir);
        ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
        EXPECT_TRUE(format.valid(read_bytes(dir / "new")));

        // A regular file replaced, with its permissions.
        folder.write("old", "old bytes");
        fs::permissions(dir / "old",
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        outcome = run_frostwick(run_of(format, "old"), dir);
        ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
        EXPECT_TRUE(format.valid(read_bytes(dir / "old")));
        EXPECT_EQ(fs::status(dir / "old").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

        // A link to a file not there yet: the file is made where it leads.
        fs::create_directory(dir / "sub");
        fs::create_symlink("sub/target", dir / "link");
        outcome = run_frostwick(run_of(format, "link"), dir);
        ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
        EXPECT_TRUE(fs::is_symlink(dir / "link"));
        EXPECT_TRUE(format.valid(read_bytes(dir / "sub" / "target")));
        EXPECT_TRUE(no_temporaries(dir / "sub"));

        // A FIFO, read as it is written.
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
        std::vector<uint8_t> through_fifo;
        std::thread reader([&] { through_fifo = read_bytes(dir / "fifo"); });
        outcome = run_frostwick(run_of(format, "fifo"), dir);
        reader.join();
        ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
        EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
        EXPECT_TRUE(format.valid(through_fifo));

        // A device.
        outcome = run_frostwick(run_of(format, "/dev/null"), dir);
        ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
        EXPECT_TRUE(fs::is_character_file("/dev/null"));

        // Standard output, here a file the test reads back.
        outcome = run_frostwick(run_of(format, "-"), dir);
        ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
        EXPECT_TRUE(format.valid(std::vector<uint8_t>(outcome.out.begin(), outcome.out.end())));

        EXPECT_TRUE(no_temporaries(dir));
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"fifo", "link", "new", "old", "sub"}));
    }
    if (!have_ffmpeg()) GTEST_SKIP() << "the video cases need ffmpeg and ffprobe";
}

// A full device, or a file-size limit on a regular file, fails the output in one line with exit
// code 1 and leaves nothing under the name or hidden beside it; a device stays a device.
TEST(OutputFiles, AFullDiskOrAFileSizeLimitIsOneLineExitOneAndNothingLeft) {
    for (const Format& format : FORMATS) {
        if (format.needs_ffmpeg && !have_ffmpeg()) continue;
        SCOPED_TRACE(format.name);
        test_support::TemporaryFolder folder;
        Outcome outcome = run_frostwick(run_of(format, "/dev/full"), folder.path());
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(failure_lines(outcome.errors), 1u) << outcome.errors;
        EXPECT_NE(outcome.errors.find("No space left on device"), std::string::npos)
            << outcome.errors;
        EXPECT_TRUE(fs::is_character_file("/dev/full"));

        ChildSetup limited;
        limited.file_size_limit = 1000;
        RunningProgram run(frostwick_binary(), run_of(format, "out"), folder.path(), limited);
        outcome = run.wait();
        EXPECT_EQ(outcome.exit_code, 1) << outcome.errors;
        EXPECT_EQ(failure_lines(outcome.errors), 1u) << outcome.errors;
        EXPECT_NE(outcome.errors.find("File too large"), std::string::npos) << outcome.errors;
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{});
    }
}

// Standard output whose reader goes away (a pipe to a program that has ended) fails that
// output alone, in one line with exit code 1: the run ends there, the other outputs finished
// where it stopped, nothing hidden left, no death by SIGPIPE.
TEST(OutputFiles, AReaderThatGoesAwayFailsThatOutputAndFinishesTheOthers) {
    const struct {
        const char* name;
        std::vector<std::string> on_standard_output;
        const char* says;
        bool needs_ffmpeg = false;
        bool before_the_run = false;  // failed at its header: nothing else was begun
    } cases[] = {
        {"dump", {"--dump-screen", "1=-"}, "cannot write the screen dump '-': Broken pipe"},
        {"screenshot", {"--screenshot", "1=-"}, "Broken pipe"},
        {"wav", {"--wav", "-"}, "cannot write -: Broken pipe", false, true},
        {"video", {"--video", "-"}, "the video '-'", true},
    };
    for (const auto& test : cases) {
        if (test.needs_ffmpeg && !have_ffmpeg()) continue;
        SCOPED_TRACE(test.name);
        test_support::TemporaryFolder folder;
        test_support::TemporaryFolder pipes;
        const fs::path fifo = pipes.path() / "reader";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        // The reader opens the pipe and leaves at once, before anything is written.
        std::thread reader([&] { ::close(::open(fifo.c_str(), O_RDONLY)); });
        std::vector<std::string> arguments{"--headless", "--max-seconds", "600", "--screenshot",
                                           "500=other.png"};
        arguments.insert(arguments.end(), test.on_standard_output.begin(),
                         test.on_standard_output.end());
        const std::string other = test.on_standard_output.front() == "--wav" ? "--video" : "--wav";
        const bool other_video = other == "--video";
        if (!other_video || have_ffmpeg()) {
            arguments.insert(arguments.end(), {other, other_video ? "other.mp4" : "other.wav"});
        }
        ChildSetup setup;
        setup.out_to = fifo;
        RunningProgram run(frostwick_binary(), arguments, folder.path(), setup);
        const Outcome outcome = run.wait();
        reader.join();
        EXPECT_EQ(outcome.exit_code, 1) << outcome.errors;
        EXPECT_EQ(lines_of(outcome.errors), 1u) << outcome.errors;
        EXPECT_NE(outcome.errors.find(test.says), std::string::npos) << outcome.errors;
        EXPECT_TRUE(no_temporaries(folder.path()));
        if (test.before_the_run) {
            EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{});
        } else if (!other_video) {
            // Finished where the run stopped, long before its screenshot was due.
            const std::vector<uint8_t> wav = read_bytes(folder.path() / "other.wav");
            ASSERT_GT(wav.size(), 44u);
            EXPECT_EQ(u32(wav, 40), wav.size() - 44);
            EXPECT_LT(wav.size(), 44u + 100 * 48000 * 4);
        } else if (have_ffmpeg()) {
            EXPECT_GT(video_seconds(folder.path() / "other.mp4", folder.path()), 0.0);
        }
        EXPECT_FALSE(fs::exists(folder.path() / "other.png"));
    }
}

// A folder renamed while the run writes into it still gets every output, complete, wherever it
// went: the streams begun before the rename and the pictures due after it. Nothing hidden is
// left, and nothing is made under the folder's old name. (The run waits at a dump into a FIFO
// until the folder has moved.)
TEST(OutputFiles, AFolderRenamedDuringTheRunGetsItsFilesWhereverItWent) {
    test_support::TemporaryFolder folder;
    const fs::path& dir = folder.path();
    fs::create_directory(dir / "out");
    ASSERT_EQ(::mkfifo((dir / "gate").c_str(), 0644), 0);
    std::vector<std::string> arguments{"--headless",    "--max-seconds", "4",
                                       "--wav",         "out/run.wav",   "--dump-screen",
                                       "2=gate",        "--screenshot",  "3=out/late.png",
                                       "--dump-screen", "3=out/late.bin"};
    if (have_ffmpeg()) arguments.insert(arguments.end(), {"--video", "out/run.mp4"});
    RunningProgram run(frostwick_binary(), arguments, dir);
    // Renamed once the run is writing there and waits at the gate.
    const size_t streams = have_ffmpeg() ? 2 : 1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (names_in(dir / "out").size() < streams && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    fs::rename(dir / "out", dir / "moved");
    EXPECT_EQ(read_bytes(dir / "gate").size(), 4000u);
    const Outcome outcome = run.wait();
    EXPECT_EQ(outcome.exit_code, 0) << outcome.errors;
    EXPECT_FALSE(fs::exists(dir / "out"));
    const std::vector<uint8_t> wav = read_bytes(dir / "moved" / "run.wav");
    EXPECT_EQ(wav.size(), 44u + 4 * 48000 * 4);
    EXPECT_TRUE(read_png(dir / "moved" / "late.png"));
    EXPECT_FALSE(read_bytes(dir / "moved" / "late.bin").empty());
    std::vector<std::string> expected{"late.bin", "late.png", "run.wav"};
    if (have_ffmpeg()) {
        EXPECT_NEAR(video_seconds(dir / "moved" / "run.mp4", dir), 4.0, 0.1);
        expected.insert(expected.begin() + 2, "run.mp4");
    }
    EXPECT_EQ(names_in(dir / "moved"), expected);
}

// Usage text that cannot be written is a failure like any other write.
TEST(OutputFiles, HelpAndVersionToAFullDeviceExitOne) {
    test_support::TemporaryFolder folder;
    for (const char* option : {"--help", "--version"}) {
        ChildSetup full;
        full.out_to = "/dev/full";
        RunningProgram run(frostwick_binary(), {option}, folder.path(), full);
        const Outcome outcome = run.wait();
        EXPECT_EQ(outcome.exit_code, 1) << option;
        EXPECT_NE(outcome.errors.find("No space left on device"), std::string::npos) << option;
    }
}

// Every number out of its range, every contradiction known at the start and every output that
// could not be written: exit code 2 and one line naming the option, before any file is made.
TEST(Refusals, BadValuesAndImpossibleOutputsAreRefusedBeforeAnyWork) {
    test_support::TemporaryFolder folder;
    const fs::path& dir = folder.path();
    fs::create_directory(dir / "songs");
    fs::copy_file(fs::path(FROSTWICK_BINARY_DIR) / "songs" / "HereClas.MOD",
                  dir / "songs" / "HereClas.MOD");
    fs::create_symlink("songs/HereClas.MOD", dir / "song-link");
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // A file the user may not write, and one file under two names.
    folder.write("kept", "kept bytes");
    fs::permissions(dir / "kept", fs::perms::owner_read | fs::perms::group_read);
    folder.write("mine", "mine");
    fs::create_hard_link(dir / "mine", dir / "mine-too");
    struct Case {
        std::vector<std::string> arguments;
        const char* message_part;
        bool needs_permissions = false;  // root may write anywhere
        bool headless = true;            // else a window run, refused before its window opens
    };
    const std::vector<Case> cases = {
        {{"--max-seconds", "nan"}, "--max-seconds: 'nan' is not a time in seconds from 0 to"},
        {{"--max-seconds", "inf"}, "--max-seconds: 'inf'"},
        {{"--max-seconds", "-1"}, "--max-seconds: '-1'"},
        {{"--max-seconds", "1000000"}, "from 0 to 999999"},
        {{"--screenshot", "nan=a.png"}, "--screenshot: 'nan=a.png' is not T=FILE"},
        {{"--dump-screen", "-2=a.bin"}, "--dump-screen: '-2=a.bin'"},
        {{"--keys", "inf:esc"}, "--keys: 'inf' is not a time in seconds from 0 to 999999"},
        {{"--clock", "12:60:00"}, "minutes and seconds 0 to 59"},
        {{"--sb", "220,9"}, "IRQ 2 to 7"},
        {{"--video", "v.mp4", "--video-size", "-640x480"}, "from 160 to 7680"},
        {{"--max-seconds", "3", "--screenshot", "4=late.png"},
         "--screenshot: the moment 4.00 s of 'late.png' is past the run's end at --max-seconds"},
        {{"--dump-screen", "1801=late.bin"}, "past the run's end at the headless bound"},
        {{"--video", "."}, "--video: '.' is a folder"},
        {{"--wav", "songs"}, "--wav: 'songs' is a folder"},
        {{"--wav", "missing/out.wav"}, "--wav: 'missing/out.wav' is in a folder that does not"},
        {{"--screenshot", "1=locked/a.png"}, "cannot be written", true},
        {{"--dir", "songs", "--wav", "songs/HereClas.MOD"}, "is one of the demo's files in --dir"},
        {{"--dir", "songs", "--dump-screen", "1=song-link"}, "is one of the demo's files"},
        {{"--dir", "songs", "--wav", "songs/HERECLAS.MOD"}, "(DOS names ignore case)"},
        {{"--wav", "-", "--screenshot", "1=-"}, "standard output (-) is already taken by"},
        {{"--wav", "x", "--video", "x"},
         "--video: 'x' is the same file as --wav 'x'; each output needs a file of its own"},
        {{"--screenshot", "2=y", "--dump-screen", "3=./y"},
         "--dump-screen: './y' is the same file as --screenshot 'y'"},
        {{"--screenshot", "1=z", "--screenshot", "2=z"}, "--screenshot: 'z' is the same file as"},
        {{"--dump-screen", "1=songs/../w", "--wav", "w"}, "--wav: 'w' is the same file as"},
        {{"--wav", "mine", "--dump-screen", "1=mine-too"}, "is the same file as"},
        {{"--wav", "song-link", "--dump-screen", "1=songs/../song-link"}, "is the same file as"},
        {{"--wav", "kept"}, "--wav: 'kept' cannot be written: Permission denied", true},
        {{"--wav", "a.wav", "--wav", "b.wav"}, "frostwick: --wav given twice"},
        {{"--max-seconds", "1", "--max-seconds=2"}, "frostwick: --max-seconds given twice"},
        {{"--video", "v.mp4", "--video-fps", "30", "--video-fps", "30"},
         "frostwick: --video-fps given twice"},
        {{"--record-keys", "songs"}, "--record-keys: 'songs' is a folder", false, false},
        {{"--dir", "songs", "--record-keys", "songs/HereClas.MOD"},
         "is one of the demo's files in --dir",
         false,
         false},
    };
    for (const Case& test : cases) {
        if (test.needs_permissions && ::geteuid() == 0) continue;
        std::vector<std::string> arguments;
        if (test.headless) arguments.emplace_back("--headless");
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        const Outcome outcome = run_frostwick(arguments, dir);
        const std::string context = test.arguments.back();
        EXPECT_EQ(outcome.exit_code, 2) << context << ": " << outcome.errors;
        EXPECT_EQ(lines_of(outcome.errors), 1u) << outcome.errors;
        EXPECT_NE(outcome.errors.find(test.message_part), std::string::npos)
            << context << ": " << outcome.errors;
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"kept", "locked", "mine", "mine-too",
                                                           "song-link", "songs"}))
            << context;
        EXPECT_EQ(test_support::read_file(dir / "kept"), "kept bytes");
        EXPECT_EQ(fs::file_size(dir / "songs" / "HereClas.MOD"),
                  fs::file_size(fs::path(FROSTWICK_BINARY_DIR) / "songs" / "HereClas.MOD"));
    }
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

// A display that is named but not there is the "no display" line, not an invisible window.
TEST(Display, ADisplaySetButAbsentIsTheNoDisplayLine) {
    test_support::TemporaryFolder folder;
    // A display number with no server's socket.
    int number = 4217;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
    ChildSetup absent;
    // The libraries under SDL keep a few blocks to the end, which a sanitizer build's leak
    // checker would blame on the program; leaks are checked by the headless runs.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    absent.set = {
        {"DISPLAY", std::string(":").append(std::to_string(number))},
        {"ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0"}};
    absent.unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    RunningProgram run(frostwick_binary(), {"--max-seconds", "60"}, folder.path(), absent);
    const Outcome outcome = run.wait(std::chrono::seconds(30));
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.errors,
              "frostwick: no display available; run with --headless (see --help)\n");
}

// A virtual display of its own for a windowed run, on a free display number; nothing when Xvfb
// is not installed or does not come up.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        const auto xvfb = find_on_path("Xvfb");
        if (!xvfb) return;
        int number = 5301;
        while (fs::exists(socket(number)) ||
               fs::exists(std::string("/tmp/.X").append(std::to_string(number)).append("-lock"))) {
            ++number;
        }
        const std::string display = std::string(":").append(std::to_string(number));
        server_.emplace(
            *xvfb,
            std::vector<std::string>{display, "-screen", "0", "640x480x24", "-nolisten", "tcp"},
            folder_.path());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(socket(number)) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(milliseconds(20));
        }
        if (fs::exists(socket(number))) name_ = display;
    }
    ~VirtualDisplay() {
        if (server_) server_->signal(SIGTERM);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    // The DISPLAY value, or empty.
    const std::string& name() const { return name_; }
    // The server ends at once, as a crashed or killed one would.
    void end() {
        if (server_) server_->signal(SIGKILL);
    }

  private:
    static fs::path socket(int number) {
        return std::string("/tmp/.X11-unix/X").append(std::to_string(number));
    }
    test_support::TemporaryFolder folder_;
    std::optional<RunningProgram> server_;
    std::string name_;
};

// Ctrl+C, SIGTERM and SIGHUP (the terminal closed), headless or in the window: the run stops at its
// next picture, finishes every output there (the WAV valid, the video complete under its name and
// as long as the sound, in the window the keys recorded), says which files never came, and
// leaves with 128 + the signal.
TEST(Signals, EndTheRunWithEveryOutputFinished) {
    const bool video = have_ffmpeg();
    struct Case {
        int number;
        bool windowed;
    };
    for (const Case test : {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGHUP, false},
                            Case{SIGINT, true}, Case{SIGHUP, true}}) {
        SCOPED_TRACE(test.number);
        SCOPED_TRACE(test.windowed ? "in the window" : "headless");
        std::optional<VirtualDisplay> display;
        ChildSetup setup;
        std::vector<std::string> arguments{"--max-seconds", "1500",         "--wav",
                                           "run.wav",       "--screenshot", "1400=late.png"};
        if (test.windowed) {
            display.emplace();
            if (display->name().empty()) continue;  // no Xvfb here
            // SDL's libraries keep a few blocks to the end (see the display test).
            const char* sanitizer = std::getenv("ASAN_OPTIONS");
            setup.set = {{"DISPLAY", display->name()},
                         {"SDL_AUDIODRIVER", "dummy"},
                         {"ASAN_OPTIONS",
                          std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0"}};
            setup.unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
            arguments.insert(arguments.begin(), {"--keys", "0.5:space", "--clock", "10:00:00",
                                                 "--record-keys", "keys.txt"});
        } else {
            arguments.insert(arguments.begin(), "--headless");
        }
        if (video) arguments.insert(arguments.end(), {"--video", "run.mp4"});
        test_support::TemporaryFolder folder;
        RunningProgram run(frostwick_binary(), arguments, folder.path(), setup);
        std::this_thread::sleep_for(milliseconds(1500));
        run.signal(test.number);
        const Outcome outcome = run.wait();
        EXPECT_EQ(outcome.exit_code, 128 + test.number) << outcome.errors;
        EXPECT_NE(outcome.errors.find("frostwick: stopped by "), std::string::npos);
        EXPECT_NE(outcome.errors.find("'late.png' was not written"), std::string::npos)
            << outcome.errors;
        const std::vector<uint8_t> wav = read_bytes(folder.path() / "run.wav");
        ASSERT_GT(wav.size(), 44u);
        EXPECT_EQ(u32(wav, 40), wav.size() - 44);
        EXPECT_EQ(u32(wav, 4), wav.size() - 8);
        if (video) {
            const double sound = static_cast<double>(wav.size() - 44) / (48000 * 4);
            EXPECT_NEAR(video_seconds(folder.path() / "run.mp4", folder.path()), sound, 0.1);
        }
        if (test.windowed) {
            EXPECT_EQ(test_support::read_file(folder.path() / "keys.txt"),
                      "clock 10:00:00.00\n0.5:space\n");
        }
        EXPECT_TRUE(no_temporaries(folder.path()));
    }
}

// The display's server ending during a run ends the run at once, in one line with exit code 1:
// the window's library can no longer be used, and every hidden temporary is removed first.
TEST(Display, ALostDisplayEndsTheRunLeavingNoTemporary) {
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "needs Xvfb";
    test_support::TemporaryFolder folder;
    ChildSetup setup;
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    setup.set = {
        {"DISPLAY", display.name()},
        {"SDL_AUDIODRIVER", "dummy"},
        {"ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0"}};
    setup.unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::vector<std::string> arguments{"--keys", "",        "--max-seconds", "1500",
                                       "--wav",  "run.wav", "--record-keys", "keys.txt"};
    if (have_ffmpeg()) arguments.insert(arguments.end(), {"--video", "run.mp4"});
    RunningProgram run(frostwick_binary(), arguments, folder.path(), setup);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (names_in(folder.path()).size() < arguments.size() / 2 - 2 &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    std::this_thread::sleep_for(milliseconds(500));
    display.end();
    const Outcome outcome = run.wait(std::chrono::seconds(20));
    EXPECT_EQ(outcome.exit_code, 1) << outcome.errors;
    EXPECT_EQ(outcome.errors,
              "frostwick: the display was lost; the outputs not yet complete were removed\n");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{});
}

// An encoder that takes nothing is stopped after ten seconds; one that ends well having
// written nothing made no video. Either way: one line, exit code 1, no file, no temporary.
TEST(Signals, AStalledOrEmptyEncoderFailsTheVideo) {
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"exec sleep 600\n", "ffmpeg took nothing for 10 seconds and was stopped"},
        {"cat <&3 >/dev/null & cat >/dev/null; wait; exit 0\n",
         "it ended without writing anything"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.message);
        test_support::TemporaryFolder folder;
        test_support::TemporaryFolder programs;
        fake_program(programs, test.script);
        RunningProgram run(frostwick_binary(),
                           {"--headless", "--max-seconds", "60", "--video", "out.mp4"},
                           folder.path(), with_path(programs.path()));
        const Outcome outcome = run.wait();
        EXPECT_EQ(outcome.exit_code, 1) << outcome.errors;
        // The failure's one line (after the bound's, when the run reached it).
        const std::string last =
            outcome.errors.substr(outcome.errors.rfind('\n', outcome.errors.size() - 2) + 1);
        EXPECT_NE(last.find(test.message), std::string::npos) << outcome.errors;
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{});
    }
}

// A second Ctrl+C while the first is being honoured (here the encoder has stopped taking
// anything) ends the process at once: the encoder killed, no temporary left.
TEST(Signals, ASecondCtrlCEndsAtOnceLeavingNoTemporary) {
    test_support::TemporaryFolder folder;
    test_support::TemporaryFolder programs;
    fake_program(programs, "echo $$ > \"$FAKE_PID_FILE\"\nexec sleep 600\n");
    ChildSetup setup = with_path(programs.path());
    const fs::path pid_file = programs.path() / "pid";
    setup.set.emplace_back("FAKE_PID_FILE", pid_file.string());
    RunningProgram run(
        frostwick_binary(),
        {"--headless", "--max-seconds", "600", "--wav", "run.wav", "--video", "run.mp4"},
        folder.path(), setup);
    // Both temporaries exist once the encoder has started.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fs::exists(pid_file) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(names_in(folder.path()).size(), 2u);
    run.signal(SIGINT);
    std::this_thread::sleep_for(milliseconds(300));
    run.signal(SIGINT);
    const Outcome outcome = run.wait(std::chrono::seconds(5));
    EXPECT_EQ(outcome.exit_code, 130) << outcome.errors;
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{});
    // The encoder is gone (or a zombie waiting for its new parent to reap it).
    const pid_t encoder = std::stoi(test_support::read_file(pid_file));
    std::this_thread::sleep_for(milliseconds(100));
    const std::string state = test_support::read_file("/proc/" + std::to_string(encoder) + "/stat");
    EXPECT_TRUE(state.empty() || state.find(") Z") != std::string::npos) << state;
}

// The encoder's two bounds, shortened: one that takes nothing while bytes wait, and one that
// does not end when its inputs close, are both killed and named as such.
TEST(FfmpegProcessBounds, AnEncoderThatTakesNothingOrNeverEndsIsStopped) {
    struct Case {
        size_t bytes;  // more than the pipes and the queue hold, or a few
        const char* message;
    };
    const Case cases[] = {
        {size_t{64} << 20, "ffmpeg took nothing for 0.2 seconds and was stopped"},
        {1000,
         "ffmpeg had not ended when its inputs had been closed for 0.2 seconds and was stopped"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.message);
        test_support::TemporaryFolder folder;
        const fs::path program = fake_program(folder, "exec sleep 60\n");
        std::string problem;
        auto process = host::FfmpegProcess::start(program, {}, 1 << 20, problem);
        ASSERT_TRUE(process) << problem;
        process->set_limits(milliseconds(200), milliseconds(200));
        const std::vector<uint8_t> bytes(test.bytes, 1);
        const bool taken = process->write_audio(bytes.data(), bytes.size());
        EXPECT_EQ(taken, test.bytes < 4096);
        EXPECT_FALSE(process->finish(problem));
        EXPECT_EQ(problem, test.message);
    }
}

}  // namespace
}  // namespace host_test
