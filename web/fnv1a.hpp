// The 64-bit FNV-1a hash the page writes for its screens and its sound, so that a test can
// compare a browser's run with the native build's files by a line of text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace web {

class Fnv1a64 {
  public:
    void add(const uint8_t* bytes, size_t count) {
        for (size_t index = 0; index < count; ++index) {
            value_ = (value_ ^ bytes[index]) * PRIME;
        }
    }
    uint64_t value() const { return value_; }

  private:
    static constexpr uint64_t OFFSET_BASIS = 0xCBF29CE484222325;
    static constexpr uint64_t PRIME = 0x100000001B3;
    uint64_t value_ = OFFSET_BASIS;
};

// 16 lower-case hexadecimal digits.
inline std::string hex_digits(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace web
