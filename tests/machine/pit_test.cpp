#include "machine/pit.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/machine/fake_irq_line.hpp"

namespace machine {
namespace {

struct PitBench {
    Scheduler scheduler;
    FakeIrqLine irq0{scheduler};
    Pit pit{scheduler, irq0};
    std::vector<Tick>& irq0_ticks = irq0.rises;

    void run_to(Tick limit) {
        while (Timer* due = scheduler.take_due(limit)) Scheduler::fire(*due);
        scheduler.set_now(limit);
    }
};

TEST(Pit, Counter0InMode3RaisesIrq0OncePerProgrammedCount) {
    PitBench bench;
    bench.pit.port_write(0x43, 0x36);
    bench.pit.port_write(0x40, 54);
    bench.pit.port_write(0x40, 0);
    bench.run_to(54 * 4 + 1);
    // The count is taken on the clock after the write; then one edge per 54 ticks.
    EXPECT_EQ(bench.irq0_ticks, (std::vector<Tick>{55, 109, 163, 217}));
}

TEST(Pit, CountZeroMeans65536) {
    PitBench bench;
    bench.pit.program(0, 3, 0);
    bench.run_to(65536 * 2 + 1);
    EXPECT_EQ(bench.irq0_ticks, (std::vector<Tick>{65537, 131073}));
}

TEST(Pit, Mode0OutputGoesLowOnWriteAndHighCountPlusOneClocksLater) {
    PitBench bench;
    bench.pit.port_write(0x61, 0x03);  // gate counter 2, speaker on
    bench.pit.port_write(0x43, 0x90);  // counter 2, LSB only, mode 0
    EXPECT_FALSE(bench.pit.output_high(2, 0));
    bench.scheduler.set_now(100);
    bench.pit.port_write(0x42, 32);
    EXPECT_FALSE(bench.pit.output_high(2, 100));
    EXPECT_FALSE(bench.pit.output_high(2, 132));
    EXPECT_TRUE(bench.pit.output_high(2, 133));
    EXPECT_EQ(bench.pit.speaker_high_ticks(100, 154), 21u);
    // Port 61h shows the output in bit 5.
    bench.scheduler.set_now(140);
    EXPECT_EQ(bench.pit.port_read(0x61) & 0x20, 0x20);
    // A new count drives it low again at once.
    bench.pit.port_write(0x42, 10);
    EXPECT_FALSE(bench.pit.output_high(2, 140));
    EXPECT_TRUE(bench.pit.output_high(2, 151));
}

TEST(Pit, Mode0CountingWaitsWhileTheGateIsLow) {
    PitBench bench;
    bench.pit.port_write(0x43, 0x90);
    bench.pit.port_write(0x42, 20);  // gate low: loaded but not counting
    bench.scheduler.set_now(50);
    EXPECT_FALSE(bench.pit.output_high(2, 50));
    bench.pit.port_write(0x61, 0x01);
    EXPECT_TRUE(bench.pit.output_high(2, 70));
    EXPECT_FALSE(bench.pit.output_high(2, 69));
}

TEST(Pit, LatchedReadReturnsTheCountAtTheLatch) {
    PitBench bench;
    bench.pit.port_write(0x43, 0xB0);  // counter 2, LSB then MSB, mode 0
    bench.pit.port_write(0x42, 0x00);
    bench.pit.port_write(0x42, 0x10);  // 1000h
    bench.pit.port_write(0x61, 0x01);
    bench.scheduler.set_now(0x101);
    bench.pit.port_write(0x43, 0x80);  // latch counter 2
    bench.scheduler.set_now(0x500);
    const uint8_t low = bench.pit.port_read(0x42);
    const uint8_t high = bench.pit.port_read(0x42);
    EXPECT_EQ(low | (high << 8), 0x1000 - 0x100);
}

TEST(Pit, ControlWordStopsCounter0UntilANewCount) {
    PitBench bench;
    bench.pit.program(0, 3, 100);
    bench.run_to(150);
    bench.pit.port_write(0x43, 0x36);
    bench.run_to(1000);
    EXPECT_EQ(bench.irq0_ticks, (std::vector<Tick>{101}));
}

// Each edge of a periodic count arms the next; a one-shot count that follows it brings one
// edge and no more, and a periodic count after that starts its rhythm afresh.
TEST(Pit, Counter0EdgesFollowEachModeInTurn) {
    PitBench bench;
    bench.pit.program(0, 2, 50);
    bench.run_to(120);
    bench.pit.program(0, 0, 30);  // at tick 120: one edge, at the terminal count
    bench.run_to(400);
    bench.pit.program(0, 3, 40);
    bench.run_to(490);
    EXPECT_EQ(bench.irq0_ticks, (std::vector<Tick>{51, 101, 151, 441, 481}));
}

}  // namespace
}  // namespace machine

