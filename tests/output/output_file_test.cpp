// The output file's rules, case by case: what ends up under the final name, what is left
// beside it, and what a device, a FIFO, a link or standard output is left as.
#include "host/output/output_file.hpp"
#include "host/output/temporaries.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <pthread.h>

#include "tests/support/child_process.hpp"
#include "tests/support/program_machine.hpp"

namespace {

namespace fs = std::filesystem;
using frostwick_output::OutputFile;
using test_support::read_file;
using test_support::TemporaryFolder;

// Every name in a folder, hidden ones too.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct PathCase {
    const char* what;
    std::function<fs::path(const TemporaryFolder&)> make;  // prepares the folder, gives the path
    OutputFile::Kind kind;
    std::string expected;                  // what the named file reads as after the commit
    std::vector<std::string> left_behind;  // the folder's names after the commit
};

TEST(OutputFile, WritesEachKindOfPathByItsRule) {
    const std::vector<PathCase> cases = {
        {"a new path",
         [](const TemporaryFolder& f) { return f.path() / "new.wav"; },
         OutputFile::Kind::replaced,
         "fresh",
         {"new.wav"}},
        {"a regular file",
         [](const TemporaryFolder& f) { return f.write("old.wav", "old bytes that were longer"); },
         OutputFile::Kind::replaced,
         "fresh",
         {"old.wav"}},
        {"a link to a file",
         [](const TemporaryFolder& f) {
             f.write("target.wav", "old");
             fs::create_symlink("target.wav", f.path() / "link.wav");
             return f.path() / "link.wav";
         },
         OutputFile::Kind::replaced,
         "fresh",
         {"link.wav", "target.wav"}},
        {"a link to a file not there yet",
         [](const TemporaryFolder& f) {
             fs::create_symlink("later.wav", f.path() / "link.wav");
             return f.path() / "link.wav";
         },
         OutputFile::Kind::replaced,
         "fresh",
         {"later.wav", "link.wav"}},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TemporaryFolder folder;
        const fs::path path = c.make(folder);
        OutputFile out;
        ASSERT_EQ(out.open(path), std::nullopt);
        EXPECT_EQ(out.kind(), c.kind);
        EXPECT_TRUE(out.seekable());
        ASSERT_TRUE(out.write("frXXh", 5));
        ASSERT_TRUE(out.write_at(2, "es", 2));
        EXPECT_EQ(out.commit(), std::nullopt);
        EXPECT_EQ(read_file(path), c.expected);
        EXPECT_EQ(names_in(folder.path()), c.left_behind);
        if (std::string(c.what).starts_with("a link")) {
            EXPECT_TRUE(fs::is_symlink(path)) << "the link stays a link";
        }
    }
}

TEST(OutputFile, KeepsTheModeOfTheFileItReplaces) {
    const TemporaryFolder folder;
    const fs::path path = folder.write("kept.wav", "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    OutputFile out;
    ASSERT_EQ(out.open(path), std::nullopt);
    out.write("new", 3);
    ASSERT_EQ(out.commit(), std::nullopt);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(OutputFile, LeavesNothingUnlessCommitted) {
    const TemporaryFolder folder;
    const fs::path old_file = folder.write("old.wav", "old");
    {
        OutputFile out;
        ASSERT_EQ(out.open(old_file), std::nullopt);
        out.write("half", 4);
        ASSERT_EQ(out.open(folder.path() / "new.wav"), std::nullopt);  // reopening abandons too
        out.write("half", 4);
    }  // destroyed without a commit
    EXPECT_EQ(read_file(old_file), "old");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"old.wav"});
}

// Under Existing::keep nothing at the name is ever touched: not what was there at open(), a
// dangling link included, nor what another program put there before the commit.
TEST(OutputFile, KeepingWhatExistsNeverTouchesATakenName) {
    const TemporaryFolder folder;
    folder.write("taken.png", "theirs");
    fs::create_symlink("nowhere", folder.path() / "dangling.png");
    for (const char* name : {"taken.png", "dangling.png"}) {
        OutputFile out;
        EXPECT_EQ(out.open(folder.path() / name, OutputFile::Existing::keep),
                  OutputFile::NAME_TAKEN)
            << name;
        EXPECT_FALSE(out.is_open());
    }

    OutputFile raced;
    ASSERT_EQ(raced.open(folder.path() / "raced.png", OutputFile::Existing::keep), std::nullopt);
    raced.write("ours", 4);
    folder.write("raced.png", "theirs");
    EXPECT_EQ(raced.commit(), OutputFile::NAME_TAKEN);
    EXPECT_EQ(read_file(folder.path() / "raced.png"), "theirs");

    OutputFile fresh;
    ASSERT_EQ(fresh.open(folder.path() / "free.png", OutputFile::Existing::keep), std::nullopt);
    fresh.write("ours", 4);
    EXPECT_EQ(fresh.commit(), std::nullopt);
    EXPECT_EQ(read_file(folder.path() / "free.png"), "ours");
    EXPECT_EQ(read_file(folder.path() / "taken.png"), "theirs");
    EXPECT_EQ(names_in(folder.path()),
              (std::vector<std::string>{"dangling.png", "free.png", "raced.png", "taken.png"}));
}

