#include "demo/program.hpp"

#include "system/data_segment.hpp"
#include "vga/vga_state.hpp"

namespace {

void initialise_data() { vga_initialise_state(); }

void program_entry() {
    platform::bios_set_video_mode(0x03);
    platform::bios_read_key();
    platform::dos_exit(0);
}

const platform::ProgramImage image{
    .code_bytes = 0x0400,
    .data_bytes = data_segment::DATA_BYTES,
    .stack_bytes = data_segment::STACK_BYTES,
    .initialise_data = initialise_data,
    .entry = program_entry,
};

}  // namespace

const platform::ProgramImage& frostwick_program_image() { return image; }
