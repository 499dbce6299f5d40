/*
 * Starts a program with posix_spawn, waits for it to end, and gathers its exit code and output.
 * The child writes to two files in its working folder that are read only after the wait, so there
 * is no pipe to fill up and block it. A failed start passes through the same reading and clean-up,
 * with the reason added to the error text.
 */
#include "tests/support/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

extern char** environ;

namespace test_support {
namespace {

// This process's environment without the variables named in `unset`, ended by a null.
std::vector<char*> environment_without(const std::vector<std::string>& unset) {
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry = *variable;
        // "PATH=/bin" gives the name "PATH"; an entry with no '=' counts whole as its name.
        const std::string_view name = entry.substr(0, entry.find('='));
        if (std::find(unset.begin(), unset.end(), name) == unset.end()) {
            // The pointer is borrowed from environ, not copied, so the list holds only while the
            // environment stays unchanged.
            environment.push_back(*variable);
        }
    }
    environment.push_back(nullptr);
    return environment;
}

// Folds a waitpid status into one number: a program ended by signal 9 gives 137.
int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ProgramRun run_program(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments,
                       const std::filesystem::path& folder, const std::vector<std::string>& unset) {
    const std::filesystem::path out_file = folder / "stdout.txt";
    const std::filesystem::path errors_file = folder / "stderr.txt";
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv points into `words`, which must not grow from here on: a reallocation would leave the
    // pointers dangling.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> environment = environment_without(unset);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The files are opened before the change of folder, so a relative `folder` means the same
    // to both.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A glibc action, there since 2.29.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    ProgramRun run;
    pid_t child = 0;
    // posix_spawn returns the error number itself, which is why strerror below takes `failure` and
    // not errno.
    const int failure =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failure == 0) {
        int status = 0;
        pid_t waited = 0;
        // A signal handled by the test process can interrupt the wait; it is then resumed.
        do {
            waited = waitpid(child, &status, 0);
        } while (waited == -1 && errno == EINTR);
        if (waited == child) run.exit_code = exit_code_of(status);
    }
    run.out = read_file(out_file);
    run.errors = read_file(errors_file);
    if (failure != 0) {
        run.errors += "cannot start " + program.string() + ": " + std::strerror(failure) + "\n";
    }
    // With an error code passed, a file that was never created does not make the removal throw.
    std::error_code ignored;
    std::filesystem::remove(out_file, ignored);
    std::filesystem::remove(errors_file, ignored);
    return run;
}

std::string read_file(const std::filesystem::path& file) {
    // A file that cannot be opened yields no characters, hence an empty string.
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace test_support
