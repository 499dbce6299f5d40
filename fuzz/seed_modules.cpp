// Writes the fuzzer's seed modules into a folder: small modules built as the player's tests
// build theirs, between them touching every effect, both kinds of sample, breaks, jumps, the
// song's end and the cases the loader settles.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/player/module_builder.hpp"

using player_test::Cell;
using player_test::ModuleBuilder;
using player_test::ramp_bytes;

namespace {

// Binary mode keeps the bytes as built, and truncation lets a second run replace the files of the
// first.
void write(const std::filesystem::path& folder, const std::string& name, const std::string& bytes) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Returned by value, so each caller adds cells to a builder of its own.
ModuleBuilder with_two_samples() {
    ModuleBuilder module;
    module.sample(1, {.data = ramp_bytes(400), .volume = 48})
        .sample(2, {.data = ramp_bytes(300), .loop_start = 20, .loop_length = 100});
    return module;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seed_modules FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    write(folder, "empty_song.mod", ModuleBuilder().bytes());

    ModuleBuilder notes = with_two_samples();
    // Each fourth row moves on one channel, raises the period by 60 and swaps the sample: row 20
    // is step 5, so channel 1, period 413, sample 2.
    for (int row = 0; row < 64; row += 4) {
        notes.cell(0, row, row / 4 % 4,
                   {.period = static_cast<uint16_t>(113 + 60 * (row / 4)),
                    .sample = static_cast<uint8_t>(1 + row / 4 % 2)});
    }
    write(folder, "notes.mod", notes.bytes());

    // Every effect number with a few parameters, across two patterns and three positions.
    ModuleBuilder effects = with_two_samples();
    effects.orders({0, 1, 0}).restart(1);
    // Sixteen effects with five parameters take 80 rows, so the count runs on into pattern 1: row
    // 64, effect 12 with 0xF0, lands on its row 0.
    int row = 0;
    for (int effect = 0; effect < 16; ++effect) {
        for (const uint8_t param : {0x00, 0x0F, 0x23, 0xA5, 0xF0}) {
            const int pattern = row / 64;
            effects.cell(pattern, row % 64, effect % 4,
                         {.period = 428,
                          .sample = 1,
                          .effect = static_cast<uint8_t>(effect),
                          .param = param});
            ++row;
        }
    }
    write(folder, "effects.mod", effects.bytes());

    ModuleBuilder jumps = with_two_samples();
    // A MOD pattern break gives its row in decimal digits, so 0x32 leads to row 32 of the next
    // position, where a jump and a break share the row.
    jumps.orders({0, 1, 2})
        .cell(0, 3, 0, {.period = 300, .sample = 2, .effect = 0x0D, .param = 0x32})
        .cell(1, 32, 1, {.effect = 0x0B, .param = 2})
        .cell(1, 32, 2, {.effect = 0x0D, .param = 0x10})
        .cell(2, 16, 3, {.effect = 0x0F, .param = 0x00})
        .cell(2, 17, 0, {.effect = 0x0B, .param = 0});
    write(folder, "jumps.mod", jumps.bytes());

    ModuleBuilder odd = with_two_samples();
    // Values out of range for the data: an order naming pattern 9, where no cell is set, a loop
    // starting at 900 in 64 bytes, and a sample offset of 0xFF, or 65280 bytes.
    odd.orders({0, 9, 0})
        .song_length(0)
        .sample(3, {.data = ramp_bytes(64), .volume = 200, .loop_start = 900, .loop_length = 4})
        .cell(0, 0, 0, {.period = 4095, .sample = 40})
        .cell(0, 1, 1, {.period = 1, .sample = 3, .effect = 0x09, .param = 0xFF})
        .cell(0, 2, 2, {.period = 2, .sample = 0})
        .tag("????");
    write(folder, "odd_values.mod", odd.bytes());

    // Cut off inside its sample data.
    ModuleBuilder cut = with_two_samples();
    cut.sample(3, {.data = ramp_bytes(3000)}).cell(0, 0, 0, {.period = 500, .sample = 3});
    const std::string whole = cut.bytes();
    // Sample data ends a MOD file, and the 2500 bytes dropped are fewer than the last sample's
    // 3000, so its first 500 remain.
    write(folder, "cut_short.mod", whole.substr(0, whole.size() - 2500));
    return 0;
}
