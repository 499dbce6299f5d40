#include "machine/cpu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace machine {
namespace {

using platform::FarPtr;

TEST(Cpu, CodeRunsWhereItWasPlacedAndCodePlacedAgainTakesOver) {
    Memory memory;
    Cpu cpu(memory);
    std::vector<std::string> ran;
    const FarPtr first(0xF000, 0x0100);
    const FarPtr second(0xF000, 0x0110);
    cpu.place_code(first, [&ran] { ran.push_back("first"); });
    cpu.place_code(second, [&ran] { ran.push_back("second"); });
    cpu.run_code(first);
    cpu.run_code(first);
    cpu.place_code(first, [&ran] { ran.push_back("first again"); });
    cpu.run_code(first);
    cpu.run_code(second);
    cpu.run_code(FarPtr(0xF000, 0x0120));  // no code: a lone IRET
    // The same place by another segment and offset is the same code.
    cpu.run_code(FarPtr(0xF010, 0x0000));
    EXPECT_EQ(ran,
              (std::vector<std::string>{"first", "first", "first again", "second", "first again"}));
    EXPECT_FALSE(cpu.has_code(FarPtr(0xF000, 0x0120)));
}

// A handler that places code while it runs, its own address included, runs to its end with
// what it captured intact.
TEST(Cpu, CodeThatPlacesCodeWhileItRunsFinishesAsItBegan) {
    Memory memory;
    Cpu cpu(memory);
    const FarPtr self(0x1000, 0x0000);
    std::string seen;
    const std::string words(64, 'w');
    cpu.place_code(self, [&cpu, &seen, self, words] {
        for (uint16_t i = 1; i <= 200; ++i) {
            cpu.place_code(FarPtr(0x2000, static_cast<uint16_t>(i * 16)), [] {});
        }
        cpu.place_code(self, [&seen] { seen += "replaced;"; });
        seen += words.substr(0, 3) + ";";
    });
    cpu.run_code(self);
    cpu.run_code(self);
    EXPECT_EQ(seen, "www;replaced;");
}

TEST(Cpu, InterruptRunsTheVectorsCodeOnAFrameWithInterruptsOff) {
    Memory memory;
    Cpu cpu(memory);
    cpu.registers().ss = 0x3000;
    cpu.registers().sp = 0x0004;  // the frame wraps inside the stack segment
    cpu.set_interrupt_flag(true);
    const FarPtr handler(0xF000, 0x0200);
    memory.write_far(FarPtr(0, 0x08 * 4), handler);
    uint16_t flags_on_stack = 0;
    bool flag_in_handler = true;
    cpu.place_code(handler, [&] {
        flags_on_stack =
            memory.read16(FarPtr(0x3000, static_cast<uint16_t>(cpu.registers().sp + 4)));
        flag_in_handler = cpu.interrupt_flag();
        EXPECT_EQ(cpu.interrupt_depth(), 1u);
    });
    cpu.interrupt(0x08);
    EXPECT_EQ(flags_on_stack, 0x0202);  // IF was set, and bit 1 always is
    EXPECT_EQ(memory.read16(FarPtr(0x3000, 0x0002)), 0x0202);
    EXPECT_FALSE(flag_in_handler);
    EXPECT_TRUE(cpu.interrupt_flag());
    EXPECT_EQ(cpu.registers().sp, 0x0004);
    EXPECT_EQ(cpu.interrupt_depth(), 0u);
}

}  // namespace
}  // namespace machine
