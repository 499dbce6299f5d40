// Byte access to one 64 KiB segment of the real-mode address space, with the addressing rule
// the whole library follows: an offset steps modulo 65536 and never leaves its segment, and the
// physical address wraps at 1 MiB as every other access of the program does. Runs that do not
// cross either boundary go to the address space as one block, so the inner loops stay tight.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "system/platform.hpp"
#include "vga/offset16.hpp"

class SegmentMemory {
  public:
    static constexpr uint32_t SEGMENT_BYTES = 0x10000;

    explicit SegmentMemory(uint16_t segment)
        : bytes_(platform::bound().address_space), base_(uint32_t{segment} << 4) {}

    uint8_t& at(uint16_t offset) const { return bytes_[linear(offset)]; }

    // The bytes from `offset` that lie back to back in the address space, at most `count`.
    uint32_t contiguous(uint16_t offset, uint32_t count) const {
        return std::min({count, SEGMENT_BYTES - offset, LINEAR_MASK + 1 - linear(offset)});
    }

    // Stores `count` (at most 65536) bytes of `value` from `offset` upward.
    void fill(Offset16 offset, uint32_t count, uint8_t value) const {
        while (count > 0) {
            const uint32_t run = contiguous(offset, count);
            std::memset(&at(offset), value, run);
            offset += run;
            count -= run;
        }
    }

    // Copies `count` bytes from `from` in `source` to `to` in this segment, first byte first,
    // as a string move with the direction flag clear (an overlap that runs ahead repeats bytes).
    void copy_upward(const SegmentMemory& source, uint16_t from, uint16_t to,
                     uint32_t count) const {
        if (block_move_is_exact(source, from, to, count, Direction::upward)) {
            std::memmove(&at(to), &source.at(from), count);
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            at(Offset16(to) + i) = source.at(Offset16(from) + i);
        }
    }

    // Copies the `count` bytes that end at `from_last` to those that end at `to_last`, in this
    // segment, last byte first, as a string move with the direction flag set.
    void copy_downward(uint16_t from_last, uint16_t to_last, uint32_t count) const {
        const Offset16 from = Offset16(from_last) - (count - 1);
        const Offset16 to = Offset16(to_last) - (count - 1);
        if (block_move_is_exact(*this, from, to, count, Direction::downward)) {
            std::memmove(&at(to), &at(from), count);
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            at(Offset16(to_last) - i) = at(Offset16(from_last) - i);
        }
    }

  private:
    static constexpr uint32_t LINEAR_MASK = 0xFFFFF;
    enum class Direction { upward, downward };

    uint32_t linear(uint16_t offset) const { return (base_ + offset) & LINEAR_MASK; }

    // A block move gives the same bytes as the step-by-step copy when neither run wraps and any
    // overlap lies behind the copy's direction of travel.
    bool block_move_is_exact(const SegmentMemory& source, uint16_t from, uint16_t to,
                             uint32_t count, Direction direction) const {
        if (count == 0 || source.contiguous(from, count) != count ||
            contiguous(to, count) != count) {
            return false;
        }
        const uint32_t source_start = source.linear(from);
        const uint32_t target_start = linear(to);
        const bool apart =
            source_start + count <= target_start || target_start + count <= source_start;
        return apart || (direction == Direction::upward ? source_start >= target_start
                                                        : source_start <= target_start);
    }

    uint8_t* bytes_;
    uint32_t base_;
};
