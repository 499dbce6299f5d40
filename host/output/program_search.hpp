// Where a program an output needs (an encoder) is found: one rule for every program that
// starts one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace frostwick_output {

// A name with a slash is taken as it stands; any other is looked for in PATH's folders, in
// order, and never in the current folder (an empty entry stands for it). Only a regular file
// the user may run is found.
std::optional<std::filesystem::path> find_program(const std::string& name);

}  // namespace frostwick_output
