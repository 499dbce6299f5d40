/*
 * Checks program start-up at two depths. One test loads the image into a bare machine, calls
 * program_start_up() directly and compares the registers before and after; the other runs the
 * whole demo and looks at its state 50 ms in. Both read the layout the machine chose for the
 * image, so no address is fixed here.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "demo/program.hpp"
#include "machine/machine.hpp"
#include "player/player_state.hpp"
#include "system/platform.hpp"
#include "system/startup.hpp"
#include "tests/demo/demo_run.hpp"

namespace {

// Different segment:offset pairs can name one byte, so places are compared by linear address.
uint32_t linear(uint16_t segment, uint16_t offset) {
    return platform::FarPtr(segment, offset).linear();
}

TEST(StartUpTest, RebasesTheStackOnTheDataSegmentAndCutsTheBlockToTheStackTop) {
    machine::Machine pc;
    pc.load_program(frostwick_program_image());
    const machine::ProgramLayout layout = pc.program_layout();
    const platform::CpuRegisters at_entry = pc.registers();
    ASSERT_EQ(at_entry.es, layout.psp);
    ASSERT_NE(layout.stack_segment, layout.data_segment);

    program_start_up();

    const platform::CpuRegisters after = pc.registers();
    EXPECT_EQ(after.ds, layout.data_segment);
    EXPECT_EQ(after.ss, layout.data_segment);
    // A paragraph is 16 bytes: with the stack segment 0x20 paragraphs above the data segment, sp
    // must grow by 0x200.
    EXPECT_EQ(after.sp, layout.stack_pointer + 16 * (layout.stack_segment - layout.data_segment));
    EXPECT_EQ(linear(after.ss, after.sp), linear(at_entry.ss, at_entry.sp));  // same place

    const ProgramMemory& memory = program_memory();
    EXPECT_EQ(memory.psp_segment, layout.psp);
    EXPECT_EQ(memory.paragraphs, after.ss + after.sp / 16 - layout.psp + 1);
    // The block reaches the stack's top byte, and the memory above it is free for DOS to hand
    // out.
    EXPECT_GE(linear(memory.psp_segment, 0) + 16u * memory.paragraphs - 1,
              linear(after.ss, static_cast<uint16_t>(after.sp - 1)));
    const platform::DosResult<uint16_t> block = platform::dos_allocate(0x1000);
    ASSERT_TRUE(block.ok());
    EXPECT_GT(block.value, memory.psp_segment + memory.paragraphs - 1);
}

TEST(StartUpTest, SetsTheLoopFlagBeforeTheIntroWaitsForItsKey) {
    demo_test::DemoRun run;
    uint8_t loop_song = 0;
    uint16_t recorded_psp = 0;
    run.at(demo_test::milliseconds(50), [&] {
        loop_song = player_state().loop_song;
        recorded_psp = program_memory().psp_segment;
        run.pc().request_exit(0);
    });
    // Read before the run, so that the 0xFF seen later can only have been set during it.
    EXPECT_EQ(player_state().loop_song, 0);  // as loaded
    EXPECT_EQ(run.run(demo_test::milliseconds(1000)), 0);
    EXPECT_EQ(loop_song, 0xFF);
    EXPECT_EQ(recorded_psp, run.pc().program_layout().psp);
}

}  // namespace
