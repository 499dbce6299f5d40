// A fresh virtual PC with the demo program loaded and bound, for tests that call the program's
// operations directly. The program's block is cut to its own size, as the start-up code does,
// so that DOS can hand out memory blocks.
#pragma once

#include <filesystem>
#include <string>

#include "machine/machine.hpp"

namespace test_support {

class ProgramMachine {
  public:
    explicit ProgramMachine(const machine::MachineConfig& config = {});
    machine::Machine& pc() { return pc_; }
    machine::Machine* operator->() { return &pc_; }

  private:
    machine::Machine pc_;
};

// A new empty folder under the system's temporary folder, removed by the destructor.
class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes a file into the folder and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& bytes) const;

  private:
    std::filesystem::path path_;
};

}  // namespace test_support
