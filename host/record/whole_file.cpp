/*
 * Passes byte spans in order through one OutputFile: open, write each part, then commit. The two
 * entry points differ only in how they open it, and share the rest.
 */
#include "host/record/whole_file.hpp"

namespace host {
namespace {

std::string write_parts(frostwick_output::OutputFile& output,
                        std::initializer_list<std::span<const uint8_t>> parts) {
    for (const std::span<const uint8_t> part : parts) {
        // A failed write only ends the loop; commit still runs, and its answer alone decides what
        // the caller is told.
        if (!output.write(part.data(), part.size())) break;
    }
    if (const auto failure = output.commit()) return *failure;
    return {};
}

}  // namespace

std::string write_whole_file(const std::filesystem::path& file,
                             std::initializer_list<std::span<const uint8_t>> parts,
                             frostwick_output::OutputFile::Existing existing) {
    frostwick_output::OutputFile output;
    // A failed open returns its reason here, before write or commit is called.
    if (const auto failure = output.open(file, existing)) return *failure;
    return write_parts(output, parts);
}

std::string write_whole_file(const frostwick_output::OutputPlace& place,
                             std::initializer_list<std::span<const uint8_t>> parts) {
    frostwick_output::OutputFile output;
    if (const auto failure = output.open(place)) return *failure;
    return write_parts(output, parts);
}

}  // namespace host
