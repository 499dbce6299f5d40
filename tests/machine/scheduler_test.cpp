#include "machine/scheduler.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace machine {
namespace {

TEST(Scheduler, TimersDueOnTheSameTickFireInTheOrderTheyWereArmed) {
    Scheduler scheduler;
    std::vector<int> fired;
    Timer late(scheduler, [&] { fired.push_back(3); });
    Timer first(scheduler, [&] { fired.push_back(1); });
    Timer second(scheduler, [&] { fired.push_back(2); });
    late.arm_at(20);
    first.arm_at(10);
    second.arm_at(10);
    while (Timer* due = scheduler.take_due(100)) Scheduler::fire(*due);
    EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(scheduler.now(), 20u);
}

TEST(Scheduler, TakeDueStopsAtTheLimitAndCancelledTimersNeverFire) {
    Scheduler scheduler;
    int fired = 0;
    Timer kept(scheduler, [&] { ++fired; });
    Timer cancelled(scheduler, [&] { fired += 100; });
    kept.arm_at(50);
    cancelled.arm_at(10);
    cancelled.cancel();
    EXPECT_EQ(scheduler.take_due(49), nullptr);
    EXPECT_EQ(scheduler.next_due(), 50u);
    while (Timer* due = scheduler.take_due(50)) Scheduler::fire(*due);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(scheduler.next_due(), NEVER);
}

TEST(RationalPeriod, KthEventNeverDrifts) {
    // 70.086 Hz frames: after exactly one million frames the error stays below one tick.
    constexpr RationalPeriod frame{uint64_t{TICKS_PER_SECOND} * 800 * 449, 25175000};
    const Tick million = frame.at(0, 1000000);
    const long double exact = 1000000.0L * TICKS_PER_SECOND * 800 * 449 / 25175000;
    EXPECT_LT(std::abs(static_cast<long double>(million) - exact), 1.0L);
    EXPECT_EQ(frame.at(0, 1), 17024u);
    EXPECT_EQ(frame.at(5, 0), 5u);
}

}  // namespace
}  // namespace machine
