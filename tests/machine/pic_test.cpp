/*
 * Checks how the interrupt controller picks, holds back and finishes requests. A pulse on a line
 * latches a request bit, acknowledge moves the chosen one to the in-service register and returns
 * its vector, and an end-of-interrupt command on port 20h clears it there. The mask on port 21h
 * delays delivery without losing the request.
 */
#include "machine/pic.hpp"

#include <gtest/gtest.h>

#include "machine/irq_line.hpp"

namespace machine {
namespace {

TEST(Pic, MaskedRequestIsLatchedAndDeliveredWhenUnmasked) {
    Pic pic;
    pic.port_write(0x21, 0xFF);
    IrqLine line5(pic, 5);
    line5.pulse();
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
    IrqLine timer(pic, 0), card(pic, 5);
    card.pulse();
    ASSERT_EQ(pic.acknowledge(), 0x0D);
    timer.pulse();  // a higher level may still come in
    ASSERT_TRUE(pic.interrupt_pending());
    EXPECT_EQ(pic.acknowledge(), 0x08);
    card.pulse();  // lower than both levels in service: waits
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
    IrqLine line3(pic, 3), line7(pic, 7), line1(pic, 1);
    // The pulses come in the order 7, 3, 1 and must be served as 1, 3, 7, so arrival order cannot
    // pass for priority.
    line7.pulse();
    line3.pulse();
    line1.pulse();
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
    IrqLine line4(pic, 4);
    line4.pulse();
    pic.port_write(0x20, 0x0A);
    EXPECT_EQ(pic.port_read(0x20), 0x10);  // request register
    // Acknowledging moves bit 4 from the request register to the in-service one, so 0x10 is the
    // right answer both before and after, each time from a different register.
    pic.acknowledge();
    pic.port_write(0x20, 0x0B);
    EXPECT_EQ(pic.port_read(0x20), 0x10);  // in-service register
}

}  // namespace
}  // namespace machine
