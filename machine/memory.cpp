#include "machine/memory.hpp"

namespace machine {

Memory::Memory() : bytes_(new uint8_t[SIZE_BYTES + GUARD_BYTES]()) {}

uint32_t Memory::read32(platform::FarPtr at) const {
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
