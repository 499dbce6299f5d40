// scripts/run.sh as a user types it: from any folder, the demo runs there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/host/frostwick_process.hpp"
#include "tests/support/program_machine.hpp"

namespace host_test {
namespace {

// From another folder, a relative screenshot is written in that folder, not the repository's;
// the build it makes (none, here: the programs are built) is this test's own preset.
TEST(RunScript, RunsTheDemoInTheFolderItWasCalledFrom) {
    const auto bash = find_on_path("bash");
    const std::filesystem::path source = FROSTWICK_SOURCE_DIR;
    const std::filesystem::path build = frostwick_binary().parent_path();
    if (!bash || build.parent_path() != source / "build") {
        GTEST_SKIP() << "the build is not one of the repository's presets";
    }
    test_support::TemporaryFolder folder;
    setenv("FROSTWICK_PRESET", build.filename().c_str(), 1);
    const Outcome outcome =
        run_program(*bash,
                    {(source / "scripts" / "run.sh").string(), "--headless", "--keys", "",
                     "--screenshot", "0.5=run-script-shot.png", "--max-seconds", "0.6"},
                    folder.path());
    unsetenv("FROSTWICK_PRESET");
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    const auto shot = read_png(folder.path() / "run-script-shot.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 720u);
    EXPECT_FALSE(std::filesystem::exists(source / "run-script-shot.png"));
    // Only the two programs were asked for: no test or benchmark step was built.
    EXPECT_EQ(outcome.errors.find("_test"), std::string::npos) << outcome.errors;
}

}  // namespace
}  // namespace host_test
