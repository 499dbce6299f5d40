#include "system/tick_wait.hpp"

#include "system/platform.hpp"

namespace {

// The BIOS's count of timer ticks since midnight, low word first.
constexpr platform::FarPtr BIOS_TICK_COUNT{0x0040, 0x006C};

}  // namespace

void tick_wait(uint16_t n) {
    const uint32_t target = platform::peek32(BIOS_TICK_COUNT) + n;
    const auto target_low = static_cast<uint16_t>(target);
    const auto target_high = static_cast<uint16_t>(target >> 16);
    for (;;) {
        const uint16_t low = platform::peek16(BIOS_TICK_COUNT);
        const uint16_t high = platform::peek16(BIOS_TICK_COUNT + 2);
        // Kept as the wait has always worked: a low half at or below n ends it, so neither the
        // wrap of the low half nor the midnight reset can hold it for ever.
        if (low <= n) return;
        if (high >= target_high && low >= target_low) return;
        // The count moves only in the timer interrupt, which is taken while time passes.
        platform::pause();
    }
}
