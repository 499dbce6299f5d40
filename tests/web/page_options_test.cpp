// The page's query string: the options a test or a visitor writes after the page's address.
#include <gtest/gtest.h>

#include "web/fnv1a.hpp"
#include "web/page_options.hpp"

namespace {

// Fractions of a second multiply first and divide last: 1.5 s is SECOND * 3 / 2, while SECOND * (3
// / 2) would be just one second.
constexpr machine::Tick SECOND = machine::TICKS_PER_SECOND;

// A leading '?' and empty pieces between '&' signs count for nothing, so all three queries leave
// the defaults. Of the flags, only sound_blaster starts out true, since its option, nosb, turns it
// off.
TEST(PageOptions, AnEmptyQueryIsTheDemoAsAVisitorSeesIt) {
    for (const char* query : {"", "?", "?&&"}) {
        const web::PageOptionsResult result = web::parse_page_options(query);
        ASSERT_TRUE(result.ok()) << query << ": " << result.error;
        EXPECT_TRUE(result.options.keys.empty());
        EXPECT_FALSE(result.options.clock);
        EXPECT_TRUE(result.options.sound_blaster);
        EXPECT_FALSE(result.options.fast);
        EXPECT_FALSE(result.options.stop);
        EXPECT_TRUE(result.options.dumps.empty());
        EXPECT_FALSE(result.options.sound);
    }
}

TEST(PageOptions, EveryOptionTogether) {
    const web::PageOptionsResult result = web::parse_page_options(
        "?keys=1.5:enter,30:esc&clock=7:05:09&nosb&fast&stop=40&dump=1,6.5&sound=2.25");
    ASSERT_TRUE(result.ok()) << result.error;
    const web::PageOptions& options = result.options;
    // The count is asserted before indexing, so a short list ends the test instead of being read
    // past its end.
    ASSERT_EQ(options.keys.size(), 2u);
    EXPECT_EQ(options.keys[0].when, SECOND * 3 / 2);
    EXPECT_EQ(options.keys[0].code, 0x1C0D);
    EXPECT_EQ(options.keys[1].code, 0x011B);
    // The fourth field is hundredths, 0 when the query gives none.
    EXPECT_EQ(options.clock, (host::TimeOfDay{7, 5, 9, 0}));
    EXPECT_FALSE(options.sound_blaster);
    EXPECT_TRUE(options.fast);
    // A Moment compares its text as well as its tick, so "40" must be kept as typed; the run's log
    // lines name a moment by that text.
    EXPECT_EQ(options.stop, (web::Moment{"40", 40 * SECOND}));
    ASSERT_EQ(options.dumps.size(), 2u);
    EXPECT_EQ(options.dumps[0], (web::Moment{"1", SECOND}));
    EXPECT_EQ(options.dumps[1], (web::Moment{"6.5", SECOND * 13 / 2}));
    EXPECT_EQ(options.sound, (web::Moment{"2.25", SECOND * 9 / 4}));
}

TEST(PageOptions, TheClockTakesHundredthsAsTheCommandLineDoes) {
    // The query also parses without its leading '?'.
    const web::PageOptionsResult result = web::parse_page_options("clock=23:59:59.99");
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.options.clock, (host::TimeOfDay{23, 59, 59, 99}));
}

TEST(PageOptions, EscapedCharactersAreDecoded) {
    // A browser may escape the key script's separators; '+' is a space, as forms write it.
    const web::PageOptionsResult result = web::parse_page_options("keys=1%3Aenter%2C2%3aA");
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_EQ(result.options.keys.size(), 2u);
    // 1E41h is the shifted A, so the capital in the script survives decoding, and %3A and %3a both
    // give a colon.
    EXPECT_EQ(result.options.keys[1].code, 0x1E41);
    // The two errors are compared with each other, which leaves the message's wording open here.
    EXPECT_EQ(web::parse_page_options("keys=1:enter+2:esc").error,
              web::parse_page_options("keys=1:enter 2:esc").error);
}

TEST(PageOptions, MistakesAreOneLineNamingTheOption) {
    const struct {
        const char* query;
        const char* error;
    } cases[] = {
        {"stpo=3", "unknown option 'stpo'"},
        {"fast=1", "fast takes no value"},
        {"nosb=yes", "nosb takes no value"},
        {"stop", "stop needs a value"},
        {"stop=soon", "stop: 'soon' is not a moment in seconds"},
        {"sound=-1", "sound: '-1' is not a moment in seconds"},
        {"dump=1,,2", "dump: '' is not a moment in seconds"},
        {"dump=1,x", "dump: 'x' is not a moment in seconds"},
        {"clock=24:00:00", "clock: '24:00:00' is not a time of day HH:MM:SS"},
        {"clock=12:60:00", "clock: '12:60:00' is not a time of day HH:MM:SS"},
        {"clock=12:00", "clock: '12:00' is not a time of day HH:MM:SS"},
        {"clock=12:00:00.5", "clock: '12:00:00.5' is not a time of day HH:MM:SS"},
        // Control bytes are shown escaped: the message is one whole line of text.
        {"keys=%00", "keys: '\\x00' is not TIME:KEY, e.g. 1.5:enter"},
        {"st%0Ap=1", "unknown option 'st\\x0Ap'"},
        {"clock=%7F%1f", "clock: '\\x7F\\x1F' is not a time of day HH:MM:SS"},
    };
    for (const auto& c : cases) {
        // The whole message is compared, so any change of wording must be made in the table too.
        EXPECT_EQ(web::parse_page_options(c.query).error, c.error) << c.query;
    }
    // rfind from position 0 can match only at the start, so a result of 0 means the message begins
    // with "keys: "; the rest is left open.
    EXPECT_EQ(web::parse_page_options("keys=1:nokey").error.rfind("keys: ", 0), 0u);
}

TEST(Fnv1a64, KnownValuesInSixteenLowerCaseDigits) {
    const struct {
        // A std::string carries its length, so the case of a single zero byte is hashed as one
        // byte, not as empty text.
        std::string text;
        const char* hash;
    } cases[] = {
        {"", "cbf29ce484222325"},
        {"a", "af63dc4c8601ec8c"},
        {"foobar", "85944171f73967e8"},
        {std::string("\0", 1), "af63bd4c8601b7df"},
    };
    for (const auto& c : cases) {
        // A new hash for each case, because add() carries on from the bytes already added.
        web::Fnv1a64 hash;
        hash.add(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
        EXPECT_EQ(web::hex_digits(hash.value()), c.hash) << c.text;
    }
    // Leading zeros are kept: 1Fh is two digits after fourteen zeros.
    EXPECT_EQ(web::hex_digits(0x1F), "000000000000001f");
}

}  // namespace
