#include "machine/machine.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace machine {
namespace {

// A tiny program of the tests' own: its data segment holds a counter the handler bumps.
struct TinyData {
    uint16_t timer_count;
    uint16_t stack_pointer_in_handler;
    platform::FarPtr saved_vector;
} __attribute__((packed));

constexpr uint16_t TINY_DATA = 0x10;

TinyData& tiny() {
    return platform::record<TinyData>(TINY_DATA);
}

void counting_timer_handler() {
    tiny().timer_count++;
    tiny().stack_pointer_in_handler = platform::registers().sp;
    platform::port_out(0x20, 0x20);
}

void chaining_timer_handler() {
    tiny().timer_count++;
    platform::chain_to(tiny().saved_vector);
}

const platform::ProgramImage tiny_image{
    .code_bytes = 256,
    .data_bytes = 256,
    .stack_bytes = 512,
    .initialise_data = [] { tiny() = TinyData{}; },
    .entry = nullptr,
};

struct MachineTest : ::testing::Test {
    Machine pc;
    void SetUp() override { pc.load_program(tiny_image); }
};

TEST_F(MachineTest, TimerInterruptRunsInsidePlatformCallsOnlyWithInterruptsEnabled) {
    platform::dos_set_vector(0x08, platform::code_address(counting_timer_handler));
    platform::disable_interrupts();
    pc.pit().program(0, 3, 1000);
    for (int i = 0; i < 2500; ++i) platform::pause();
    EXPECT_EQ(tiny().timer_count, 0);  // requests wait while IF is clear
    platform::enable_interrupts();     // the latched request is taken at once
    EXPECT_EQ(tiny().timer_count, 1);
    const Tick start = pc.now();
    while (pc.now() < start + 10000) platform::pause();
    EXPECT_EQ(tiny().timer_count, 11);
    // The interrupt pushed its 6-byte frame on the program's stack.
    EXPECT_EQ(tiny().stack_pointer_in_handler, pc.registers().sp - 6);
    EXPECT_TRUE(platform::interrupts_enabled());
}

TEST_F(MachineTest, ChainingReachesTheBiosTimerHandlerWhichCountsTicks) {
    tiny().saved_vector = platform::dos_get_vector(0x08);
    platform::dos_set_vector(0x08, platform::code_address(chaining_timer_handler));
    platform::enable_interrupts();
    pc.run_for(65536 * 5 + 100);
    EXPECT_EQ(tiny().timer_count, 5);
    EXPECT_EQ(pc.memory().read32(Bios::TICK_COUNT), 5u);
}

// A program that only lets time pass, until something ends it.
const platform::ProgramImage LOOPING_PROGRAM{
    .code_bytes = 256,
    .data_bytes = 256,
    .stack_bytes = 512,
    .initialise_data = nullptr,
    .entry =
        [] {
            for (;;) platform::pause();
        },
};

TEST_F(MachineTest, HostActionsRunAtTheirTimeAndExitRequestEndsTheProgram) {
    std::vector<Tick> seen;
    pc.at(5000, [&] { seen.push_back(pc.now()); });
    pc.at(9000, [&] { pc.request_exit(0); });
    pc.load_program(LOOPING_PROGRAM);
    EXPECT_EQ(pc.run(), 0);
    EXPECT_EQ(seen, (std::vector<Tick>{5000}));
    EXPECT_GE(pc.now(), 9000u);
    EXPECT_LT(pc.now(), 9010u);
}

TEST_F(MachineTest, UnclaimedPortReadsFFAndCodeAddressesAreStable) {
    EXPECT_EQ(platform::port_in(0x300), 0xFF);
    const platform::FarPtr first = platform::code_address(counting_timer_handler);
    const platform::FarPtr second = platform::code_address(chaining_timer_handler);
    EXPECT_EQ(platform::code_address(counting_timer_handler), first);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.segment, pc.program_layout().code_segment);
}

// A host's input with a script of what it reports at each of its polls.
struct ScriptedInput final : HostInput {
    std::vector<InputReport> script;  // one report a poll; empty reports after the last
    std::vector<Tick> polls;
    void poll(Tick tick, InputReport& report) override {
        const size_t at = polls.size();
        polls.push_back(tick);
        if (at < script.size()) report = script[at];
    }
};

TEST(HostInputSeam, AskedOncePerRetraceForKeysAPauseAndTheEnd) {
    ScriptedInput input;
    input.script.resize(10);
    input.script[1].keys = {KEY_ENTER, KEY_SPACE};
    input.script[3].paused = true;  // three polls of pause: time stands still over them
    input.script[4].paused = true;
    input.script[5].paused = true;
    input.script[8].quit = 3;
    Machine pc({}, nullptr, &input);
    pc.load_program(LOOPING_PROGRAM);
    EXPECT_EQ(pc.run(), 3);
    ASSERT_EQ(input.polls.size(), 9u);
    const std::vector<Tick> expected = {
        Vga::retrace_start(0), Vga::retrace_start(1), Vga::retrace_start(2),
        Vga::retrace_start(3), Vga::retrace_start(3), Vga::retrace_start(3),
        Vga::retrace_start(3), Vga::retrace_start(4), Vga::retrace_start(5)};
    EXPECT_EQ(input.polls, expected);
    EXPECT_EQ(pc.keyboard().pop(), KEY_ENTER);
    EXPECT_EQ(pc.keyboard().pop(), KEY_SPACE);
    EXPECT_EQ(pc.keyboard().pop(), std::nullopt);
    EXPECT_LT(pc.now(), Vga::retrace_start(5) + 10);
}

// A device that has nothing to render until something it sees moves its work forward: it asks
// the scheduler for the tick, and the machine lets it render there, not before.
TEST(StreamingDevices, ADeviceAsksTheSchedulerForItsNextRenderAndIsRenderedThen) {
    struct Device final : StreamingDevice {
        std::vector<Tick> renders;
        Device() { set_render_from(NEVER); }
        void render_until(Tick now) override {
            renders.push_back(now);
            set_render_from(NEVER);
        }
        void wake_at(Tick tick) { set_render_from(tick); }
    };
    Machine pc;
    Device device;
    pc.add_stream(device);
    pc.at(1000, [&] { device.wake_at(1500); });  // a port write would do the same
    pc.at(1200, [] {});
    pc.at(1600, [] {});
    pc.run_for(2000);
    // Rendered at the first event after its tick came (1600), never before it, and not again
    // once it asks for nothing more.
    ASSERT_FALSE(device.renders.empty());
    EXPECT_EQ(device.renders.front(), 1600u);
    EXPECT_EQ(device.renders.size(), 1u);
}

}  // namespace
}  // namespace machine