TEST(OutputFile, RefusesPathsItCannotWriteBeforeAnyWork) {
    const TemporaryFolder folder;
    folder.write("file", "x");
    fs::create_directory(folder.path() / "sub");
    fs::create_symlink("loop", folder.path() / "loop");
    const struct {
        fs::path path;
        std::string reason;
    } cases[] = {
        {folder.path() / "sub", "is a folder"},
        {folder.path() / "missing" / "out.wav", "its folder does not exist"},
        {folder.path() / "file" / "out.wav", "its folder is not a folder"},
        {folder.path() / "loop", std::strerror(ELOOP)},
        {"", "no file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        OutputFile out;
        EXPECT_EQ(out.open(c.path), c.reason);
        EXPECT_FALSE(out.is_open());
    }
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"file", "loop", "sub"}));
}

// A file the user may not write is refused as the shell's ">" would refuse it, though its
// folder would let a new file take its name (root may write it, so the case is for others).
TEST(OutputFile, RefusesAFileTheUserMayNotWrite) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    const TemporaryFolder folder;
    const fs::path path = folder.write("read-only.wav", "theirs");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    OutputFile out;
    EXPECT_EQ(out.open(path), std::strerror(EACCES));
    EXPECT_EQ(read_file(path), "theirs");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"read-only.wav"});
}

// The folder is the one opened at the start, wherever it is moved: a commit lands the file in
// it, complete, an abandon and a process ending at once (every temporary removed) leave nothing
// there, and nothing is ever made under the folder's old name.
TEST(OutputFile, WritesIntoItsFolderWhereverTheFolderMoves) {
    enum class End { commit, abandon, removed_at_once };
    const struct {
        const char* what;
        End end;
        std::vector<std::string> left;
    } cases[] = {
        {"committed", End::commit, {"out.wav"}},
        {"abandoned", End::abandon, {}},
        {"removed at once", End::removed_at_once, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TemporaryFolder folder;
        fs::create_directory(folder.path() / "before");
        OutputFile out;
        ASSERT_EQ(out.open(folder.path() / "before" / "out.wav"), std::nullopt);
        ASSERT_TRUE(out.write("whole", 5));
        fs::rename(folder.path() / "before", folder.path() / "after");
        ASSERT_TRUE(out.write(" file", 5));
        switch (c.end) {
            case End::commit:
                EXPECT_EQ(out.commit(), std::nullopt);
                break;
            case End::abandon:
                out.abandon();
                break;
            case End::removed_at_once:
                frostwick_output::remove_temporaries();
                break;
        }
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"after"});
        EXPECT_EQ(names_in(folder.path() / "after"), c.left);
        if (c.end == End::commit) {
            EXPECT_EQ(read_file(folder.path() / "after" / "out.wav"), "whole file");
        }
    }
}

// With many outputs open, a process ending at once removes every one of their temporaries,
// and leaves alone the files already in place.
TEST(OutputFile, EndingAtOnceRemovesEveryTemporaryLeft) {
    const TemporaryFolder folder;
    OutputFile done;
    ASSERT_EQ(done.open(folder.path() / "done.wav"), std::nullopt);
    ASSERT_EQ(done.commit(), std::nullopt);
    std::vector<OutputFile> open(20);
    for (size_t i = 0; i < open.size(); ++i) {
        ASSERT_EQ(open[i].open(folder.path() / ("out" + std::to_string(i))), std::nullopt);
    }
    EXPECT_EQ(names_in(folder.path()).size(), 21u);
    frostwick_output::remove_temporaries();
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"done.wav"});
}

// A pipe named by the link the system keeps for a descriptor (as "/dev/stdout" is) is written in
// place; once its reader has gone, the write fails the output with EPIPE and the process lives
// on.
TEST(OutputFile, APipeWithoutItsReaderFailsTheWrite) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(close(ends[0]), 0);
    const TemporaryFolder folder;
    const fs::path path = "/proc/self/fd/" + std::to_string(ends[1]);
    OutputFile out;
    ASSERT_EQ(out.open(path), std::nullopt);
    EXPECT_EQ(out.kind(), OutputFile::Kind::direct);
    EXPECT_FALSE(out.write("lost", 4));
    EXPECT_EQ(out.error(), std::strerror(EPIPE));
    EXPECT_EQ(out.commit(), std::strerror(EPIPE));
    close(ends[1]);
}