namespace machine {
namespace {

// The period holding a tick, asked in the order the speaker asks (tick by tick, then in
// jumps, sometimes back), and again after a new count has taken over at a period's end.
TEST(Pit, PeriodStartFollowsEveryPeriodAndANewCount) {
    PitBench bench;
    bench.pit.program(0, 2, 54);  // the first period begins at tick 55
    const auto expected = [](Tick first_edge, Tick reload, Tick t) {
        return first_edge + (t - first_edge) / reload * reload;
    };
    const Tick steps[] = {0, 1, 52, 1, 1, 200, 53, 54, 1, 5000, 3};
    Tick t = 55;
    for (const Tick step : steps) {
        t += step;
        EXPECT_EQ(bench.pit.period_start(0, t), expected(55, 54, t)) << t;
    }
    EXPECT_EQ(bench.pit.period_start(0, 120), 109u);  // back to an earlier period
    EXPECT_EQ(bench.pit.period_start(0, t), expected(55, 54, t));

    // A count of 100 written at tick 1000 takes over when the running period ends, at 1027.
    bench.run_to(1000);
    bench.pit.port_write(0x40, 100);
    bench.pit.port_write(0x40, 0);
    for (const Tick at : {Tick{1027}, Tick{1028}, Tick{1126}, Tick{1127}, Tick{1500}}) {
        EXPECT_EQ(bench.pit.period_start(0, at), expected(1027, 100, at)) << at;
    }
    bench.run_to(1300);
    EXPECT_EQ(bench.irq0_ticks.back(), 1227u);

    // A count written before the first period has begun keeps that period's start.
    PitBench early;
    early.pit.program(0, 2, 54);
    EXPECT_EQ(early.pit.period_start(0, 200), 163u);
    early.run_to(10);
    early.pit.port_write(0x40, 100);
    early.pit.port_write(0x40, 0);
    EXPECT_EQ(early.pit.period_start(0, 200), 155u);
}

TEST(Pit, CounterViewShowsModeCountAndWhetherItRuns) {
    PitBench bench;
    bench.pit.program(0, 3, 54);
    const Pit::CounterView view = bench.pit.counter(0);
    EXPECT_EQ(view.mode, 3);
    EXPECT_EQ(view.reload, 54u);
    EXPECT_TRUE(view.counting);
    bench.pit.port_write(0x43, 0x90);  // counter 2 waits for a count
    EXPECT_FALSE(bench.pit.counter(2).counting);
}

}  // namespace
}  // namespace machine

namespace machine {
namespace {

// What the speaker line reports over a stretch, against the line's level tick by tick, after
// every kind of write that changes it: the speaker bits of port 61h, mode 0 counts (one byte,
// two bytes, the first byte alone, a gate that stops and resumes the count, one byte with the
// gate or the speaker bit off), a control word with no count yet, and square waves (two
// bytes, one byte).
TEST(Pit, SpeakerLineHighTicksMatchTheLineTickByTick) {
    struct Step {
        Tick at;
        uint16_t port;
        uint8_t value;
    };
    const std::vector<Step> script{
        {0, 0x43, 0x90},   {5, 0x42, 30},     {10, 0x61, 0x03},  {20, 0x42, 12},
        {40, 0x42, 0},     {45, 0x61, 0x02},  {60, 0x61, 0x03},  {70, 0x42, 7},
        {75, 0x61, 0x01},  {90, 0x61, 0x03},  {100, 0x43, 0xB0}, {104, 0x42, 20},
        {110, 0x42, 0},    {130, 0x61, 0x02}, {140, 0x61, 0x03}, {150, 0x43, 0x90},
        {160, 0x43, 0xB6}, {161, 0x42, 9},    {162, 0x42, 0},    {200, 0x61, 0x00},
        {210, 0x61, 0x03}, {260, 0x43, 0x90}, {265, 0x42, 1},    {267, 0x61, 0x02},
        {270, 0x42, 5},    {272, 0x61, 0x01}, {275, 0x42, 6},    {280, 0x61, 0x03},
        {285, 0x43, 0x96}, {286, 0x42, 9},    {300, 0x42, 4},    {320, 0x43, 0x90},
        {321, 0x42, 3},
    };
    PitBench bench;
    const SpeakerLine& line = bench.pit;
    for (size_t i = 0; i < script.size(); ++i) {
        bench.scheduler.set_now(script[i].at);
        bench.pit.port_write(script[i].port, script[i].value);
        const Tick from = script[i].at;
        for (const Tick length : {Tick{1}, Tick{7}, Tick{54}, Tick{300}}) {
            Tick expected = 0;
            for (Tick t = from; t < from + length; ++t)
                expected += bench.pit.speaker_high(t) ? 1 : 0;
            EXPECT_EQ(line.high_ticks(from, from + length), expected)
                << "after step " << i << ", over " << length << " ticks";
        }
    }
}

}  // namespace
}  // namespace machine
