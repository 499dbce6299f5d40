// The 1 MiB real-mode address space.
#pragma once

#include <cstdint>
#include <memory>

#include "system/platform.hpp"

namespace machine {

class Memory {
public:
    static constexpr uint32_t SIZE_BYTES = 0x100000;
    // Room past the top so that a record or a string reached from a pointer near 1 MiB stays in
    // the array; the address rule itself always wraps.
    static constexpr uint32_t GUARD_BYTES = 0x10000;

    Memory();

    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }

    uint8_t read8(uint32_t linear) const { return bytes_[linear & (SIZE_BYTES - 1)]; }
    void write8(uint32_t linear, uint8_t value) { bytes_[linear & (SIZE_BYTES - 1)] = value; }
    uint8_t read8(platform::FarPtr at) const { return read8(at.linear()); }
    void write8(platform::FarPtr at, uint8_t value) { write8(at.linear(), value); }
    // Words and double words by far pointer; each byte's offset wraps inside the segment.
    uint16_t read16(platform::FarPtr at) const;
    void write16(platform::FarPtr at, uint16_t value);
    uint32_t read32(platform::FarPtr at) const;
    void write32(platform::FarPtr at, uint32_t value);
    platform::FarPtr read_far(platform::FarPtr at) const;  // offset word, then segment word
    void write_far(platform::FarPtr at, platform::FarPtr value);

private:
    std::unique_ptr<uint8_t[]> bytes_;
};

}  // namespace machine
