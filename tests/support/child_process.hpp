// Running a built program from a test as a child process, without a shell, and reading back
// what it wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// How a child program ended and what it wrote on its two output streams.
struct ProgramRun {
    int exit_code = -1;  // its exit status; 128 + the signal that ended it; -1 if it never ran
    std::string out;     // what it wrote on stdout
    std::string errors;  // what it wrote on stderr, or why it could not be started
};

// Runs `program` (a path, not looked up on PATH) with `arguments` in `folder`, its stdin
// shared with the test, the environment variables named in `unset` removed, and waits for it.
// Its stdout and stderr go to files in `folder` that are read back and removed, so the folder
// then holds only what the program itself wrote there.
ProgramRun run_program(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments,
                       const std::filesystem::path& folder,
                       const std::vector<std::string>& unset = {});

// The whole of a file, or nothing when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// Every name in a folder, hidden ones too, sorted: what a program left there.
std::vector<std::string> names_in(const std::filesystem::path& folder);

}  // namespace test_support
