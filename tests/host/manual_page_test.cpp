// The manual page frostwick.1 against the program: every option --help lists is in the page,
// and the page names no option the program does not have.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "host/run/options.hpp"
#include "tests/support/long_options.hpp"

namespace host {
namespace {

TEST(ManualPage, NamesEveryOptionOfTheProgramAndNoOther) {
    std::ifstream file(std::string(FROSTWICK_SOURCE_DIR) + "/packaging/man/frostwick.1");
    ASSERT_TRUE(file) << "packaging/man/frostwick.1";
    const std::string page{std::istreambuf_iterator<char>(file), {}};
    const char* argv[] = {"frostwick", "--help"};
    std::ostringstream help;
    std::ostringstream errors;
    parse_options(2, argv, help, errors);
    std::set<std::string> in_help;
    // Only the option column: the lines that start with an option's names.
    std::istringstream lines(help.str());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("  -")) {
            for (const std::string& name :
                 test_support::long_options(line.substr(0, line.find("  ", 2)), "--")) {
                in_help.insert(name);
            }
        }
    }
    ASSERT_GT(in_help.size(), 20u);
    EXPECT_EQ(test_support::long_options(page, "\\-\\-"), in_help);
    for (const char* section :
         {".SH OPTIONS", ".SH KEYS", ".SH EXIT STATUS", ".SH FILES", ".SH EXAMPLES"}) {
        EXPECT_NE(page.find(section), std::string::npos) << section;
    }
}

}  // namespace
}  // namespace host
