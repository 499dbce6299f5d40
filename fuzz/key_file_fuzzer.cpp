// Arbitrary bytes as a key file, as --keys @FILE reads it, up to the file's bound and past it.
// A first byte below 80h: the rest is the file. From 80h on: the rest is a piece of a file
// repeated as many times as the next three bytes say (up to 16 million), so that a small
// input stands for a file of many megabytes and a reading that is slower than linear shows as
// a timeout.
//
// Beyond no crash, no sanitizer report and no hang: an error names its line and carries no
// control byte of the input; a good file, written back as a recording writes it, reads back
// as the same clock and keys (for files of up to ROUND_TRIP_KEYS keys; a larger file is there
// for its size).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/shared/keys/key_file.hpp"

namespace {

constexpr std::size_t ROUND_TRIP_KEYS = 10'000;

void check(bool holds) {
    if (!holds) std::abort();
}

std::string expanded(std::string_view input) {
    if (input.size() < 4) return {};
    const std::size_t times = static_cast<std::size_t>(static_cast<uint8_t>(input[0])) << 16 |
                              static_cast<std::size_t>(static_cast<uint8_t>(input[1])) << 8 |
                              static_cast<uint8_t>(input[2]);
    const std::string_view piece = input.substr(3);
    std::string text;
    const std::size_t length = std::min(times * piece.size(), host::KEY_FILE_LIMIT_BYTES);
    text.reserve(length);
    while (text.size() + piece.size() <= length) text.append(piece);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string text = data[0] < 0x80 ? std::string(rest) : expanded(rest);
    const host::KeyFile file = host::parse_key_file(text);
    if (!file.error.empty()) {
        check(file.error.starts_with("line "));
        for (const char character : file.error) {
            const auto byte = static_cast<unsigned char>(character);
            check(byte >= 0x20 && byte != 0x7F);
        }
        check(file.keys.empty() && !file.clock);
        return 0;
    }
    // The round trip costs more than the reading: a larger file is here for its size alone.
    if (file.keys.size() > ROUND_TRIP_KEYS) return 0;
    std::string written;
    if (file.clock) written = host::key_file_clock_line(*file.clock) + "\n";
    for (const host::ScriptedKey& key : file.keys) {
        written += host::key_script_entry(key.when, key.code);
        written += '\n';
    }
    const host::KeyFile back = host::parse_key_file(written);
    check(back.error.empty() && back.keys == file.keys);
    check(back.clock == file.clock);
    return 0;
}
