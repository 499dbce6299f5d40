#include "host/record/whole_file.hpp"

namespace host {

std::string write_whole_file(const std::filesystem::path& file,
                             std::initializer_list<std::span<const uint8_t>> parts,
                             frostwick_output::OutputFile::Existing existing) {
    frostwick_output::OutputFile output;
    if (const auto failure = output.open(file, existing)) return *failure;
    for (const std::span<const uint8_t> part : parts) {
        if (!output.write(part.data(), part.size())) break;
    }
    if (const auto failure = output.commit()) return *failure;
    return {};
}

}  // namespace host
