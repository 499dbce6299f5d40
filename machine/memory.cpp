#include "machine/memory.hpp"

namespace machine {

Memory::Memory() : bytes_(new uint8_t[SIZE_BYTES + GUARD_BYTES]()) {}

uint16_t Memory::read16(platform::FarPtr at) const {
    return static_cast<uint16_t>(read8(at) | (read8(at + 1) << 8));
}

void Memory::write16(platform::FarPtr at, uint16_t value) {
    write8(at, static_cast<uint8_t>(value));
    write8(at + 1, static_cast<uint8_t>(value >> 8));
}

uint32_t Memory::read32(platform::FarPtr at) const {
    return read16(at) | (uint32_t{read16(at + 2)} << 16);
}

void Memory::write32(platform::FarPtr at, uint32_t value) {
    write16(at, static_cast<uint16_t>(value));
    write16(at + 2, static_cast<uint16_t>(value >> 16));
}

platform::FarPtr Memory::read_far(platform::FarPtr at) const {
    return platform::FarPtr(read16(at + 2), read16(at));
}

void Memory::write_far(platform::FarPtr at, platform::FarPtr value) {
    write16(at, value.offset);
    write16(at + 2, value.segment);
}

}  // namespace machine
