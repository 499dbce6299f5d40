/*
 * Starts a program with fork and exec and leaves it running, so that a test can signal it, watch
 * its stderr and collect the result later. The constructor prepares the paths and arguments, and
 * the child applies the setup before exec. Output passes through files, which lets wait_for_errors
 * look at stderr while the program still runs. `wait` reaps the child once, and the destructor
 * calls it if the test did not.
 */
#include "tests/support/running_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace test_support {

RunningProgram::RunningProgram(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments,
                               const std::filesystem::path& folder, const ChildSetup& setup)
    : out_file_(folder / "stdout.txt"), errors_file_(folder / "stderr.txt") {
    out_captured_ = !setup.out_to.has_value();
    const std::filesystem::path out = setup.out_to ? *setup.out_to : out_file_;
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string place = folder.string();

    // If fork fails, pid_ is -1: `signal` then does nothing and `wait` returns the default result,
    // exit code -1.
    pid_ = ::fork();
    if (pid_ != 0) return;
    // The child: only calls that are safe after a fork, then the program.
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Opened before the chdir below, so a relative folder is still resolved from the test's own
    // directory.
    const int errors_fd = ::open(errors_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and stdio buffers copied from the test process; `wait` reports
    // such a failed setup as exit code 127.
    if (out_fd < 0 || errors_fd < 0) ::_exit(127);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(errors_fd, STDERR_FILENO);
    if (::chdir(place.c_str()) != 0) ::_exit(127);
    for (const std::string& name : setup.unset) ::unsetenv(name.c_str());
    // Setting comes after removing, so a name in both lists ends up set.
    for (const auto& [name, value] : setup.set) ::setenv(name.c_str(), value.c_str(), 1);
    if (setup.file_size_limit) {
        const rlimit limit{*setup.file_size_limit, *setup.file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // What the test process ignores or blocks is not the child's business.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    // This must follow the resets above, which would undo it; an ignored signal stays ignored
    // across exec.
    for (const int number : setup.ignored) ::signal(number, SIG_IGN);
    // The signal mask also survives exec, so it is emptied here.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

RunningProgram::~RunningProgram() {
    // A zero limit means one poll, then SIGKILL if the program still runs, so no child outlives
    // the object.
    if (!waited_) wait(std::chrono::milliseconds(0));
}

void RunningProgram::signal(int number) const {
    // kill treats 0 and -1 as groups of processes, not as one child.
    if (pid_ > 0) ::kill(pid_, number);
}

bool RunningProgram::wait_for_errors(const std::string& text,
                                     std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // The whole file is read again each round, so text written in pieces is still found.
        if (read_file(errors_file_).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

ProgramRun RunningProgram::wait(std::chrono::milliseconds limit) {
    ProgramRun run;
    // A second call returns the default result, not the first one again.
    if (waited_ || pid_ <= 0) return run;
    waited_ = true;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the child runs, which leaves room to check the limit between
        // polls.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (done < 0 && errno != EINTR) return run;
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.exit_code = 128 + WTERMSIG(status);
    // Output sent to `out_to` is neither read back nor removed.
    if (out_captured_) run.out = read_file(out_file_);
    run.errors = read_file(errors_file_);
    std::error_code ignored;
    if (out_captured_) std::filesystem::remove(out_file_, ignored);
    std::filesystem::remove(errors_file_, ignored);
    return run;
}

}  // namespace test_support
