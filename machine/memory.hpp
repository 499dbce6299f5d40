// The 1 MiB real-mode address space.
#pragma once

#include <cstdint>
#include <cstdlib>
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
    // A word that wraps neither its segment nor 1 MiB is two neighbouring bytes.
    uint16_t read16(platform::FarPtr at) const {
        const uint32_t linear = at.linear();
        if (!wraps(at, linear)) {
            return static_cast<uint16_t>(bytes_[linear] | (bytes_[linear + 1] << 8));
        }
        return static_cast<uint16_t>(read8(at) | (read8(at + 1) << 8));
    }
    void write16(platform::FarPtr at, uint16_t value) {
        const uint32_t linear = at.linear();
        if (!wraps(at, linear)) {
            bytes_[linear] = static_cast<uint8_t>(value);
            bytes_[linear + 1] = static_cast<uint8_t>(value >> 8);
            return;
        }
        write8(at, static_cast<uint8_t>(value));
        write8(at + 1, static_cast<uint8_t>(value >> 8));
    }
    uint32_t read32(platform::FarPtr at) const;
    void write32(platform::FarPtr at, uint32_t value);
    // Offset word, then segment word.
    platform::FarPtr read_far(platform::FarPtr at) const {
        return platform::FarPtr(read16(at + 2), read16(at));
    }
    void write_far(platform::FarPtr at, platform::FarPtr value);

  private:
    // Whether the byte after `at` (whose address is `linear`) lies elsewhere than linear + 1.
    static bool wraps(platform::FarPtr at, uint32_t linear) {
        return at.offset == 0xFFFF || linear == SIZE_BYTES - 1;
    }

    // Zeroed pages from calloc: the system hands them out untouched, so a machine that uses a
    // little of its megabyte (a song player) pays only for what it touches.
    struct FreeBytes {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t[], FreeBytes> bytes_;
};

}  // namespace machine
