// The whole demo end to end, headless, on small modules built here: screen dumps at chosen
// moments, compared with recorded hashes and looked at for what each scene must show, and the
// run's own end after the third scene. When FROSTWICK_REGENERATE_SCENE_DUMPS names a folder,
// the recorded hashes are rewritten instead of compared and the screenshots of the same moments
// are left in that folder, to be looked at before the hashes are kept
// (scripts/regenerate-scene-dumps.sh).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/frostwick_process.hpp"
#include "tests/support/program_machine.hpp"

namespace host_test {
namespace {

constexpr size_t PICTURE_BYTES = 64000;
constexpr size_t DUMP_BYTES = PICTURE_BYTES + 768;
constexpr int WIDTH = 320;

enum class FirstChannel : uint8_t { silent, sample_every_row };

void put_word(std::string& bytes, uint16_t word) {  // big-endian, as the format has it
    bytes += static_cast<char>(word >> 8);
    bytes += static_cast<char>(word & 0xFF);
}

// One pattern played once, with one looping square-wave sample. With a silent first channel the
// second channel plays every fourth row instead, so the song is heard but gives no beat.
std::string module_file(FirstChannel first_channel) {
    constexpr uint16_t SAMPLE_WORDS = 32;
    constexpr uint16_t PERIOD = 428;
    std::string bytes = std::string("scene test").append(10, '\0');
    for (int sample = 1; sample <= 31; ++sample) {
        bytes.append(22, '\0');
        const bool used = sample == 1;
        put_word(bytes, used ? SAMPLE_WORDS : 0);
        bytes += '\0';                              // finetune
        bytes += static_cast<char>(used ? 40 : 0);  // volume
        put_word(bytes, 0);                         // loop start
        put_word(bytes, used ? SAMPLE_WORDS : 1);   // loop length
    }
    bytes += '\x01';          // song length
    bytes += '\0';            // restart position
    bytes.append(128, '\0');  // the order list: pattern 0
    bytes += "M.K.";
    for (int row = 0; row < 64; ++row) {
        for (int channel = 0; channel < 4; ++channel) {
            const bool note = first_channel == FirstChannel::sample_every_row
                                  ? channel == 0
                                  : channel == 1 && row % 4 == 0;
            const uint8_t cell[4] = {static_cast<uint8_t>(note ? PERIOD >> 8 : 0),
                                     static_cast<uint8_t>(note ? PERIOD & 0xFF : 0),
                                     static_cast<uint8_t>(note ? 0x10 : 0), 0};
            bytes.append(reinterpret_cast<const char*>(cell), 4);
        }
    }
    for (int half = 0; half < 4; ++half)
        bytes.append(16, static_cast<char>(half % 2 ? 0xD8 : 0x28));
    return bytes;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001B3ull;
    return hash;
}

std::string hex(uint64_t value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

std::filesystem::path recorded_hashes_file() {
    return std::filesystem::path(FROSTWICK_SOURCE_DIR) / "tests" / "host" / "scene_dumps.txt";
}

// name -> hash, from lines "name hash"; lines starting with # are comments.
std::map<std::string, std::string> read_recorded_hashes() {
    std::map<std::string, std::string> hashes;
    std::ifstream file(recorded_hashes_file());
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, hash;
        if (words >> name >> hash) hashes[name] = hash;
    }
    return hashes;
}

// Where the screenshots go when the hashes are being recorded anew; empty otherwise.
std::filesystem::path regeneration_folder() {
    const char* folder = std::getenv("FROSTWICK_REGENERATE_SCENE_DUMPS");
    return folder != nullptr ? folder : "";
}
bool regenerating() {
    return !regeneration_folder().empty();
}

struct Dump {
    std::vector<uint8_t> bytes;
    uint8_t pixel(int x, int y) const { return bytes[static_cast<size_t>(y * WIDTH + x)]; }
    std::array<uint8_t, 3> dac(int index) const {
        const size_t at = PICTURE_BYTES + 3 * static_cast<size_t>(index);
        return {bytes[at], bytes[at + 1], bytes[at + 2]};
    }
};

// Runs the demo on the three modules and returns its dumps by name.
class SceneRun {
  public:
    SceneRun(FirstChannel scene_one, FirstChannel scene_two, FirstChannel scene_three) {
        folder_.write("HereClas.MOD", module_file(scene_one));
        folder_.write("MyJBels3.MOD", module_file(scene_two));
        folder_.write("Sleigh.MOD", module_file(scene_three));
    }
    void dump_at(const std::string& name, const std::string& seconds) {
        arguments_.insert(arguments_.end(), {"--dump-screen", seconds + "=" + name + ".bin",
                                             "--screenshot", seconds + "=" + name + ".png"});
        names_.push_back(name);
    }
    Outcome run(const std::string& keys) {
        std::vector<std::string> arguments = {
            "--headless", "--dir", folder_.path().string(), "--clock", "12:34:56",
            "--keys",     keys,    "--max-seconds",         "60"};
        arguments.insert(arguments.end(), arguments_.begin(), arguments_.end());
        return run_frostwick(arguments, folder_.path());
    }
    Dump dump(const std::string& name) const {
        return {read_bytes(folder_.path() / (name + ".bin"))};
    }
    const std::vector<std::string>& names() const { return names_; }
    const std::filesystem::path& folder() const { return folder_.path(); }

