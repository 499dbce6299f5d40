#include "system/startup.hpp"

void program_memory_initialise() {
    program_memory() = ProgramMemory{};
}

void program_start_up() {
    // DOS enters with DS = ES = the PSP; read ES before anything can change it.
    const platform::CpuRegisters at_entry = platform::registers();
    const uint16_t data = platform::bound().data_segment;
    platform::load_data_segment(data);

    // The same place in memory, addressed from the data segment: SS:SP = DS:(SP + 16 (SS - DS)).
    const auto stack_pointer = static_cast<uint16_t>(at_entry.sp + 16 * (at_entry.ss - data));
    platform::load_stack(data, stack_pointer);

    ProgramMemory& memory = program_memory();
    memory.psp_segment = at_entry.es;
    memory.paragraphs = static_cast<uint16_t>(data + stack_pointer / 16 - memory.psp_segment + 1);
    platform::dos_resize_block(memory.psp_segment, memory.paragraphs);
}
