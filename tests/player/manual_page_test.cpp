// The manual page frostwick-mod.1 against the tool: every long option its help texts list is
// in the page, and the page names no other.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/support/child_process.hpp"
#include "tests/support/long_options.hpp"
#include "tests/support/program_machine.hpp"

namespace {

#ifdef FROSTWICK_MOD_PROGRAM
constexpr const char* TOOL = FROSTWICK_MOD_PROGRAM;
#else
// A null path makes the test below skip, so a build that does not define the program's path still
// compiles and passes.
constexpr const char* TOOL = nullptr;
#endif

TEST(FrostwickModManualPage, NamesEveryOptionOfTheToolAndNoOther) {
    if (TOOL == nullptr) GTEST_SKIP() << "the tool is not part of this build";
    std::ifstream file(std::string(FROSTWICK_SOURCE_DIR) + "/packaging/man/frostwick-mod.1");
    ASSERT_TRUE(file) << "packaging/man/frostwick-mod.1";
    const std::string page{std::istreambuf_iterator<char>(file), {}};
    test_support::TemporaryFolder folder;
    std::set<std::string> in_help;
    // Each command prints its own help, so the tool's options are the union of five runs. The set
    // keeps an option that several of them list only once.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"},
                                                      {"render", "--help"},
                                                      {"play", "--help"},
                                                      {"trace", "--help"},
                                                      {"info", "--help"}}) {
        const test_support::ProgramRun run =
            test_support::run_program(TOOL, arguments, folder.path());
        ASSERT_EQ(run.exit_code, 0) << run.errors;
        for (const std::string& name : test_support::long_options(run.out, "--")) {
            in_help.insert(name);
        }
    }
    // Without this floor, help text that yielded no options would match a page that yielded none,
    // and the comparison would pass having checked nothing.
    ASSERT_GT(in_help.size(), 6u);
    // The page is roff source, where a literal hyphen is written as a backslash and a hyphen,
    // hence the different prefix. Comparing whole sets catches both a missing and a surplus
    // option.
    EXPECT_EQ(test_support::long_options(page, "\\-\\-"), in_help);
    // The set comparison covers options only, so the commands are looked for separately, by the
    // macro that sets them in the page.
    for (const char* command : {"render", "play", "info", "trace"}) {
        EXPECT_NE(page.find(std::string(".BI ") + command), std::string::npos) << command;
    }
}

}  // namespace
