/*
 * Exercises far_copy and far_fill over two whole 64 KiB segments of the machine's memory. The
 * fixture puts a pattern in the source segment and one marker byte throughout the destination, so
 * a test can list the destination offsets that changed and compare them with the run it asked for.
 * Copy and fill share one table of runs and restore both segments before each of them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "system/far_memory.hpp"
#include "tests/support/program_machine.hpp"

namespace {

constexpr uint16_t SOURCE_SEGMENT = 0x6000;
constexpr uint16_t DESTINATION_SEGMENT = 0x7000;
// A copied byte of this value would look like no store. The source pattern has it where the
// offset's low byte is 0x6B (107 * 7 + 1 = 750 = 0x2EE), so runs added to RUNS must not read such
// offsets.
constexpr uint8_t UNTOUCHED = 0xEE;

class FarMemory : public ::testing::Test {
  protected:
    uint8_t& byte(uint16_t segment, uint16_t offset) {
        return *platform::address_of(platform::FarPtr(segment, offset));
    }
    void SetUp() override {
        for (uint32_t offset = 0; offset < 0x10000; ++offset) {
            // Seven is odd, so 256 neighbouring offsets hold 256 different bytes and a copy
            // shifted by less than that shows.
            byte(SOURCE_SEGMENT, static_cast<uint16_t>(offset)) =
                static_cast<uint8_t>(offset * 7 + 1);
            byte(DESTINATION_SEGMENT, static_cast<uint16_t>(offset)) = UNTOUCHED;
        }
    }
    // The offsets of the destination segment that no longer hold UNTOUCHED.
    std::vector<uint16_t> touched() {
        std::vector<uint16_t> offsets;
        for (uint32_t offset = 0; offset < 0x10000; ++offset) {
            if (byte(DESTINATION_SEGMENT, static_cast<uint16_t>(offset)) != UNTOUCHED) {
                offsets.push_back(static_cast<uint16_t>(offset));
            }
        }
        return offsets;
    }
    // count offsets from `first`, wrapping inside the segment.
    static std::vector<uint16_t> run_of(uint16_t first, uint16_t count) {
        std::vector<uint16_t> offsets;
        for (uint16_t index = 0; index < count; ++index) {
            offsets.push_back(static_cast<uint16_t>(first + index));
        }
        // touched() lists offsets in ascending order, but a wrapping run starts with its high
        // ones: 0x20 bytes from 0xFFFB are 0xFFFB to 0xFFFF, then 0 to 0x1A.
        std::sort(offsets.begin(), offsets.end());
        return offsets;
    }

    test_support::ProgramMachine machine;
};

struct RunCase {
    uint16_t source;
    uint16_t destination;
    uint16_t count;
};

const std::vector<RunCase> RUNS = {
    {0x0100, 0x0200, 0},     // nothing
    {0x0100, 0x0200, 1},     // exactly one byte
    {0x0101, 0x0200, 7},     // the odd last byte
    {0x0100, 0x0301, 8},     // even, at an odd destination
    {0xFFF0, 0xFFFB, 0x20},  // both runs wrap to offset 0 of their segments
    {0xFFFF, 0xFFFF, 3},     // a word straddling the end of the segment
};

TEST_F(FarMemory, CopyMovesExactlyCountBytesInsideTheSegments) {
    for (const RunCase& run : RUNS) {
        SCOPED_TRACE(testing::Message()
                     << run.source << " -> " << run.destination << " x " << run.count);
        SetUp();
        far_copy(platform::FarPtr(SOURCE_SEGMENT, run.source),
                 platform::FarPtr(DESTINATION_SEGMENT, run.destination), run.count);
        EXPECT_EQ(touched(), run_of(run.destination, run.count));
        for (uint16_t index = 0; index < run.count; ++index) {
            EXPECT_EQ(byte(DESTINATION_SEGMENT, static_cast<uint16_t>(run.destination + index)),
                      byte(SOURCE_SEGMENT, static_cast<uint16_t>(run.source + index)));
        }
    }
}

TEST_F(FarMemory, CopyDownOverAnOverlappingSourceKeepsTheSourceOrder) {
    const platform::FarPtr at(SOURCE_SEGMENT, 0x1000);
    // Saved before the copy, which overwrites 0x1003 to 0x1008, the first six of its own nine
    // source bytes.
    std::vector<uint8_t> expected(9);
    for (uint16_t index = 0; index < 9; ++index)
        expected[index] = byte(SOURCE_SEGMENT, 0x1003 + index);
    far_copy(at + 3, at, 9);
    for (uint16_t index = 0; index < 9; ++index) {
        EXPECT_EQ(byte(SOURCE_SEGMENT, 0x1000 + index), expected[index]) << index;
    }
}

TEST_F(FarMemory, FillSetsExactlyCountBytesToTheLowByte) {
    for (const RunCase& run : RUNS) {
        SCOPED_TRACE(testing::Message() << run.destination << " x " << run.count);
        SetUp();
        far_fill(platform::FarPtr(DESTINATION_SEGMENT, run.destination), run.count, 0x1234);
        EXPECT_EQ(touched(), run_of(run.destination, run.count));
        for (uint16_t index = 0; index < run.count; ++index) {
            EXPECT_EQ(byte(DESTINATION_SEGMENT, static_cast<uint16_t>(run.destination + index)),
                      0x34);
        }
    }
}

}  // namespace
