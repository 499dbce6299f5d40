/*
 * Starts a child process with posix_spawn: the argument list, the descriptor moves and the signal
 * and group settings are prepared first, then applied by that one call. The parent's own
 * descriptors and signal settings stay as they are.
 */
#include "host/output/encoder_spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace frostwick_output {

int spawn_encoder(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const EncoderDescriptors& descriptors, pid_t& child) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so they are taken only once it has stopped
    // growing, and it must outlive the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, descriptors.input, STDIN_FILENO);
    if (descriptors.output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, descriptors.output, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, descriptors.report, STDERR_FILENO);
    int first_closed = 3;
    if (descriptors.extra >= 0) {
        posix_spawn_file_actions_adddup2(&actions, descriptors.extra, 3);
        first_closed = 4;
    }
    // Actions run in the order added, so the closing comes last: earlier, it could close a
    // descriptor still to be duplicated.
    posix_spawn_file_actions_addclosefrom_np(&actions, first_closed);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    // The empty mask was copied when set, so the same set can now be filled for the defaults.
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

}  // namespace frostwick_output
