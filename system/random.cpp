#include "system/random.hpp"

namespace {

constexpr uint8_t SEEDED = 0xFF;

// The time of day packed as two words, hour:minute and second:hundredths, and summed.
uint16_t seed_from_time_of_day() {
    const platform::DosTime time = platform::dos_get_time();
    const auto hour_minute = static_cast<uint16_t>(time.hour << 8 | time.minute);
    const auto second_hundredths = static_cast<uint16_t>(time.second << 8 | time.hundredths);
    return static_cast<uint16_t>(hour_minute + second_hundredths);
}

}  // namespace

void random_initialise_state() {
    random_state() = RandomState{};
}

uint16_t random_number(uint16_t n) {
    RandomState& random = random_state();
    if (random.seeded == 0) {
        const uint16_t seed = seed_from_time_of_day();
        random.state = seed;
        random.counter = seed;
        random.seeded = SEEDED;
    }
    if (n == 0) return 0;
    // The left shift drops the state's top bit; the right shift brings in a 0.
    const auto shifted = static_cast<uint16_t>(random.state << 1);
    const auto mixed = static_cast<uint16_t>((shifted ^ random.state) >> 1);
    random.counter = static_cast<uint16_t>(random.counter + 1);
    random.state = static_cast<uint16_t>(mixed + random.counter);
    return static_cast<uint16_t>(random.state % n + 1);
}
