/*
 * Checks the order in which timers come due and the tick arithmetic of a repeating event. A timer
 * goes through arming, then take_due, which hands back one due timer at a time and moves the clock
 * to its tick, then Scheduler::fire, which runs its callback. Two small cases pin the rules down
 * by hand; a third runs a long pseudo-random mix against a simple model. The last case checks a
 * fractional period over a million events.
 */
#include "machine/scheduler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace machine {
namespace {

TEST(Scheduler, TimersDueOnTheSameTickFireInTheOrderTheyWereArmed) {
    Scheduler scheduler;
    std::vector<int> fired;
    Timer late(scheduler, [&] { fired.push_back(3); });
    Timer first(scheduler, [&] { fired.push_back(1); });
    Timer second(scheduler, [&] { fired.push_back(2); });
    // Armed first but due last: the due tick decides, and the order of arming only breaks ties.
    late.arm_at(20);
    first.arm_at(10);
    second.arm_at(10);
    while (Timer* due = scheduler.take_due(100)) Scheduler::fire(*due);
    EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
    // The clock stops at the last timer taken, 20, not at the limit of 100.
    EXPECT_EQ(scheduler.now(), 20u);
}

TEST(Scheduler, TakeDueStopsAtTheLimitAndCancelledTimersNeverFire) {
    Scheduler scheduler;
    int fired = 0;
    Timer kept(scheduler, [&] { ++fired; });
    // Adding 100 tells a wrong firing of this timer apart from the kept one firing twice.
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

// Many timers armed, re-armed and cancelled in a mixed order, against the rule itself: the
// earliest due fires first, and of those due on one tick the one armed first.
TEST(Scheduler, ArmingRearmingAndCancellingKeepTheFiringOrder) {
    constexpr size_t TIMERS = 7;
    Scheduler scheduler;
    std::vector<size_t> fired;
    std::vector<std::unique_ptr<Timer>> timers;
    for (size_t i = 0; i < TIMERS; ++i) {
        timers.push_back(std::make_unique<Timer>(scheduler, [&fired, i] { fired.push_back(i); }));
    }
    // What each timer is armed for in the model: (due, order of arming), or nothing.
    std::array<std::optional<std::pair<Tick, uint64_t>>, TIMERS> model{};
    // Each arming takes a new number, so a re-armed timer goes behind those already armed for its
    // tick.
    uint64_t armings = 0;
    uint32_t random = 12345;
    const auto next_random = [&random](uint32_t below) {
        random = random * 1103515245u + 12345u;
        return (random >> 16) % below;
    };
    for (int step = 0; step < 3000; ++step) {
        const size_t which = next_random(TIMERS);
        const uint32_t action = next_random(8);
        // Of the eight actions five arm, one cancels and two let time pass.
        if (action < 5) {
            // Often on ticks that others are due on too.
            const Tick due = scheduler.now() + next_random(6) * 10;
            timers[which]->arm_at(due);
            model[which] = std::pair{due, armings++};
        } else if (action == 5) {
            timers[which]->cancel();
            model[which].reset();
        } else {
            const Tick limit = scheduler.now() + next_random(30);
            while (Timer* due = scheduler.take_due(limit)) {
                size_t expected = TIMERS;
                for (size_t i = 0; i < TIMERS; ++i) {
                    // Pairs compare by due tick, then by arming number: {30, 4} comes before {30,
                    // 9}, and both before {40, 1}.
                    if (model[i] && (expected == TIMERS || *model[i] < *model[expected])) {
                        expected = i;
                    }
                }
                ASSERT_NE(expected, TIMERS);
                ASSERT_EQ(due, timers[expected].get()) << "step " << step;
                ASSERT_EQ(scheduler.now(), model[expected]->first);
                model[expected].reset();
                Scheduler::fire(*due);
            }
            // take_due leaves the clock at the last timer taken, so it is moved on to the limit
            // here. The loop has emptied everything due by then, so no armed timer is left in the
            // past.
            scheduler.set_now(limit);
        }
        Tick earliest = NEVER;
        for (const auto& armed : model) {
            if (armed) earliest = std::min(earliest, armed->first);
        }
        ASSERT_EQ(scheduler.next_due(), earliest) << "step " << step;
        for (size_t i = 0; i < TIMERS; ++i) ASSERT_EQ(timers[i]->armed(), model[i].has_value());
    }
    // Guards against a run that passes because hardly anything fired.
    EXPECT_GT(fired.size(), 500u);
}

TEST(RationalPeriod, KthEventNeverDrifts) {
    // 70.086 Hz frames: after exactly one million frames the error stays below one tick.
    constexpr RationalPeriod frame{uint64_t{TICKS_PER_SECOND} * 800 * 449, 25175000};
    // One frame is about 17024.47 ticks. Adding a rounded 17024 a million times would end some
    // 467,000 ticks short, so the k-th event has to be worked out from the start.
    const Tick million = frame.at(0, 1000000);
    const long double exact = 1000000.0L * TICKS_PER_SECOND * 800 * 449 / 25175000;
    EXPECT_LT(std::abs(static_cast<long double>(million) - exact), 1.0L);
    EXPECT_EQ(frame.at(0, 1), 17024u);
    EXPECT_EQ(frame.at(5, 0), 5u);
}

}  // namespace
}  // namespace machine
