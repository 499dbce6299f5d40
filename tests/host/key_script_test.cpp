/*
 * Pins down how key scripts are read and written. Decimal seconds become ticks, TIME:KEY entries
 * become a tick with a key code, and a key with a modifier becomes the code the BIOS would store.
 * The last test closes the circle: key_script_entry writes a tick and code as text, and
 * parse_key_script must return the same pair, so the rounding in the two directions has to match.
 */
#include "host/shared/keys/key_script.hpp"

#include <gtest/gtest.h>

#include "host/shared/keys/pc_keyboard.hpp"
#include "host/shared/time/virtual_seconds.hpp"

namespace host {
namespace {

constexpr machine::Tick SECOND = machine::TICKS_PER_SECOND;

TEST(VirtualSeconds, DecimalSecondsBecomeTicksWithoutBinaryRounding) {
    struct Case {
        const char* text;
        std::optional<machine::Tick> expected;
    };
    // The point needs digits on both sides, at most nine after it, and the whole part stays below
    // 1000000; signs, blanks and exponents are refused. A part of a tick is dropped: 0.000000001 s
    // is about 0.0012 tick, so 30.000000001 gives exactly 30 * SECOND.
    const Case cases[] = {
        {"0", 0},
        {"1", SECOND},
        {"1.5", SECOND + SECOND / 2},
        {"0.1", SECOND / 10},  // 119318.2 ticks: the tick at or before the moment
        {"30.000000001", 30 * SECOND},
        {"999999", 999999 * machine::Tick{SECOND}},
        {"007.25", 7 * SECOND + SECOND / 4},
        {"", std::nullopt},
        {".", std::nullopt},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1e3", std::nullopt},
        {" 1", std::nullopt},
        {"1000000", std::nullopt},
        {"0.1234567891", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(parse_virtual_seconds(test.text), test.expected) << '"' << test.text << '"';
    }
}

TEST(KeyScript, TimesAndKeysInScriptOrder) {
    // The two entries at 30 s must keep their script order. Case does not matter in a name such as
    // Enter, but it does in a lone letter: a is 0x1E61 and A is 0x1E41.
    const KeyScriptResult result = parse_key_script(
        "1.5:space, 30:esc,30:Enter ,31:a,31:A,32:7,33:up,34:F10,35:backspace,"
        "36:tab");
    ASSERT_TRUE(result.ok()) << result.error;
    // The high byte is the scan code and the low byte the character: 0x0837 is scan code 08 with
    // '7' (0x37). F10 has no character, so its low byte is 0.
    const std::vector<ScriptedKey> expected{
        {SECOND + SECOND / 2, 0x3920}, {30 * SECOND, 0x011B}, {30 * SECOND, 0x1C0D},
        {31 * SECOND, 0x1E61},         {31 * SECOND, 0x1E41}, {32 * SECOND, 0x0837},
        {33 * SECOND, 0x48E0},         {34 * SECOND, 0x4400}, {35 * SECOND, 0x0E08},
        {36 * SECOND, 0x0F09},
    };
    EXPECT_EQ(result.keys, expected);
    EXPECT_TRUE(parse_key_script("").keys.empty());
    EXPECT_TRUE(parse_key_script("  ").ok());
}

TEST(KeyScript, BadScriptsSayWhatIsWrong) {
    struct Case {
        const char* script;
        const char* message_part;
    };
    // A comma needs an entry on both sides, so '1:esc,' fails although an empty script passes. One
    // bad entry voids the whole script: the good 1:esc before it is not kept.
    const Case cases[] = {
        {"1:nope", "'nope' is not a key name"},
        {"1:", "'' is not a key name"},
        {"1:!", "'!' is not a key name"},
        {"1:f13", "'f13' is not a key name"},
        {"space", "'space' is not TIME:KEY"},
        {"x:esc", "'x' is not a time in seconds"},
        {"-1:esc", "'-1' is not a time in seconds"},
        {"1:esc,,2:esc", "an empty entry"},
        {"1:esc,", "an empty entry"},
        {",1:esc", "an empty entry"},
    };
    for (const Case& test : cases) {
        const KeyScriptResult result = parse_key_script(test.script);
        EXPECT_FALSE(result.ok()) << test.script;
        EXPECT_TRUE(result.keys.empty()) << test.script;
        EXPECT_NE(result.error.find(test.message_part), std::string::npos)
            << test.script << ": " << result.error;
    }
}

TEST(PcKeyboard, CodesAsTheBiosStoresThem) {
    struct Case {
        PcKey key;
        KeyModifier modifier;
        uint16_t code;
    };
    // A modifier can change either byte: Ctrl+C keeps scan code 2E with character 03, while
    // Shift+F1 moves 3B to 54. The up arrow ends in E0 where keypad 8 ends in 00, or in '8' (38)
    // with Shift. Ctrl+3 has no code, which is told as 0.
    const Case cases[] = {
        {PcKey::escape, KeyModifier::none, 0x011B},
        {PcKey::enter, KeyModifier::none, 0x1C0D},
        {PcKey::enter, KeyModifier::control, 0x1C0A},
        {PcKey::space, KeyModifier::shift, 0x3920},
        {PcKey::q, KeyModifier::none, 0x1071},
        {PcKey::m, KeyModifier::shift, 0x324D},
        {PcKey::c, KeyModifier::control, 0x2E03},
        {PcKey::x, KeyModifier::alt, 0x2D00},
        {PcKey::digit_0, KeyModifier::none, 0x0B30},
        {PcKey::digit_2, KeyModifier::shift, 0x0340},
        {PcKey::digit_2, KeyModifier::control, 0x0300},
        {PcKey::digit_3, KeyModifier::control, 0x0000},
        {PcKey::digit_1, KeyModifier::alt, 0x7800},
        {PcKey::f1, KeyModifier::none, 0x3B00},
        {PcKey::f1, KeyModifier::shift, 0x5400},
        {PcKey::f10, KeyModifier::control, 0x6700},
        {PcKey::f10, KeyModifier::alt, 0x7100},
        {PcKey::f12, KeyModifier::none, 0x8600},
        {PcKey::up, KeyModifier::none, 0x48E0},
        {PcKey::left, KeyModifier::control, 0x73E0},
        {PcKey::delete_key, KeyModifier::none, 0x53E0},
        {PcKey::keypad_8, KeyModifier::none, 0x4800},
        {PcKey::keypad_8, KeyModifier::shift, 0x4838},
        {PcKey::keypad_enter, KeyModifier::none, 0xE00D},
        {PcKey::tab, KeyModifier::shift, 0x0F00},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(pc_key_code(test.key, test.modifier), test.code)
            << std::hex << static_cast<unsigned>(test.key) << " modifier "
            << static_cast<unsigned>(test.modifier);
    }
}

// A recorded key reads back as the very tick and code it was recorded with, by name where the
// key has one and as its buffer code where it has none.
TEST(KeyScript, RecordedEntriesReadBackExactly) {
    struct Case {
        machine::Tick when;
        uint16_t code;
        const char* entry;
    };
    // Times are written rounded up to nine decimals because reading rounds down. Tick 1 is
    // 0.000000838095 s: written as 0.000000839 it reads as 1.001 ticks, so 1, but 0.000000838
    // would read as 0.9999, so 0.
    const Case cases[] = {
        {0, 0x1C0D, "0.0:enter"},
        {SECOND, 0x1E41, "1.0:A"},
        {1, 0x0837, "0.000000839:7"},
        {SECOND - 1, 0x011B, "0.999999162:esc"},
        {123 * SECOND + 45678, 0x2E03, "123.038282509:0x2e03"},
        {999999 * machine::Tick{SECOND} + SECOND / 2, 0x6700, "999999.5:0x6700"},
    };
    for (const Case& test : cases) {
        const std::string entry = key_script_entry(test.when, test.code);
        EXPECT_EQ(entry, test.entry);
        const KeyScriptResult back = parse_key_script(entry);
        ASSERT_TRUE(back.ok()) << entry << ": " << back.error;
        EXPECT_EQ(back.keys, (std::vector<ScriptedKey>{{test.when, test.code}})) << entry;
    }
    // Every tick of a second's first few hundred reads back as itself.
    for (machine::Tick when = 0; when < 500; ++when) {
        ASSERT_EQ(parse_key_script(key_script_entry(when, 0x011B)).keys.front().when, when);
    }
    // The code form takes either case but exactly four hex digits. A name that is no key gives 0.
    EXPECT_EQ(key_code_for_name("0X2E03"), 0x2E03);
    for (const char* bad : {"0x2e0", "0x2e033", "0x2g03", "x2e03"}) {
        EXPECT_EQ(key_code_for_name(bad), 0) << bad;
    }
}

}  // namespace
}  // namespace host
