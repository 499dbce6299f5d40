// The start-up check of the demo's songs, and an installed copy finding its own songs.
#include "host/run/songs.hpp"

#include "host/run/options.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/shared/keys/key_script.hpp"
#include "machine/machine.hpp"
#include "tests/host/frostwick_process.hpp"
#include "tests/support/program_machine.hpp"

namespace host_test {
namespace {

using test_support::TemporaryFolder;

// A module's headers, and one of another kind: its tag at 1080, its signature elsewhere.
std::string module_header(const std::string& tag, std::size_t at = 0,
                          const std::string& signature = "") {
    std::string header(1084, '\0');
    header.replace(1080, 4, tag);
    header.replace(at, signature.size(), signature);
    return header;
}
const std::string MODULE_SIZED = module_header("M.K.");

std::vector<std::string> problems_in(const std::filesystem::path& folder,
                                     const host::HostOptions& options) {
    machine::Machine pc(machine::MachineConfig{.current_directory = folder});
    return host::song_problems(
        pc.dos(), {folder, host::bound_without_esc(options.display == host::DisplayMode::headless,
                                                   options.keys, options.time_bound)});
}

TEST(SongCheck, OneLinePerSongThatCannotBeLoadedNamingTheFolder) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // name, contents
        std::vector<std::string> expected;  // a piece of each line, in scene order
    };
    const Case cases[] = {
        {"all three, in any case of letters",
         {{"HereClas.MOD", MODULE_SIZED},
          {"myjbels3.mod", MODULE_SIZED},
          {"SLEIGH.MOD", MODULE_SIZED}},
         {}},
        {"one missing",
         {{"HereClas.MOD", MODULE_SIZED}, {"Sleigh.MOD", MODULE_SIZED}},
         {"scene two's song MyJBels3.MOD is missing"}},
        {"one too short",
         {{"HereClas.MOD", "MOD"}, {"MyJBels3.MOD", MODULE_SIZED}, {"Sleigh.MOD", MODULE_SIZED}},
         {"scene one's song HereClas.MOD is not a module (3 bytes; a module's headers alone "
          "take 1084)"}},
        {"none",
         {},
         {"HereClas.MOD is missing", "MyJBels3.MOD is missing", "Sleigh.MOD is missing"}},
        {"names DOS does not see",
         {{"HereClas.MODULE", MODULE_SIZED}, {"Sleigh.MOD.bak", MODULE_SIZED}},
         {"HereClas.MOD is missing", "MyJBels3.MOD is missing", "Sleigh.MOD is missing"}},
    };
    host::HostOptions window;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        for (const auto& [name, contents] : c.files) folder.write(name, contents);
        const std::vector<std::string> lines = problems_in(folder.path(), window);
        ASSERT_EQ(lines.size(), c.expected.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].find(c.expected[i]), std::string::npos) << lines[i];
            EXPECT_NE(lines[i].find("(looked for in " + folder.path().string() + ")"),
                      std::string::npos)
                << lines[i];
            EXPECT_NE(lines[i].find("the scene plays in silence until Esc"), std::string::npos);
            EXPECT_EQ(lines[i].find("time bound"), std::string::npos) << lines[i];
        }
    }

    // A folder named like a song is not one, and is said to be what it is.
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / "HERECLAS.MOD");
    EXPECT_NE(problems_in(folder.path(), window)
                  .at(0)
                  .find("HereClas.MOD is a folder (HERECLAS.MOD), not a file"),
              std::string::npos);

    // A file that cannot be read (not for root, who reads everything).
    if (::geteuid() != 0) {
        const auto locked = folder.write("MyJBels3.MOD", MODULE_SIZED);
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        EXPECT_NE(problems_in(folder.path(), window).at(1).find("MyJBels3.MOD cannot be read"),
                  std::string::npos);
    }
}

