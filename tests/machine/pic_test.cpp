#include "machine/pic.hpp"

#include <gtest/gtest.h>

#include "machine/irq_line.hpp"

namespace machine {
namespace {

// A device's edge: the line rises and falls again.
void pulse(IrqLine& line) {
    line.raise();
    line.lower();
}

TEST(Pic, ALineHeldHighRequestsOnceAndAgainOnlyAfterItFalls) {
    Pic pic;
    pic.port_write(0x21, 0x00);
    IrqLine& card = pic.line(5);
    card.raise();
    ASSERT_EQ(pic.acknowledge(), 0x0D);
    pic.port_write(0x20, 0x20);
    card.raise();  // still high: no new edge
    EXPECT_FALSE(pic.interrupt_pending());
    card.lower();
    card.raise();
    ASSERT_TRUE(pic.interrupt_pending());
    EXPECT_EQ(pic.acknowledge(), 0x0D);
}

TEST(Pic, MaskedRequestIsLatchedAndDeliveredWhenUnmasked) {
    Pic pic;
    pic.port_write(0x21, 0xFF);
    IrqLine& line5 = pic.line(5);
    pulse(line5);
    EXPECT_FALSE(pic.interrupt_pending());
    EXPECT_EQ(pic.requests(), 0x20);
    pic.port_write(0x21, 0xDF);
    ASSERT_TRUE(pic.interrupt_pending());
    EXPECT_EQ(pic.acknowledge(), 0x0D);
    EXPECT_EQ(pic.in_service(), 0x20);
    EXPECT_EQ(pic.requests(), 0);
}

TEST(Pic, InServiceLevelBlocksItselfAndLowerUntilEndOfInterrupt) {
    Pic pic;
    pic.port_write(0x21, 0x00);
    IrqLine& timer = pic.line(0);
    IrqLine& card = pic.line(5);
    pulse(card);
    ASSERT_EQ(pic.acknowledge(), 0x0D);
    pulse(timer);  // a higher level may still come in
    ASSERT_TRUE(pic.interrupt_pending());
    EXPECT_EQ(pic.acknowledge(), 0x08);
    pulse(card);  // lower than both levels in service: waits
    EXPECT_FALSE(pic.interrupt_pending());
    pic.port_write(0x20, 0x20);  // non-specific EOI ends the highest level, the timer
    EXPECT_EQ(pic.in_service(), 0x20);
    EXPECT_FALSE(pic.interrupt_pending());  // line 5 is still in service
    pic.port_write(0x20, 0x20);
    ASSERT_TRUE(pic.interrupt_pending());
    EXPECT_EQ(pic.acknowledge(), 0x0D);
}

TEST(Pic, HighestPriorityRequestWinsAndSpecificEoiClearsItsLevel) {
    Pic pic;
    pic.port_write(0x21, 0x00);
    IrqLine& line3 = pic.line(3);
    IrqLine& line7 = pic.line(7);
    IrqLine& line1 = pic.line(1);
    pulse(line7);
    pulse(line3);
    pulse(line1);
    EXPECT_EQ(pic.acknowledge(), 0x09);
    pic.port_write(0x20, 0x61);  // specific EOI, level 1
    EXPECT_EQ(pic.acknowledge(), 0x0B);
    pic.port_write(0x20, 0x63);
    EXPECT_EQ(pic.acknowledge(), 0x0F);
}

TEST(Pic, ReadsMaskAndChosenRegister) {
    Pic pic;
    EXPECT_EQ(pic.port_read(0x21), Pic::BOOT_MASK);
    pic.port_write(0x21, 0x00);
    IrqLine& line4 = pic.line(4);
    pulse(line4);
    pic.port_write(0x20, 0x0A);
    EXPECT_EQ(pic.port_read(0x20), 0x10);  // request register
    pic.acknowledge();
    pic.port_write(0x20, 0x0B);
    EXPECT_EQ(pic.port_read(0x20), 0x10);  // in-service register
}

}  // namespace
}  // namespace machine
