/*
 * Checks the keyboard buffer as a first-in, first-out ring kept in the machine's memory. The
 * fixture resets it before each test and reads its head and tail words straight from segment 40h,
 * so the tests see both the keys returned and the pointers behind them. Empty and full are
 * ordinary answers: pop and peek give nullopt, and push gives false.
 */
#include "machine/keyboard.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace machine {
namespace {

struct KeyboardTest : ::testing::Test {
    Memory memory;
    Keyboard keyboard{memory};
    void SetUp() override { keyboard.reset(); }
    uint16_t head() { return memory.read16(platform::FarPtr(0x40, 0x1A)); }
    uint16_t tail() { return memory.read16(platform::FarPtr(0x40, 0x1C)); }
};

// The ring has 16 word slots but holds 15 keys, because a sixteenth would make tail equal head,
// which means empty.
TEST_F(KeyboardTest, FullBufferHoldsFifteenKeysAndDropsTheSixteenth) {
    for (uint16_t key = 1; key <= 15; ++key) ASSERT_TRUE(keyboard.push(key)) << key;
    EXPECT_FALSE(keyboard.push(16));
    for (uint16_t key = 1; key <= 15; ++key)
        EXPECT_EQ(keyboard.pop(), std::optional<uint16_t>(key));
    EXPECT_EQ(keyboard.pop(), std::nullopt);
    // Room again once keys are taken.
    EXPECT_TRUE(keyboard.push(17));
    EXPECT_EQ(keyboard.pop(), std::optional<uint16_t>(17));
}

TEST_F(KeyboardTest, RingWrapsAroundTheEndOfTheBufferInOrder) {
    uint16_t next_in = 0x100, next_out = 0x100;
    // Three keys in, two out, many times over: head and tail pass the end of the buffer.
    for (int round = 0; round < 40; ++round) {
        // next_in moves on only when a push is accepted. The ring gains a key a round until 13
        // remain between rounds; after that the third push finds it full and is refused.
        for (int i = 0; i < 3 && keyboard.push(next_in); ++i) ++next_in;
        for (int i = 0; i < 2; ++i) ASSERT_EQ(keyboard.pop(), std::optional<uint16_t>(next_out++));
        for (uint16_t pointer : {head(), tail()}) {
            ASSERT_GE(pointer, Keyboard::BUFFER_START);
            ASSERT_LT(pointer, Keyboard::BUFFER_END);
            ASSERT_EQ(pointer % 2, 0);
        }
    }
    while (const auto key = keyboard.pop()) EXPECT_EQ(*key, next_out++);
    EXPECT_EQ(next_out, next_in);
    EXPECT_GT(next_in - 0x100, 32);  // the ring went round more than twice
}

TEST_F(KeyboardTest, PeekShowsTheNextKeyWithoutRemovingIt) {
    EXPECT_EQ(keyboard.peek(), std::nullopt);
    keyboard.push(KEY_ESCAPE);
    keyboard.push(KEY_ENTER);
    EXPECT_EQ(keyboard.peek(), std::optional<uint16_t>(KEY_ESCAPE));
    EXPECT_EQ(keyboard.peek(), std::optional<uint16_t>(KEY_ESCAPE));
    EXPECT_EQ(keyboard.pop(), std::optional<uint16_t>(KEY_ESCAPE));
    EXPECT_EQ(keyboard.peek(), std::optional<uint16_t>(KEY_ENTER));
}

}  // namespace
}  // namespace machine
