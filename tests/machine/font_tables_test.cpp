// The build-time font packer, run as a program: it packs pictures into rows in code order
// across its input files, and a broken picture stops it with the file and line at fault and
// no table written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/program_machine.hpp"

namespace {

#ifdef FONT_TABLES_PROGRAM
constexpr const char* TOOL = FONT_TABLES_PROGRAM;
#else
// A null path marks a build without the packer. SetUp turns it into a skip, so the test bodies do
// not run and run_program never gets a null program.
constexpr const char* TOOL = nullptr;
#endif

class FontTables : public testing::Test {
  protected:
    void SetUp() override {
        if (TOOL == nullptr) GTEST_SKIP() << "the tool is not part of this build";
    }

    // Packs a font of two glyphs of two rows from the given picture files.
    test_support::ProgramRun pack(const std::vector<std::string>& files) {
        // The table's path comes before the picture files, which keep the order given, since glyph
        // codes must rise from one file to the next.
        std::vector<std::string> arguments{"2", "2", table().string()};
        for (std::size_t i = 0; i < files.size(); ++i) {
            arguments.push_back(folder_.write("part" + std::to_string(i) + ".txt", files[i]));
        }
        return test_support::run_program(TOOL, arguments, folder_.path());
    }

    std::filesystem::path table() const { return folder_.path() / "font.inc"; }

    test_support::TemporaryFolder folder_;
};

TEST_F(FontTables, PacksRowsInCodeOrderAcrossFilesWithCommentsAndBlankLines) {
    // The leftmost pixel is the top bit: `#.......` gives 0x80, `.......#` gives 0x01 and
    // `########` gives 0xFF. The first file also has a header ending in CR LF, which must not
    // spoil the name.
    const auto run = pack({"; the first\n00h Corner\r\n#.......\n.......#\n\n",
                           "01h Bar\n; a note\n########\n........\n"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    // Both lines are sought as one string, so 01h must come straight after 00h although it was
    // read from another file.
    EXPECT_NE(test_support::read_file(table()).find("{{0x80, 0x01}},  // 00h Corner\n"
                                                    "{{0xFF, 0x00}},  // 01h Bar\n"),
              std::string::npos)
        << test_support::read_file(table());
}

TEST_F(FontTables, ABrokenPictureNamesItsLineAndWritesNoTable) {
    struct Case {
        const char* pictures;
        // Sought anywhere in the error output, so it can be just the start of a message and needs
        // no folder before part0.txt.
        const char* fault;
    };
    const Case cases[] = {
        {"00h A\n#.......\n#......\n01h B\n........\n........\n",
         "part0.txt:3: error: a row of 00h is 8 pixels of '#' or '.', not \"#......\""},
        {"00h A\n#.......\n#...x...\n01h B\n........\n........\n",
         "part0.txt:3: error: a row of 00h is 8 pixels"},
        {"00h A\n#.......\n01h B\n........\n........\n",
         "part0.txt:3: error: 00h has 1 rows; a glyph has 2"},
        {"00h A\n#.......\n#.......\n#.......\n01h B\n........\n........\n",
         "part0.txt:4: error: 00h has more than its 2 rows"},
        {"01h B\n........\n........\n", "part0.txt:1: error: glyph 01h is out of order: 00h"},
        {"00h A\n#.......\n#.......\n00h B\n........\n........\n",
         "part0.txt:4: error: glyph 00h is out of order: 01h comes next"},
        {"........\n", "part0.txt:1: error: a glyph starts with its code and name"},
        {"00h A\n#.......\n#.......\n", "error: the font holds 1 glyphs; it needs all 2, 00h-01h"},
        {"00h A\n#.......\n#.......\n01h B\n........\n........\n02h C\n",
         "part0.txt:7: error: the font has only 2 glyphs, 00h-01h"},
    };
    for (const Case& broken : cases) {
        SCOPED_TRACE(broken.pictures);
        const auto run = pack({broken.pictures});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.errors.find(broken.fault), std::string::npos) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(table()));
    }
}

}  // namespace
