// An offset inside a 64 KiB segment, as a 16-bit register holds it: adding or subtracting any
// whole number wraps modulo 65536, so drawing code steps through a segment without a cast at
// every step. It converts to and from uint16_t freely.
#pragma once

#include <concepts>
#include <cstdint>

class Offset16 {
  public:
    constexpr Offset16() = default;
    constexpr Offset16(uint16_t value) : value_(value) {}  // NOLINT: a plain word, by design
    constexpr operator uint16_t() const { return value_; }

    template <std::integral Step>
    constexpr Offset16& operator+=(Step step) {
        value_ = static_cast<uint16_t>(value_ + step);
        return *this;
    }
    template <std::integral Step>
    constexpr Offset16& operator-=(Step step) {
        value_ = static_cast<uint16_t>(value_ - step);
        return *this;
    }
    constexpr Offset16& operator++() { return *this += 1; }
    constexpr Offset16 operator++(int) {
        const Offset16 before = *this;
        *this += 1;
        return before;
    }

    template <std::integral Step>
    friend constexpr Offset16 operator+(Offset16 offset, Step step) {
        return offset += step;
    }
    template <std::integral Step>
    friend constexpr Offset16 operator-(Offset16 offset, Step step) {
        return offset -= step;
    }

  private:
    uint16_t value_ = 0;
};

static_assert(Offset16(0xFFFF) + 1 == 0 && Offset16(0) - 1 == 0xFFFF);
static_assert(Offset16(0x8000) + uint32_t{0x18000} == 0 && Offset16(5) + -6 == 0xFFFF);