TEST(OutputFile, WritesDevicesInPlaceAndReportsAFullOne) {
    {
        OutputFile out;
        ASSERT_EQ(out.open("/dev/null"), std::nullopt);
        EXPECT_EQ(out.kind(), OutputFile::Kind::direct);
        EXPECT_TRUE(out.write("gone", 4));
        EXPECT_EQ(out.commit(), std::nullopt);
    }
    {
        OutputFile out;
        ASSERT_EQ(out.open("/dev/full"), std::nullopt);
        EXPECT_FALSE(out.write("full", 4));
        EXPECT_EQ(out.error(), std::strerror(ENOSPC));
        EXPECT_EQ(out.commit(), std::strerror(ENOSPC));
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(OutputFile, WritesAFifoInPlaceAsAStream) {
    const TemporaryFolder folder;
    const fs::path fifo = folder.path() / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_file(fifo); });
    OutputFile out;
    ASSERT_EQ(out.open(fifo), std::nullopt);
    EXPECT_EQ(out.kind(), OutputFile::Kind::direct);
    EXPECT_FALSE(out.seekable());
    out.write("through", 7);
    EXPECT_EQ(out.commit(), std::nullopt);
    reader.join();
    EXPECT_EQ(received, "through");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

volatile std::sig_atomic_t stop_asked = 0;
extern "C" void on_stop_signal(int) {
    stop_asked = 1;
}

// A write held by a FIFO nobody reads gives up once the program's stop flag is set and a
// signal interrupts it; without the flag, it would wait on.
TEST(OutputFile, AStopFlagEndsAWriteThatASignalInterrupts) {
    const TemporaryFolder folder;
    const fs::path fifo = folder.path() / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // open, never read
    ASSERT_GE(reader, 0);
    struct sigaction action {};
    struct sigaction old_action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &old_action);
    stop_asked = 0;
    OutputFile out;
    ASSERT_EQ(out.open(fifo), std::nullopt);
    out.stop_on(&stop_asked);
    const pthread_t writer = pthread_self();
    std::thread signaller([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pthread_kill(writer, SIGUSR1);
    });
    const std::string lots(1 << 20, 'x');  // far more than a pipe holds
    EXPECT_FALSE(out.write(lots.data(), lots.size()));
    signaller.join();
    EXPECT_EQ(out.error(), std::strerror(EINTR));
    out.abandon();
    sigaction(SIGUSR1, &old_action, nullptr);
    close(reader);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(OutputFile, WritesStandardOutputAndLeavesItOpen) {
    const TemporaryFolder folder;
    const fs::path file = folder.path() / "captured";
    const int saved = dup(STDOUT_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_GE(dup2(fd, STDOUT_FILENO), 0);
    close(fd);
    {
        OutputFile out;
        ASSERT_EQ(out.open("-"), std::nullopt);
        EXPECT_EQ(out.kind(), OutputFile::Kind::direct);
        EXPECT_TRUE(out.seekable());  // a regular file behind it
        out.write("abcd", 4);
        out.write_at(0, "A", 1);
        EXPECT_EQ(out.commit(), std::nullopt);
    }
    EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1) << "standard output stays open";
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(read_file(file), "Abcd");
}

TEST(OutputFile, AFileSizeLimitFailsTheWriteAndLeavesNothing) {
    const TemporaryFolder folder;
    const fs::path path = folder.path() / "big.wav";
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    small.rlim_cur = 1000;
    OutputFile out;
    ASSERT_EQ(out.open(path), std::nullopt);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string block(4096, 'x');
    const bool written = out.write(block.data(), block.size());
    const auto failure = out.commit();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_FALSE(written);
    EXPECT_EQ(failure, std::strerror(EFBIG));
    EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST(OutputFile, TellsTheSameFileByDeviceAndInode) {
    const TemporaryFolder folder;
    const fs::path song = folder.write("SONG.MOD", "module");
    const fs::path other = folder.write("OTHER.MOD", "module");
    fs::create_symlink("SONG.MOD", folder.path() / "alias.mod");
    fs::create_hard_link(song, folder.path() / "hard.mod");
    EXPECT_TRUE(frostwick_output::same_file(song, folder.path() / "alias.mod"));
    EXPECT_TRUE(frostwick_output::same_file(song, folder.path() / "hard.mod"));
    EXPECT_TRUE(frostwick_output::same_file(song, folder.path() / "." / "SONG.MOD"));
    EXPECT_FALSE(frostwick_output::same_file(song, other));
    EXPECT_FALSE(frostwick_output::same_file(song, folder.path() / "new.wav"));
}

}  // namespace
