// The machine's DOS: the memory arena as a real chain of memory control blocks, the program's
// PSP and block, files read from one host folder that stands for the current directory, the
// disk transfer area and find-first, the time of day from the BIOS tick count, interrupt
// vectors and exit.
#pragma once

#include <cstdint>
#include <filesystem>

#include "machine/cpu.hpp"
#include "machine/memory.hpp"
#include "machine/system_bus.hpp"
#include "system/platform.hpp"

namespace machine {

struct ProgramLayout {
    uint16_t psp = 0;
    uint16_t code_segment = 0;
    uint16_t data_segment = 0;
    uint16_t stack_segment = 0;
    uint16_t stack_pointer = 0;
};

class Dos {
public:
    Dos(Memory& memory, Cpu& cpu, SystemBus& bus, std::filesystem::path current_directory);

    // Builds the arena and loads the program image: the PSP and the program take the largest
    // free block, as DOS gives an executable all free memory.
    ProgramLayout load_program(const platform::ProgramImage& image);

    platform::DosResult<uint16_t> resize_block(uint16_t segment, uint16_t paragraphs);
    platform::DosResult<uint16_t> allocate(uint16_t paragraphs);
    uint16_t free(uint16_t segment);
    platform::DosResult<uint16_t> open(platform::FarPtr name, uint8_t access);
    uint16_t close(uint16_t handle);
    platform::DosResult<uint16_t> read(uint16_t handle, platform::FarPtr buffer, uint16_t count);
    platform::DosResult<uint32_t> seek(uint16_t handle, platform::SeekOrigin origin,
                                       int32_t offset);
    uint16_t find_first(platform::FarPtr name, uint16_t attributes);
    platform::FarPtr dta() const;
    platform::DosTime time() const;
    platform::FarPtr get_vector(uint8_t vector) const;
    void set_vector(uint8_t vector, platform::FarPtr handler);
    // Closes the program's files and gives its memory back; the caller ends the program.
    void terminate(uint8_t code);

private:
    Memory& memory_;
    Cpu& cpu_;
    SystemBus& bus_;
    std::filesystem::path current_directory_;
};

}  // namespace machine
