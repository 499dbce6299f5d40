// The program's start: the data segment made current, the stack moved onto it, and the
// program's DOS memory block cut to the program's own size so that later requests for memory
// can be met.
#pragma once

#include <cstdint>

#include "system/data_segment.hpp"
#include "system/platform.hpp"

#pragma pack(push, 1)

// Filled at start-up.
struct ProgramMemory {
    uint16_t psp_segment;  // the program's DOS prefix, as DOS passes it in ES at entry
    uint16_t paragraphs;   // what the program's block was cut to: everything up to the stack top
};

#pragma pack(pop)

// The start-up words take the first 16 bytes of the system region; the system services' own
// records follow from SYSTEM_SERVICES_OFFSET.
inline constexpr uint16_t PROGRAM_MEMORY_OFFSET = data_segment::SYSTEM.offset;
inline constexpr uint16_t SYSTEM_SERVICES_OFFSET = data_segment::SYSTEM.offset + 0x10;
static_assert(PROGRAM_MEMORY_OFFSET + sizeof(ProgramMemory) <= SYSTEM_SERVICES_OFFSET);

inline ProgramMemory& program_memory() {
    return platform::record<ProgramMemory>(PROGRAM_MEMORY_OFFSET);
}

// Zeroes ProgramMemory, as it is at load.
void program_memory_initialise();

// Must run first, before anything uses the stack's segment or asks DOS for memory: makes the
// data segment current, re-bases the stack on it (the stack keeps its place in memory), records
// the PSP, and resizes the program's block to end at the top of the stack. The resize's result
// is not examined: a block that cannot shrink only leaves less memory for later requests.
void program_start_up();
