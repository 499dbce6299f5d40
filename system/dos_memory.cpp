#include "system/dos_memory.hpp"

platform::DosResult<uint16_t> dos_alloc(uint16_t bytes) {
    // Rounded up in 32 bits: 65535 bytes are 4096 paragraphs, which a 16-bit sum would lose.
    const auto paragraphs = static_cast<uint16_t>((uint32_t{bytes} + 15) / 16);
    return platform::dos_allocate(paragraphs);
}

uint16_t dos_free(uint16_t segment) {
    return platform::dos_free(segment);
}