// A module of another kind, or no module at all, under a song's name: the program's loader
// trusts it and plays it as it stands, so it is named at start, and the scene still runs.
TEST(SongCheck, ModulesOfAnotherKindAreNamedAsNotFourChannel) {
    struct Case {
        std::string contents;
        const char* what;
    };
    const Case cases[] = {
        {module_header("M!K!"), nullptr},
        {module_header("FLT4"), nullptr},
        {module_header("4CHN"), nullptr},
        {module_header("xxxx", 0, "Extended Module: "), "(an XM module)"},
        {module_header("xxxx", 44, "SCRM"), "(an S3M module)"},
        {module_header("xxxx", 0, "IMPM"), "(an IT module)"},
        {module_header("6CHN"), "(a 6-channel module, tag 6CHN)"},
        {module_header("12CH"), "(a 12-channel module, tag 12CH)"},
        {module_header("FLT8"), "(a 8-channel module, tag FLT8)"},
        {std::string(4096, '\0'), "(all zeros)"},
        {module_header("abcd"), "(no four-channel tag, M.K., M!K!, FLT4 or 4CHN, at byte 1080)"},
    };
    for (const Case& test : cases) {
        TemporaryFolder folder;
        folder.write("HereClas.MOD", test.contents);
        folder.write("MyJBels3.MOD", MODULE_SIZED);
        folder.write("Sleigh.MOD", MODULE_SIZED);
        const std::vector<std::string> lines = problems_in(folder.path(), {});
        if (test.what == nullptr) {
            EXPECT_TRUE(lines.empty()) << lines.front();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << test.what;
        EXPECT_EQ(lines[0], "scene one's song HereClas.MOD is not a four-channel module " +
                                std::string(test.what) + " (looked for in " +
                                folder.path().string() +
                                "): the scene runs, and plays the file as one; what is heard is "
                                "not its music");
    }
}

// Names that differ only in case: the file the program plays is the one checked, the exact
// spelling first; a link out of the folder, and an unreadable folder, are said as what they
// are.
TEST(SongCheck, TheFileCheckedIsTheOneThePlayerOpens) {
    const std::string xm = module_header("xxxx", 0, "Extended Module: ");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* line_part;  // of scene one's line, or nothing for no line
    };
    const Case cases[] = {
        {"exact spelling good, others not",
         {{"HereClas.MOD", MODULE_SIZED}, {"HERECLAS.MOD", xm}, {"hereclas.MOD", xm}},
         nullptr},
        {"exact spelling bad, others good",
         {{"HereClas.MOD", xm}, {"HERECLAS.MOD", MODULE_SIZED}, {"hereclas.MOD", MODULE_SIZED}},
         "HereClas.MOD is not a four-channel module (an XM module)"},
        {"no exact spelling: capitals first",
         {{"HERECLAS.MOD", xm}, {"hereclas.MOD", MODULE_SIZED}},
         "HereClas.MOD is not a four-channel module"},
        {"no exact spelling, capitals good",
         {{"HERECLAS.MOD", MODULE_SIZED}, {"hereclas.MOD", xm}},
         nullptr},
    };
    for (const Case& test : cases) {
        TemporaryFolder folder;
        for (const auto& [name, contents] : test.files) folder.write(name, contents);
        folder.write("MyJBels3.MOD", MODULE_SIZED);
        folder.write("Sleigh.MOD", MODULE_SIZED);
        const std::vector<std::string> lines = problems_in(folder.path(), {});
        if (test.line_part == nullptr) {
            EXPECT_TRUE(lines.empty()) << test.what << ": " << lines.front();
        } else {
            ASSERT_EQ(lines.size(), 1u) << test.what;
            EXPECT_NE(lines[0].find(test.line_part), std::string::npos) << lines[0];
        }
    }

    TemporaryFolder outside;
    TemporaryFolder folder;
    std::filesystem::create_symlink(outside.write("song.mod", MODULE_SIZED),
                                    folder.path() / "Sleigh.MOD");
    EXPECT_NE(problems_in(folder.path(), {})
                  .at(2)
                  .find("Sleigh.MOD is a link (Sleigh.MOD) that does not lead to a file in the "
                        "folder"),
              std::string::npos);

    // A folder that is gone by the time the songs are looked for: one line, not three.
    const std::vector<std::string> gone = problems_in(folder.path() / "gone", {});
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_NE(gone[0].find("the songs folder " + (folder.path() / "gone").string() +
                           " does not exist: every scene plays in silence until Esc"),
              std::string::npos)
        << gone[0];

    // A folder that cannot be listed (not for root, who lists everything): one line.
    if (::geteuid() != 0) {
        TemporaryFolder locked;
        std::filesystem::permissions(locked.path(), std::filesystem::perms::none);
        const std::vector<std::string> lines = problems_in(locked.path(), {});
        std::filesystem::permissions(locked.path(), std::filesystem::perms::owner_all);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("the songs folder " + locked.path().string() +
                                " cannot be read (Permission denied): every scene plays in "
                                "silence until Esc"),
                  std::string::npos)
            << lines[0];
    }
}

