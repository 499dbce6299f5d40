/*
 * Runs made-up command lines through the option parser and checks the sound settings that come
 * out. Both tests go through one helper, which supplies the program name and captures the parser's
 * two streams, so a refusal can be judged by its missing options and its error text. Card settings
 * are also given straight to their own parser, which must agree with the whole command line.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/run/options.hpp"

namespace host {
namespace {

ParsedOptions parse(std::vector<std::string> arguments, std::string* errors_out = nullptr) {
    arguments.insert(arguments.begin(), "frostwick");
    std::vector<const char*> argv;
    // These pointers lead into the strings of `arguments`, so the program name has to be inserted
    // first: a later insertion could move the strings and leave the pointers dangling.
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    std::ostringstream output;
    std::ostringstream errors;
    ParsedOptions parsed =
        parse_options(static_cast<int>(argv.size()), argv.data(), output, errors);
    if (errors_out != nullptr) *errors_out = errors.str();
    return parsed;
}

TEST(SoundOptions, TheCardIsASoundBlasterAt220hOnLine7UnlessToldOtherwise) {
    const ParsedOptions plain = parse({});
    // An assertion, not an expectation, since the lines below dereference the optional.
    ASSERT_TRUE(plain.options);
    EXPECT_EQ(plain.options->sound_blaster, (SoundBlasterSetting{0x220, 7}));
    EXPECT_FALSE(plain.options->wav_file);
    EXPECT_FALSE(plain.options->stats);

    const ParsedOptions speaker = parse({"--no-sb", "--wav", "music.wav", "--stats"});
    ASSERT_TRUE(speaker.options);
    EXPECT_FALSE(speaker.options->sound_blaster);
    EXPECT_EQ(speaker.options->wav_file, std::filesystem::path("music.wav"));
    EXPECT_TRUE(speaker.options->stats);

    std::string errors;
    const ParsedOptions both = parse({"--no-sb", "--sb", "240,5"}, &errors);
    EXPECT_FALSE(both.options);
    EXPECT_EQ(both.exit_code, 2);
    EXPECT_NE(errors.find("--no-sb"), std::string::npos) << errors;
}

TEST(SoundOptions, SbTakesAJumperablePortAndALineFrom2To7) {
    struct Case {
        const char* text;
        std::optional<SoundBlasterSetting> expected;
    };
    const Case cases[] = {
        {"220,5", SoundBlasterSetting{0x220, 5}},
        {"260h,7", SoundBlasterSetting{0x260, 7}},
        {"210H,2", SoundBlasterSetting{0x210, 2}},
        {"240,4", SoundBlasterSetting{0x240, 4}},
        {"200,5", std::nullopt},
        {"270,5", std::nullopt},
        {"225,5", std::nullopt},
        {"220,8", std::nullopt},
        {"220,1", std::nullopt},
        {"220", std::nullopt},
        {"22A,5", std::nullopt},
        {"220,55", std::nullopt},
        {"0x220,5", std::nullopt},
        {",5", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_sound_blaster(c.text), c.expected) << c.text;
        std::string errors;
        const ParsedOptions parsed = parse({"--sb", c.text}, &errors);
        EXPECT_EQ(parsed.options.has_value(), c.expected.has_value()) << c.text;
        if (parsed.options) {
            EXPECT_EQ(parsed.options->sound_blaster, c.expected);
        } else {
            EXPECT_NE(errors.find("--sb"), std::string::npos) << errors;
        }
    }
}

}  // namespace
}  // namespace host
