/*
 * Checks the demo's decimal parser and formatter on text placed in the virtual PC's memory. Each
 * case builds its own ProgramMachine before touching memory, so nothing written by one case
 * reaches the next. The parser is judged by its outcome, its value and where it leaves the
 * position; the formatter by its exact bytes and the byte after them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "system/decimal_text.hpp"
#include "tests/support/program_machine.hpp"

namespace {

// In real mode 0x6000:0x0100 is linear address 0x60100.
constexpr uint16_t TEXT_SEGMENT = 0x6000;
constexpr uint16_t TEXT_OFFSET = 0x0100;
// A filler that appears in no expected output, so a byte written too far shows up.
constexpr uint8_t UNTOUCHED = 0xEE;

// Copies just the characters given; a caller that wants a closing NUL has to include it in `text`.
platform::FarPtr put_text(const std::string& text) {
    const platform::FarPtr at(TEXT_SEGMENT, TEXT_OFFSET);
    std::memcpy(platform::address_of(at), text.data(), text.size());
    return at;
}

struct ParseCase {
    std::string text;
    ParseOutcome outcome;
    uint8_t value;        // checked on success only
    // On failure this is the offending character itself, not the one after it: "256" stops at 2,
    // on the 6.
    uint16_t stopped_at;  // characters from the start
};

TEST(ParseDecimalByte, StopsOnTheSeparatorOrTheOffendingCharacter) {
    // An empty field succeeds with 0 just as "0" does; only the unmoved position tells them apart.
    const std::vector<ParseCase> cases = {
        {"255,", ParseOutcome::success, 255, 3},
        {"0 ", ParseOutcome::success, 0, 1},
        {"42\r", ParseOutcome::success, 42, 2},
        {"007,", ParseOutcome::success, 7, 3},  // leading zeros
        {",", ParseOutcome::success, 0, 0},     // an empty field
        {" 12", ParseOutcome::success, 0, 0},
        {"256", ParseOutcome::failure, 0, 2},    // the sum passes 255 on the 6
        {"2550 ", ParseOutcome::failure, 0, 3},  // 255 x 10 passes 255 on the last 0
        {"1a", ParseOutcome::failure, 0, 1},
        {"12", ParseOutcome::failure, 0, 2},  // a NUL does not end a number
        {"-1 ", ParseOutcome::failure, 0, 0},
        {"9\t", ParseOutcome::failure, 0, 1},
    };
    for (const ParseCase& test : cases) {
        SCOPED_TRACE(test.text);
        test_support::ProgramMachine machine;
        // The added NUL gives "12" a known character after its digits, instead of whatever memory
        // holds there.
        platform::FarPtr position = put_text(test.text + std::string(1, '\0'));
        const ParsedByte parsed = parse_decimal_byte(position);
        EXPECT_EQ(parsed.outcome, test.outcome);
        if (test.outcome == ParseOutcome::success) {
            EXPECT_EQ(parsed.value, test.value);
        }
        EXPECT_EQ(position, platform::FarPtr(TEXT_SEGMENT, TEXT_OFFSET + test.stopped_at));
    }
}

// The offset wraps from 0xFFFF to 0x0000 within the same segment: '1' then '9' gives 1 x 10 + 9 =
// 19, and the position rests on the comma at 0x0001.
TEST(ParseDecimalByte, ReadsOnPastTheEndOfTheSegmentAtItsStart) {
    test_support::ProgramMachine machine;
    platform::poke8(platform::FarPtr(TEXT_SEGMENT, 0xFFFF), '1');
    platform::poke8(platform::FarPtr(TEXT_SEGMENT, 0x0000), '9');
    platform::poke8(platform::FarPtr(TEXT_SEGMENT, 0x0001), ',');
    platform::FarPtr position(TEXT_SEGMENT, 0xFFFF);
    const ParsedByte parsed = parse_decimal_byte(position);
    EXPECT_EQ(parsed.outcome, ParseOutcome::success);
    EXPECT_EQ(parsed.value, 19);
    EXPECT_EQ(position, platform::FarPtr(TEXT_SEGMENT, 0x0001));
}

struct FormatCase {
    uint16_t value;
    int16_t attribute;
    // Includes the closing zero and, for cells, the attribute that follows it.
    std::vector<uint8_t> bytes;
};

TEST(FormatDecimal, WritesPlainTextOrCellsAndNothingMore) {
    // A positive attribute asks for character and attribute pairs, zero or a negative one for
    // plain text. Only the low byte is written, so 0x0170 appears as 0x70.
    const std::vector<FormatCase> cases = {
        {0, 0, {'0', 0}},
        {10, 0, {'1', '0', 0}},
        {65535, 0x1F, {'6', 0x1F, '5', 0x1F, '5', 0x1F, '3', 0x1F, '5', 0x1F, 0, 0x1F}},
        {7, 1, {'7', 1, 0, 1}},
        {305, static_cast<int16_t>(0x8000), {'3', '0', '5', 0}},  // negative: plain text
        {99, -1, {'9', '9', 0}},
        {1000, 0x0170, {'1', 0x70, '0', 0x70, '0', 0x70, '0', 0x70, 0, 0x70}},  // low byte
    };
    for (const FormatCase& test : cases) {
        SCOPED_TRACE(testing::Message() << test.value << " attribute " << test.attribute);
        test_support::ProgramMachine machine;
        const platform::FarPtr at(TEXT_SEGMENT, TEXT_OFFSET);
        // 16 bytes cover the longest case, 65535 in cells: five digits and the zero make 12 bytes,
        // and the check below reads the 13th.
        std::memset(platform::address_of(at), UNTOUCHED, 16);
        format_decimal(test.value, at, test.attribute);
        const uint8_t* written = platform::address_of(at);
        EXPECT_EQ(std::vector<uint8_t>(written, written + test.bytes.size()), test.bytes);
        EXPECT_EQ(written[test.bytes.size()], UNTOUCHED);
    }
}

}  // namespace
