// Fonts kept as pictures: each glyph a string of '#' and '.' pixels, eight to a row, top row
// first. These turn the pictures into glyph bytes (bit 7 the leftmost pixel) at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace machine {

template <std::size_t Count>
constexpr bool glyph_pictures_well_formed(const std::array<std::string_view, Count>& pictures,
                                          std::size_t rows) {
    for (const std::string_view picture : pictures) {
        if (picture.size() != rows * 8) return false;
        for (const char pixel : picture) {
            if (pixel != '#' && pixel != '.') return false;
        }
    }
    return true;
}

template <std::size_t Rows, std::size_t Count>
constexpr std::array<std::array<uint8_t, Rows>, Count> pack_glyph_pictures(
    const std::array<std::string_view, Count>& pictures) {
    std::array<std::array<uint8_t, Rows>, Count> font{};
    for (std::size_t character = 0; character < Count; ++character) {
        for (std::size_t row = 0; row < Rows; ++row) {
            uint8_t bits = 0;
            for (unsigned column = 0; column < 8; ++column) {
                if (pictures[character][row * 8 + column] == '#') {
                    bits |= static_cast<uint8_t>(0x80u >> column);
                }
            }
            font[character][row] = bits;
        }
    }
    return font;
}

}  // namespace machine
