// Arbitrary bytes through frostwick's two parsers of what the user types: the first byte
// chooses the key-script parser (the rest is one --keys script) or the option parser (the rest
// is the command line, arguments separated by NUL bytes). Any crash, sanitizer report, hang
// or exception that leaves a parser is a find.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/run/options.hpp"
#include "host/shared/keys/key_script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        host::parse_key_script(rest);
        return 0;
    }
    std::vector<std::string> arguments{"frostwick"};
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('\0', start);
        if (end == std::string_view::npos) end = rest.size();
        arguments.emplace_back(rest.substr(start, end - start));
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    std::ostringstream output;
    std::ostringstream errors;
    host::parse_options(static_cast<int>(arguments.size()), argv.data(), output, errors);
    return 0;
}
