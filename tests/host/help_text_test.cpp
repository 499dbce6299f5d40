#include "host/run/help_text.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/run/options.hpp"

namespace host {
namespace {

TEST(HelpText, WrapsAtSpacesWithinTheWidth) {
    struct Case {
        const char* text;
        size_t first, rest, width;
        const char* wrapped;
    };
    const Case cases[] = {
        {"one two three", 0, 0, 80, "one two three\n"},
        {"one two three", 0, 0, 7, "one two\nthree\n"},
        {"one two three", 2, 4, 9, "  one two\n    three\n"},
        // A word longer than a line keeps a line of its own; spaces in a row are one.
        {"a longword b", 0, 0, 5, "a\nlongword\nb\n"},
        {"a   b", 0, 0, 80, "a b\n"},
        // Lines are paragraphs, an empty one an empty line.
        {"one\ntwo three", 1, 3, 6, " one\n two\n   three\n"},
        {"one\n\ntwo", 0, 0, 80, "one\n\ntwo\n"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(wrap_text(test.text, test.first, test.rest, test.width), test.wrapped)
            << test.text;
    }
}

std::string help() {
    const char* argv[] = {"frostwick", "--help"};
    std::ostringstream output;
    std::ostringstream errors;
    const ParsedOptions parsed = parse_options(2, argv, output, errors);
    EXPECT_EQ(parsed.exit_code, 0);
    return output.str();
}

// Every line fits 80 columns; the groups come in their order, each option in the one it
// belongs to, its text in the column beside the names or under them.
TEST(HelpText, FrostwickHelpFitsEightyColumnsInItsGroups) {
    const std::string text = help();
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> headings;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), HELP_WIDTH) << line;
        if (!line.empty() && line.back() == ':' && line.front() != ' ') headings.push_back(line);
        // An option's text never starts left of its column.
        if (line.starts_with("                  ")) {
            EXPECT_EQ(line.find_first_not_of(' '), HELP_TEXT_COLUMN) << line;
        }
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"Display:", "Recording:", "Sound:", "The run:"}));
    const auto in_group = [&text](const char* option, const char* group) {
        const size_t heading = text.find(std::string("\n") + group + ":\n");
        const size_t next = text.find("\n\n", heading + 1);  // the group ends with a blank line
        const size_t at = text.find(std::string("\n  ") + option);
        return heading != std::string::npos && at > heading && at < next;
    };
    const std::pair<const char*, const char*> places[] = {
        {"--window WxH", "Display"},
        {"--scaling", "Display"},
        {"--screenshot T=FILE", "Recording"},
        {"--video FILE", "Recording"},
        {"--record-keys FILE", "Recording"},
        {"--sb PORT,IRQ", "Sound"},
        {"--no-sb", "Sound"},
        {"--headless", "The run"},
        {"-h, --help", "The run"},
        {"--version", "The run"},
    };
    for (const auto& [option, group] : places) {
        EXPECT_TRUE(in_group(option, group)) << option << " in " << group;
    }
    EXPECT_EQ(text.rfind("Usage: frostwick [options]\n", 0), 0u);
    EXPECT_NE(text.find("Exit codes: 0"), std::string::npos);
}

}  // namespace
}  // namespace host
