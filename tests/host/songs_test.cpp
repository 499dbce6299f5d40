// The start-up check of the demo's songs, and an installed copy finding its own songs.
#include "host/run/songs.hpp"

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

const std::string MODULE_SIZED(1084, '\0');

std::vector<std::string> problems_in(const std::filesystem::path& folder,
                                     const host::HostOptions& options) {
    machine::Machine pc(machine::MachineConfig{.current_directory = folder});
    host::HostOptions with_folder = options;
    with_folder.directory = folder;
    return host::song_problems(pc.dos(), with_folder);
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

    // A folder named like a song is not one.
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / "HereClas.MOD");
    EXPECT_NE(problems_in(folder.path(), window).at(0).find("HereClas.MOD is missing"),
              std::string::npos);

    // A file that cannot be read (not for root, who reads everything).
    if (::geteuid() != 0) {
        const auto locked = folder.write("MyJBels3.MOD", MODULE_SIZED);
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        EXPECT_NE(problems_in(folder.path(), window).at(1).find("MyJBels3.MOD cannot be read"),
                  std::string::npos);
    }
}

TEST(SongCheck, AHeadlessRunWithNoEscSaysItEndsAtItsBound) {
    TemporaryFolder empty;
    host::HostOptions headless;
    headless.display = host::DisplayMode::headless;
    headless.time_bound = 90 * machine::TICKS_PER_SECOND;
    headless.keys = {{5 * machine::TICKS_PER_SECOND, host::key_code_for_name("enter")}};
    const auto lines = problems_in(empty.path(), headless);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("until Esc; with no Esc among the keys this headless run ends at its "
                            "time bound of 90.00 s"),
              std::string::npos)
        << lines[0];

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
