/*
 * Runs dos_alloc and dos_free on a newly built machine and looks at what DOS did. Sizes are read
 * from the memory control block in front of the block, not from the allocator's answer; failures
 * are compared as DOS error codes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "system/dos_memory.hpp"
#include "tests/support/program_machine.hpp"

namespace {

// The size word of the memory control block in the paragraph below a block.
uint16_t paragraphs_of(uint16_t segment) {
    return platform::peek16(platform::FarPtr(static_cast<uint16_t>(segment - 1), 3));
}

TEST(DosMemory, AllocRoundsTheByteCountUpToWholeParagraphs) {
    // 17 bytes need a second paragraph. 65535 needs 4096, but adding 15 to it in 16 bits would
    // wrap to 14 and give 0.
    const std::vector<std::pair<uint16_t, uint16_t>> cases = {{0, 0},  {1, 1},      {16, 1},
                                                              {17, 2}, {1600, 100}, {65535, 4096}};
    for (const auto& [bytes, paragraphs] : cases) {
        SCOPED_TRACE(bytes);
        test_support::ProgramMachine machine;
        const platform::DosResult<uint16_t> block = dos_alloc(bytes);
        ASSERT_TRUE(block.ok()) << block.error;
        EXPECT_EQ(paragraphs_of(block.value), paragraphs);
        EXPECT_EQ(dos_free(block.value), 0);
    }
}

TEST(DosMemory, FailuresComeBackAsDosErrorCodes) {
    test_support::ProgramMachine machine;
    // Take all that is left, in 64 KiB pieces, until DOS says there is not enough.
    platform::DosResult<uint16_t> block;
    // Twenty pieces of 4096 paragraphs would exceed what real mode can address, so the bound just
    // ends a loop whose allocations keep succeeding.
    int blocks = 0;
    do {
        block = dos_alloc(65535);
        ++blocks;
    } while (block.ok() && blocks < 20);
    EXPECT_EQ(block.error, platform::DOS_INSUFFICIENT_MEMORY);

    EXPECT_EQ(dos_free(0x1234), platform::DOS_INVALID_BLOCK);
}

TEST(DosMemory, AFreedBlockIsGivenOutAgain) {
    test_support::ProgramMachine machine;
    const platform::DosResult<uint16_t> first = dos_alloc(1600);
    ASSERT_TRUE(first.ok());
    ASSERT_EQ(dos_free(first.value), 0);
    const platform::DosResult<uint16_t> again = dos_alloc(1600);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value, first.value);
}

}  // namespace
