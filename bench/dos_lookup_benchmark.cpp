// DOS opens and searches in a --dir of 100,000 files: the songs' names among them, the rest
// filler. The folder's time is set an hour back, as an untouched folder's is, so the kept
// listing is used; `first_look` pays the one scan a changed folder costs.
//   build/release/bench/machine_benchmarks --benchmark_filter=dos
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "machine/machine.hpp"

namespace {

constexpr int FILLER_FILES = 100000;

const platform::ProgramImage small_image{
    .code_bytes = 0x100, .data_bytes = 0x1000, .stack_bytes = 0x200};

struct CrowdedFolder {
    std::filesystem::path path;
    CrowdedFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "frostwick-dos-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
        for (int i = 0; i < FILLER_FILES; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%07d.DAT", i);
            std::ofstream(path / name) << 'x';
        }
        std::ofstream(path / "HereClas.MOD") << "module";
        age();
    }
    void age() const {
        struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    ~CrowdedFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const CrowdedFolder& crowded_folder() {
    static const CrowdedFolder folder;
    return folder;
}

struct DosBench {
    machine::Machine pc;
    platform::FarPtr name{0x9000, 0};
    explicit DosBench(const std::filesystem::path& folder)
        : pc(machine::MachineConfig{.current_directory = folder}) {
        pc.load_program(small_image);
    }
    void put_name(const char* text) {
        uint16_t i = 0;
        do {
            pc.memory().write8(name + i, static_cast<uint8_t>(text[i]));
        } while (text[i++] != '\0');
    }
};

void dos_open_close(benchmark::State& state) {
    DosBench dos(crowded_folder().path);
    dos.put_name("HERECLAS.MOD");
    for (auto _ : state) {
        const auto opened = dos.pc.dos().open(dos.name, 0);
        if (opened.error != 0) state.SkipWithError("not found");
        dos.pc.dos().close(opened.value);
    }
}
BENCHMARK(dos_open_close)->Unit(benchmark::kMicrosecond);

void dos_find_first(benchmark::State& state) {
    DosBench dos(crowded_folder().path);
    dos.put_name("HERECLAS.MOD");
    for (auto _ : state) benchmark::DoNotOptimize(dos.pc.dos().find_first(dos.name, 0x23));
}
BENCHMARK(dos_find_first)->Unit(benchmark::kMicrosecond);

// A fresh machine each time: the first open scans the whole folder.
void dos_first_look(benchmark::State& state) {
    crowded_folder();
    for (auto _ : state) {
        DosBench dos(crowded_folder().path);
        dos.put_name("HERECLAS.MOD");
        const auto opened = dos.pc.dos().open(dos.name, 0);
        dos.pc.dos().close(opened.value);
    }
}
BENCHMARK(dos_first_look)->Unit(benchmark::kMillisecond);

}  // namespace
