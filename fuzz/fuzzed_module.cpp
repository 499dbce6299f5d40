/*
 * Sets up a fuzz run: write_module stores the input as a file in a temporary folder, and
 * prepare_program loads the demo into the machine and returns that file's bare name as a far
 * pointer.
 */
#include "fuzz/fuzzed_module.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "demo/program.hpp"

namespace fuzzing {
namespace {

constexpr const char MODULE_NAME[] = "FUZZ.MOD";

}  // namespace

const std::filesystem::path& module_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "frostwick-fuzz-XXXXXX").string();
        // mkdtemp replaces the X's inside the string itself, so pattern holds the real folder name
        // afterwards.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(module_folder(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

void write_module(const uint8_t* data, std::size_t size) {
    // Truncating keeps a shorter input from ending in the previous one's bytes.
    std::ofstream out(module_folder() / MODULE_NAME, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

platform::FarPtr prepare_program(machine::Machine& pc) {
    pc.load_program(frostwick_program_image());
    const machine::ProgramLayout& layout = pc.program_layout();
    // Cuts the program's block to just past its stack, counted in paragraphs: PSP 0x1000, stack
    // 0x2000:0x0800 gives 0x1081.
    platform::dos_resize_block(
        layout.psp,
        static_cast<uint16_t>(layout.stack_segment + layout.stack_pointer / 16 - layout.psp + 1));
    pc.enable_interrupts();
    // One paragraph is 16 bytes; the name takes 9 with its NUL.
    const platform::FarPtr name(platform::dos_allocate(1).value, 0);
    for (uint16_t i = 0; i < sizeof MODULE_NAME; ++i) {
        platform::poke8(name + i, static_cast<uint8_t>(MODULE_NAME[i]));
    }
    return name;
}

}  // namespace fuzzing
