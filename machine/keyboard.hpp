// The BIOS keyboard buffer at 0040:001Eh (16 words, head at 001Ah, tail at 001Ch), fed by the
// host with the codes a PC keyboard gives: scan code in the high byte, character in the low.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/memory.hpp"

namespace machine {

class Keyboard {
  public:
    static constexpr uint16_t BUFFER_START = 0x001E;
    static constexpr uint16_t BUFFER_END = 0x003E;  // one past the last word

    explicit Keyboard(Memory& memory) : memory_(memory) {}

    // Empties the buffer, as at power-on.
    void reset();
    // Puts a key at the tail; false when the buffer is full (15 keys), as the BIOS drops it.
    bool push(uint16_t key);
    std::optional<uint16_t> peek() const {
        const uint16_t at = head();
        if (at == tail()) return std::nullopt;
        return memory_.read16(platform::FarPtr(BDA_SEGMENT, at));
    }
    std::optional<uint16_t> pop();
    bool key_waiting() const { return head() != tail(); }

  private:
    static constexpr uint16_t BDA_SEGMENT = 0x0040;
    static constexpr uint16_t HEAD = 0x001A;
    static constexpr uint16_t TAIL = 0x001C;

    uint16_t head() const { return memory_.read16(platform::FarPtr(BDA_SEGMENT, HEAD)); }
    uint16_t tail() const { return memory_.read16(platform::FarPtr(BDA_SEGMENT, TAIL)); }
    Memory& memory_;
};

// Keys the host and the key scripts use (scan code << 8 | character).
inline constexpr uint16_t KEY_ESCAPE = 0x011B;
inline constexpr uint16_t KEY_ENTER = 0x1C0D;
inline constexpr uint16_t KEY_SPACE = 0x3920;

}  // namespace machine
