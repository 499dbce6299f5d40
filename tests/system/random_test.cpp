/*
 * Pins down the random numbers both by what is returned and by the record behind them: a seeded
 * flag, a state word and a counter word. The seed comes from the simulated clock at the first
 * call, so a test picks it through the power-on time. A new machine brings back the unseeded
 * record, which lets two sequences start alike.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/bios.hpp"
#include "system/random.hpp"
#include "tests/support/program_machine.hpp"

namespace {

using test_support::ProgramMachine;

// Copies of the packed record's words: a reference to one would be misaligned.
uint16_t generator_state() {
    return random_state().state;
}
uint16_t generator_counter() {
    return random_state().counter;
}

machine::MachineConfig starting_at(uint8_t hour, uint8_t minute, uint8_t second,
                                   uint8_t hundredths) {
    return {.start_bios_ticks = machine::bios_ticks_for_time(hour, minute, second, hundredths)};
}

TEST(RandomNumber, FromSeedZeroGivesTheKnownStatesAndNumbers) {
    ProgramMachine machine;  // midnight: the seed is 0
    const std::vector<uint16_t> states = {1, 3, 5, 11, 19, 32};
    // These are the state modulo 10, plus 1: state 19 gives 10 and state 32 gives 3.
    const std::vector<uint16_t> numbers = {2, 4, 6, 2, 10, 3};
    for (size_t draw = 0; draw < states.size(); ++draw) {
        SCOPED_TRACE(draw);
        EXPECT_EQ(random_number(10), numbers[draw]);
        EXPECT_EQ(generator_state(), states[draw]);
        EXPECT_EQ(generator_counter(), draw + 1);
    }
}

TEST(RandomNumber, SeedsOnceFromTheTimeOfDayEvenForZero) {
    ProgramMachine machine(starting_at(13, 45, 30, 50));
    const platform::DosTime time = platform::dos_get_time();
    ASSERT_EQ(time.hour, 13);
    ASSERT_EQ(time.minute, 45);
    ASSERT_EQ(time.second, 30);
    EXPECT_EQ(random_state().seeded, 0);
    // A draw of 0 sets the seed but does not advance, so the seed itself can be read from the
    // state and the counter.
    EXPECT_EQ(random_number(0), 0);
    // A BIOS tick lasts about 55 ms, so the hundredths are those read back, not the 50 asked for.
    // The rest comes to 3373 + 7680 = 11053.
    const auto seed = static_cast<uint16_t>((13 * 256 + 45) + (30 * 256 + time.hundredths));
    EXPECT_EQ(random_state().seeded, 0xFF);
    EXPECT_EQ(generator_state(), seed);
    EXPECT_EQ(generator_counter(), seed);

    // Later calls, at a later time of day, go on from the same seed.
    machine->run_for(10 * 65536);
    random_number(5);
    EXPECT_EQ(generator_counter(), seed + 1);
}

TEST(RandomNumber, StatesDependOnlyOnTheNumberOfDraws) {
    std::vector<uint16_t> by_ten;
    std::vector<uint16_t> by_mixed;
    {
        ProgramMachine machine;
        for (int draw = 0; draw < 50; ++draw) {
            random_number(10);
            by_ten.push_back(generator_state());
        }
    }
    {
        // A second machine starts again from midnight's seed, so the two lists differ only if the
        // limit influences the state.
        ProgramMachine machine;
        const uint16_t limits[] = {1, 2, 65535, 319, 7};
        for (int draw = 0; draw < 50; ++draw) {
            // A draw of 0 in between changes nothing.
            EXPECT_EQ(random_number(0), 0);
            const uint16_t n = limits[draw % 5];
            const uint16_t number = random_number(n);
            EXPECT_GE(number, 1);
            EXPECT_LE(number, n);
            by_mixed.push_back(generator_state());
        }
    }
    EXPECT_EQ(by_ten, by_mixed);
}

TEST(RandomNumber, OneAlwaysGivesOneAndStillAdvances) {
    ProgramMachine machine;
    for (uint16_t draw = 1; draw <= 20; ++draw) {
        EXPECT_EQ(random_number(1), 1);
        EXPECT_EQ(generator_counter(), draw);
    }
    EXPECT_NE(generator_state(), 0);
}

TEST(RandomNumber, EveryValueOfASmallRangeComesUp) {
    // The fixed start time fixes the seed, so the counts do not vary between runs. An even spread
    // would be about 114 of each value.
    ProgramMachine machine(starting_at(8, 15, 0, 0));
    std::vector<int> seen(8, 0);
    for (int draw = 0; draw < 800; ++draw) {
        const uint16_t number = random_number(7);
        ASSERT_GE(number, 1);
        ASSERT_LE(number, 7);
        ++seen[number];
    }
    for (int value = 1; value <= 7; ++value) EXPECT_GT(seen[value], 50) << value;
}

}  // namespace