TEST(SongCheck, AHeadlessRunWithNoEscSaysItEndsAtItsBound) {
    TemporaryFolder empty;
    host::HostOptions headless;
    headless.display = host::DisplayMode::headless;
    headless.time_bound = 90 * machine::TICKS_PER_SECOND;
    // An Enter press keeps the key list from being empty, so the clause about no Esc has to come
    // from looking for that key, not from finding no keys.
    headless.keys = {{5 * machine::TICKS_PER_SECOND, host::key_code_for_name("enter")}};
    const auto lines = problems_in(empty.path(), headless);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("until Esc; with no Esc among the keys this headless run ends at its "
                            "time bound of 90.00 s"),
              std::string::npos)
        << lines[0];

    // With an Esc in the list, at 20 s and so before the 90 s bound, the clause about the bound
    // must go.
    headless.keys.push_back({20 * machine::TICKS_PER_SECOND, host::key_code_for_name("esc")});
    EXPECT_EQ(problems_in(empty.path(), headless).at(0).find("time bound"), std::string::npos);
}

// The whole program, headless: the lines come before the run, which still ends at its bound.
TEST(SongCheck, TheProgramSaysSoAtStartAndStillRunsToItsBound) {
    TemporaryFolder empty;
    const Outcome run = run_frostwick(
        {"--headless", "--max-seconds", "2", "--dir", empty.path().string()}, empty.path());
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_NE(
        run.errors.find("frostwick: scene one's song HereClas.MOD is missing (looked for in " +
                        empty.path().string() +
                        "): the scene plays in silence until Esc; "
                        "with no Esc among the keys this headless run ends at its time "
                        "bound of 2.00 s\n"),
        std::string::npos)
        << run.errors;
    EXPECT_LT(run.errors.find("Sleigh.MOD"), run.errors.find("stopped at the time bound"));

    // A module of another kind in the place of the first song: named, and the run goes on.
    TemporaryFolder other;
    for (const char* song : {"MyJBels3.MOD", "Sleigh.MOD"}) {
        std::filesystem::copy_file(std::filesystem::path(FROSTWICK_SONGS_BUILD_DIR) / song,
                                   other.path() / song);
    }
    other.write("HereClas.MOD",
                module_header("xxxx", 0, "Extended Module: ") + std::string(4096, '\x55'));
    const Outcome played = run_frostwick(
        {"--headless", "--max-seconds", "12", "--dir", other.path().string()}, other.path());
    EXPECT_EQ(played.exit_code, 0) << played.errors;
    EXPECT_NE(played.errors.find("frostwick: scene one's song HereClas.MOD is not a four-channel "
                                 "module (an XM module) (looked for in " +
                                 other.path().string() + "): the scene runs"),
              std::string::npos)
        << played.errors;
    EXPECT_EQ(played.errors.find("MyJBels3.MOD"), std::string::npos) << played.errors;
}

#ifdef FROSTWICK_CMAKE_COMMAND
// Installed under a prefix of its own, the program finds the songs installed beside it and
// plays with no options; with them gone, it names the folder it looked in.
TEST(InstalledCopy, FindsItsSongsBesideItselfUnderAnyPrefix) {
    TemporaryFolder prefix;
    const Outcome install = run_program(FROSTWICK_CMAKE_COMMAND,
                                        {"--install", frostwick_binary().parent_path().string(),
                                         "--prefix", prefix.path().string()},
                                        prefix.path());
    ASSERT_EQ(install.exit_code, 0) << install.errors;
    const std::filesystem::path songs = prefix.path() / "share" / "frostwick" / "songs";
    for (const char* song : {"HereClas.MOD", "MyJBels3.MOD", "Sleigh.MOD"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(songs / song)) << song;
    }
    const std::filesystem::path program = prefix.path() / "bin" / "frostwick";
    ASSERT_TRUE(std::filesystem::exists(program));

    TemporaryFolder elsewhere;  // run from an unrelated folder
    const Outcome played =
        run_program(program, {"--headless", "--max-seconds", "2"}, elsewhere.path());
    EXPECT_EQ(played.exit_code, 0) << played.errors;
    EXPECT_EQ(played.errors.find("song"), std::string::npos) << played.errors;

    std::filesystem::remove(songs / "Sleigh.MOD");
    const Outcome missing =
        run_program(program, {"--headless", "--max-seconds", "1"}, elsewhere.path());
    EXPECT_EQ(missing.exit_code, 0) << missing.errors;
    EXPECT_NE(missing.errors.find("Sleigh.MOD is missing (looked for in " + songs.string() + ")"),
              std::string::npos)
        << missing.errors;
}
#endif

}  // namespace
}  // namespace host_test
