#include "machine/memory.hpp"

#include <gtest/gtest.h>

namespace machine {
namespace {

using platform::FarPtr;

// Words and double words are little-endian, and every byte after the first is found by the
// addressing rule: its offset wraps inside the segment, and its address wraps at 1 MiB.
TEST(Memory, WordsWrapInsideTheirSegmentAndAt1MiB) {
    Memory memory;
    struct Case {
        FarPtr at;
        uint32_t first_byte;
        uint32_t second_byte;
    };
    const Case cases[] = {
        {FarPtr(0x1234, 0x0010), 0x12350, 0x12351},  // an ordinary word
        {FarPtr(0x1234, 0xFFFF), 0x2233F, 0x12340},  // the offset wraps to the segment's start
        {FarPtr(0xFFFF, 0x000F), 0xFFFFF, 0x00000},  // the address wraps at 1 MiB
        {FarPtr(0xF000, 0xFFFF), 0xFFFFF, 0xF0000},  // both at the last byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_byte);
        memory.write16(c.at, 0xA1B2);
        EXPECT_EQ(memory.read8(c.first_byte), 0xB2);
        EXPECT_EQ(memory.read8(c.second_byte), 0xA1);
        memory.write8(c.second_byte, 0x5C);
        EXPECT_EQ(memory.read16(c.at), 0x5CB2);
        // Nothing lands in the guard past the top.
        EXPECT_EQ(memory.data()[Memory::SIZE_BYTES], 0);
    }
}

TEST(Memory, FarPointersAndDoubleWordsAreTwoWordsThatWrapAlike) {
    Memory memory;
    memory.write_far(FarPtr(0x2000, 0xFFFE), FarPtr(0xC0DE, 0x1234));
    EXPECT_EQ(memory.read16(FarPtr(0x2000, 0xFFFE)), 0x1234);  // the offset word first
    EXPECT_EQ(memory.read16(FarPtr(0x2000, 0x0000)), 0xC0DE);  // then the segment, wrapped
    EXPECT_EQ(memory.read_far(FarPtr(0x2000, 0xFFFE)), FarPtr(0xC0DE, 0x1234));
    EXPECT_EQ(memory.read32(FarPtr(0x2000, 0xFFFE)), 0xC0DE1234u);
    memory.write32(FarPtr(0x2000, 0xFFFF), 0x11223344);
    EXPECT_EQ(memory.read8(FarPtr(0x2000, 0xFFFF)), 0x44);
    EXPECT_EQ(memory.read8(FarPtr(0x2000, 0x0000)), 0x33);
    EXPECT_EQ(memory.read8(FarPtr(0x2000, 0x0002)), 0x11);
}

}  // namespace
}  // namespace machine
