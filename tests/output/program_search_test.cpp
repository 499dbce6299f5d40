// Finding an encoder on PATH: in PATH's order, only a file that may be run, and never from
// the current folder.
#include "host/output/program_search.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/program_machine.hpp"

namespace {

namespace fs = std::filesystem;

TEST(FindProgram, TakesTheFirstRunnableFileInPathAndNeverTheCurrentFolder) {
    const test_support::TemporaryFolder folder;
    const fs::path first = folder.path() / "first";
    const fs::path second = folder.path() / "second";
    fs::create_directory(first);
    fs::create_directory(second);
    const auto runnable = [](const fs::path& file) {
        fs::permissions(file, fs::perms::owner_all);
        return file;
    };
    folder.write("first/encoder", "#!/bin/sh\n");  // not runnable: passed over
    const fs::path encoder = runnable(folder.write("second/encoder", "#!/bin/sh\n"));
    fs::create_directory(first / "folder");
    const fs::path here = runnable(folder.write("here", "#!/bin/sh\n"));

    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path != nullptr ? old_path : "";
    const fs::path saved_folder = fs::current_path();
    fs::current_path(folder.path());
    // Empty entries, first, between and last, would each be the current folder.
    std::string path = ":";
    path += first.string() + "::" + second.string() + ":";
    setenv("PATH", path.c_str(), 1);
    const struct {
        std::string name;
        std::optional<fs::path> found;
    } cases[] = {
        {"encoder", encoder},
        {"folder", std::nullopt},
        {"here", std::nullopt},
        {"missing", std::nullopt},
        {"./here", fs::path("./here")},
        {here.string(), here},
        {(first / "encoder").string(), std::nullopt},
    };
    for (const auto& [name, found] : cases) {
        EXPECT_EQ(frostwick_output::find_program(name), found) << name;
    }
    setenv("PATH", saved_path.c_str(), 1);
    fs::current_path(saved_folder);
}

}  // namespace
