#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/bios.hpp"
#include "system/tick_wait.hpp"
#include "tests/support/program_machine.hpp"

namespace {

constexpr machine::Tick BIOS_TICK = 65536;  // PIT input ticks per BIOS clock tick

struct WaitCase {
    const char* name;
    uint32_t start_count;
    uint16_t ticks;
    uint32_t count_at_return;
};

TEST(TickWait, EndsWhenTheCountHasAdvancedOrItsLowHalfIsAtMostTheWait) {
    constexpr uint32_t DAY = machine::Bios::TICKS_PER_DAY;
    const std::vector<WaitCase> cases = {
        {"an ordinary wait", 1000, 5, 1005},
        {"no wait", 1000, 0, 1000},
        {"begun with the low half at most the wait: at once", 0x20003, 5, 0x20003},
        {"across the low half's wrap: as soon as it reaches 0", 0x1FFFE, 5, 0x20000},
        {"ending just below the wrap", 0x1FFF0, 15, 0x1FFFF},
        {"across midnight: at the reset", DAY - 2, 5, 0},
    };
    for (const WaitCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Power on just after the start count's tick, so each wait starts early in a tick.
        test_support::ProgramMachine machine(
            machine::MachineConfig{.start_bios_ticks = test.start_count});
        ASSERT_EQ(machine->memory().read32(machine::Bios::TICK_COUNT), test.start_count);
        const machine::Tick started = machine->now();
        tick_wait(test.ticks);
        EXPECT_EQ(machine->memory().read32(machine::Bios::TICK_COUNT), test.count_at_return);
        // It returns within a moment of the tick that ends it.
        const machine::Tick ticks_waited = (test.count_at_return + DAY - test.start_count) % DAY;
        EXPECT_LT(machine->now() - started, (ticks_waited + 1) * BIOS_TICK);
    }
}

}  // namespace
