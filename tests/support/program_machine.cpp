/*
 * Gives tests a virtual PC with the demo loaded and a temporary folder that lasts as long as its
 * object.
 */
#include "tests/support/program_machine.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "demo/program.hpp"

namespace test_support {

ProgramMachine::ProgramMachine(const machine::MachineConfig& config) : pc_(config) {
    pc_.load_program(frostwick_program_image());
    const machine::ProgramLayout& layout = pc_.program_layout();
    // Paragraphs of 16 bytes from the PSP to the stack's top, plus one for the division's
    // remainder: PSP 0x100, stack 0x200:0x400 gives 0x200 + 0x40 - 0x100 + 1 = 0x141.
    const auto paragraphs =
        static_cast<uint16_t>(layout.stack_segment + layout.stack_pointer / 16 - layout.psp + 1);
    platform::dos_resize_block(layout.psp, paragraphs);
    pc_.enable_interrupts();
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "frostwick-test-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so `pattern` then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // The error code keeps the destructor from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TemporaryFolder::write(const std::string& name,
                                             const std::string& bytes) const {
    std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

}  // namespace test_support
