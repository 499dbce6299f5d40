// The ffmpeg program as a child process that takes 16-bit stereo frames on its standard input
// and writes an encoded file. It is started from an argument vector, never a shell, in a
// process group of its own (so the terminal's Ctrl+C reaches frostwick-mod alone, which then
// stops it). What it says on its standard error goes to an unnamed temporary file, read back
// only when it fails, so a chatty ffmpeg never blocks on a pipe nobody reads.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace frostwick_mod {

class EncoderProcess {
  public:
    // Starts `program` with `arguments`; its standard output is `output` when given, else
    // nowhere. Nothing, with `problem` set, when it cannot start.
    static std::unique_ptr<EncoderProcess> start(const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments,
                                                 int output, std::string& problem);
    // A process never finished is stopped and waited for.
    ~EncoderProcess();
    EncoderProcess(const EncoderProcess&) = delete;
    EncoderProcess& operator=(const EncoderProcess&) = delete;

    // Writes all of `count` bytes to its input; false once it has stopped reading, or when a
    // signal came while the write waited and `*flag` is set.
    bool write(const void* bytes, std::size_t count);
    // Ends its input and waits for it: true when it succeeded, otherwise `problem` holds the
    // first line of what it reported (or how it ended).
    bool finish(std::string& problem);
    // Stops it at once and waits for it.
    void stop();
    void stop_on(const volatile std::sig_atomic_t* flag) { stop_flag_ = flag; }

  private:
    EncoderProcess(pid_t child, int input, int errors)
        : child_(child), input_(input), errors_(errors) {}
    std::string reported_error() const;
    // Closes its input and waits for it to end: how it ended.
    int end_and_wait();

    pid_t child_;
    int input_;
    int errors_;
    bool finished_ = false;
    const volatile std::sig_atomic_t* stop_flag_ = nullptr;
};

}  // namespace frostwick_mod
