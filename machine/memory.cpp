/*
 * Allocates the zeroed address space and splits double-word and far-pointer accesses into two word
 * accesses, 2 bytes apart.
 */
#include "machine/memory.hpp"

#include <new>

namespace machine {

Memory::Memory() : bytes_(static_cast<uint8_t*>(std::calloc(SIZE_BYTES + GUARD_BYTES, 1))) {
    if (!bytes_) throw std::bad_alloc();
}

uint32_t Memory::read32(platform::FarPtr at) const {
    // Widened before the shift, since a high word of 0x8000 promoted to int would reach the sign
    // bit.
    return read16(at) | (uint32_t{read16(at + 2)} << 16);
}

void Memory::write32(platform::FarPtr at, uint32_t value) {
    write16(at, static_cast<uint16_t>(value));
    write16(at + 2, static_cast<uint16_t>(value >> 16));
}

void Memory::write_far(platform::FarPtr at, platform::FarPtr value) {
    write16(at, value.offset);
    write16(at + 2, value.segment);
}

}  // namespace machine
