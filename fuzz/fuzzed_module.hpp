// What the module targets share: the input as a module file in a folder of the run's own, and
// a fresh virtual PC set up as the demo is before it loads a song.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "machine/machine.hpp"
#include "system/platform.hpp"

namespace fuzzing {

// One folder for the whole run, the DOS current directory of every input's machine; removed
// at exit.
const std::filesystem::path& module_folder();

// Writes the input as the module file, replacing the last one.
void write_module(const uint8_t* data, std::size_t size);

// Loads the demo's program into `pc`, gives the memory past its stack back to DOS, turns
// interrupts on, and returns the module file's name in DOS memory, for mod_load.
platform::FarPtr prepare_program(machine::Machine& pc);

// A byte of the input for the calls made along the way, 0 past its end.
inline uint8_t input_byte(const uint8_t* data, std::size_t size, std::size_t index) {
    return index < size ? data[index] : 0;
}

}  // namespace fuzzing
