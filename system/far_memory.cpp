/*
 * Both loops work in 16-bit words and leave an odd last byte for the end: a count of 7 is three
 * words and one byte, and 0 touches nothing.
 */
#include "system/far_memory.hpp"

void far_copy(platform::FarPtr source, platform::FarPtr destination, uint16_t count) {
    for (uint16_t words_left = count / 2; words_left > 0; --words_left) {
        platform::poke16(destination, platform::peek16(source));
        source = source + 2;
        destination = destination + 2;
    }
    if (count % 2 != 0) platform::poke8(destination, platform::peek8(source));
}

void far_fill(platform::FarPtr destination, uint16_t count, uint16_t value) {
    const auto byte = static_cast<uint8_t>(value);
    // Both halves of the word carry the fill byte: 0x1234 becomes 0x3434.
    const auto doubled = static_cast<uint16_t>(byte << 8 | byte);
    for (uint16_t words_left = count / 2; words_left > 0; --words_left) {
        platform::poke16(destination, doubled);
        destination = destination + 2;
    }
    if (count % 2 != 0) platform::poke8(destination, byte);
}
