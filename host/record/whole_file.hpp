// A file written whole at one moment (a screenshot, a screen dump), by the rules of every
// output: through a temporary renamed into place, or in place for a device, FIFO or "-".
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>

#include "host/output/output_file.hpp"

namespace host {

// Writes the parts one after the other; empty on success, else why, with nothing left under
// the name that was not there before. With Existing::keep a name already taken is left as it
// is and the answer is OutputFile::NAME_TAKEN.
std::string write_whole_file(const std::filesystem::path& file,
                             std::initializer_list<std::span<const uint8_t>> parts,
                             frostwick_output::OutputFile::Existing existing =
                                 frostwick_output::OutputFile::Existing::replace);
// The same at a place found at the start of the run: in that folder, wherever it has moved.
std::string write_whole_file(const frostwick_output::OutputPlace& place,
                             std::initializer_list<std::span<const uint8_t>> parts);

}  // namespace host
