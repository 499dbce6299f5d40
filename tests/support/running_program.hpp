// A built program started as a child process that a test can signal while it runs, with its
// environment, its standard output and its file-size limit set as the case needs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.hpp"

namespace test_support {

struct ChildSetup {
    std::vector<std::pair<std::string, std::string>> set;  // environment variables to set
    std::vector<std::string> unset;                        // and to remove
    // Where standard output goes instead of a file read back (e.g. "/dev/full").
    std::optional<std::filesystem::path> out_to;
    // RLIMIT_FSIZE in bytes.
    std::optional<uint64_t> file_size_limit;
    // Signals the program starts with ignored, as nohup starts it with SIGHUP.
    std::vector<int> ignored;
};

class RunningProgram {
  public:
    // Starts `program` with `arguments` in `folder`; stdout and stderr go to files in `folder`
    // that `wait` reads back and removes.
    RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& folder, const ChildSetup& setup = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // Waits until what the program wrote on stderr contains `text`, or `limit` passes.
    bool wait_for_errors(const std::string& text, std::chrono::milliseconds limit) const;
    // Waits for the program to end and returns how it ended and what it wrote. A program still
    // running after `limit` is killed (exit code 128 + 9).
    ProgramRun wait(std::chrono::milliseconds limit = std::chrono::minutes(2));

  private:
    pid_t pid_ = -1;
    std::filesystem::path out_file_;
    std::filesystem::path errors_file_;
    bool out_captured_ = true;
    bool waited_ = false;
};

}  // namespace test_support