  private:
    test_support::TemporaryFolder folder_;
    std::vector<std::string> arguments_;
    std::vector<std::string> names_;
};

// Compares each dump's hash with the recorded one, or records it.
void check_recorded(const SceneRun& run, std::map<std::string, std::string>& hashes) {
    for (const std::string& name : run.names()) {
        const std::string hash = hex(fnv1a(run.dump(name).bytes));
        if (regenerating()) {
            hashes[name] = hash;
            std::filesystem::copy_file(run.folder() / (name + ".png"),
                                       regeneration_folder() / (name + ".png"),
                                       std::filesystem::copy_options::overwrite_existing);
        } else {
            EXPECT_EQ(hash, hashes[name]) << name << ": the picture changed; if that is meant, "
                                          << "regenerate the recorded hashes and look at them";
        }
    }
}

void write_recorded_hashes(const std::map<std::string, std::string>& hashes) {
    std::ofstream file(recorded_hashes_file());
    file << "# Hashes (64-bit FNV-1a) of headless screen dumps of the scene run test;\n"
            "# written by scripts/regenerate-scene-dumps.sh, never by hand.\n";
    for (const auto& [name, hash] : hashes) file << name << ' ' << hash << '\n';
}

// Pixels of the figure's colours along its path (columns 0 to 214 of the bottom 40 rows);
// the snow's 7 and black do not count.
int figure_pixels(const Dump& dump) {
    int count = 0;
    for (int y = 160; y < 200; ++y) {
        for (int x = 0; x <= 214; ++x) count += dump.pixel(x, y) != 0 && dump.pixel(x, y) != 7;
    }
    return count;
}

// Whether every entry of the group after its black first one shows a colour.
bool group_lit(const Dump& dump, int first_index, int end_index) {
    for (int index = first_index + 1; index < end_index; ++index) {
        if (dump.dac(index) == std::array<uint8_t, 3>{0, 0, 0}) return false;
    }
    return true;
}

TEST(SceneRun, ThreeScenesPlayThroughTheirSongsAndTheRunEndsWithCodeZero) {
    std::map<std::string, std::string> hashes = read_recorded_hashes();
    SceneRun run(FirstChannel::sample_every_row, FirstChannel::silent,
                 FirstChannel::sample_every_row);
    run.dump_at("scene_one_walking", "5");
    run.dump_at("scene_two_early", "10");
    run.dump_at("scene_two_late", "15");
    run.dump_at("scene_three_flashing", "20");
    const Outcome outcome = run.run("1:enter");
    // Each scene ends with its song (about 7.7 s), so the run ends by itself, well before the
    // bound, whose note would be on stderr.
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");

    for (const std::string& name : run.names()) ASSERT_EQ(run.dump(name).bytes.size(), DUMP_BYTES);
    EXPECT_GT(figure_pixels(run.dump("scene_one_walking")), 200) << "the figure is out walking";
    // Scene two's song gives no beat, so its palette never changes while it plays.
    const Dump early = run.dump("scene_two_early");
    EXPECT_EQ(early.pixel(0, 0), 112);
    EXPECT_EQ(early.bytes, run.dump("scene_two_late").bytes);
    // Scene three's does, and the groups flash; the dump shows one of the mixes, every
    // group either fully lit or black.
    const Dump scene_three = run.dump("scene_three_flashing");
    for (int first : {32, 64, 96, 128}) {
        const bool dark = scene_three.dac(first + 16) == std::array<uint8_t, 3>{0, 0, 0};
        EXPECT_TRUE(dark || group_lit(scene_three, first, first + 32)) << first;
    }

    check_recorded(run, hashes);
    if (regenerating()) write_recorded_hashes(hashes);
}

TEST(SceneRun, WithoutBeatsTheFigureStaysUnseenWhileTheSnowFalls) {
    std::map<std::string, std::string> hashes = read_recorded_hashes();
    SceneRun run(FirstChannel::silent, FirstChannel::silent, FirstChannel::silent);
    run.dump_at("scene_one_without_beats", "6");
    const Outcome outcome = run.run("1:enter,6.5:esc,7:esc,7.5:esc");
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    const Dump scene_one = run.dump("scene_one_without_beats");
    EXPECT_EQ(figure_pixels(scene_one), 0);
    int flakes = 0;
    for (size_t offset = 0; offset < PICTURE_BYTES; ++offset)
        flakes += scene_one.bytes[offset] == 7;
    EXPECT_GT(flakes, 100);

    check_recorded(run, hashes);
    if (regenerating()) write_recorded_hashes(hashes);
}

}  // namespace
}  // namespace host_test
