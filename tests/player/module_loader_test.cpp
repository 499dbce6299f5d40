// Loading a module file: headers, patterns and sample data into the player's state and blocks,
// and every way a file or DOS can let the load down.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/player/player_fixture.hpp"
#include "tests/player/recording_platform.hpp"

namespace player_test {
namespace {

// DOS error 31, injected by the failure tests; a load returning this very number has passed the
// DOS error on unchanged.
constexpr uint16_t GENERAL_FAILURE = 0x1F;

using ModuleLoader = PlayerTest;

TEST_F(ModuleLoader, CellsDecodeFromTheirPackedBytes) {
    struct Case {
        uint8_t packed[4];
        PatternCell cell;
    };
    // In the first case the low nibble of 0x11 and all of 0xAC give period 0x1AC = 428; the high
    // nibbles of 0x11 and 0x3A give sample 0x13 = 19; the low nibble of 0x3A is the effect and the
    // last byte its parameter. The other cases fill or clear neighbouring nibbles to show bits
    // leaking between fields.
    const Case cases[] = {
        {{0x11, 0xAC, 0x3A, 0x0F}, {428, 19, 0x0A, 0x0F, 0}},
        {{0x00, 0x00, 0x00, 0x00}, {0, 0, 0, 0, 0}},
        {{0xFF, 0xFF, 0xFF, 0xFF}, {0x0FFF, 0xFF, 0x0F, 0xFF, 0}},
        {{0x10, 0x00, 0x00, 0x00}, {0, 0x10, 0, 0, 0}},
        {{0x0F, 0x12, 0x0C, 0x40}, {0x0F12, 0, 0x0C, 0x40, 0}},
    };
    std::string file = ModuleBuilder().patterns(1).bytes();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        for (int b = 0; b < 4; ++b) {
            // Cells lie row by row, four channels to a row, so case 4 lands at row 1, channel 0
            // and also checks the step between rows.
            file[ModuleBuilder::HEADER_BYTES + 4 * i + b] = static_cast<char>(cases[i].packed[b]);
        }
    }
    ASSERT_EQ(load(file), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const PatternCell cell = unpacked_cell(0, static_cast<int>(i / 4), static_cast<int>(i % 4));
        EXPECT_EQ(cell.period, cases[i].cell.period) << "cell " << i;
        EXPECT_EQ(cell.sample, cases[i].cell.sample) << "cell " << i;
        EXPECT_EQ(cell.effect, cases[i].cell.effect) << "cell " << i;
        EXPECT_EQ(cell.param, cases[i].cell.param) << "cell " << i;
    }
}

TEST_F(ModuleLoader, SampleHeadersAreStoredAsTheyWereRead) {
    ModuleBuilder module;
    // Exactly 20 characters, which leaves no room for a NUL in the title field; the comparison
    // below therefore gives the length itself.
    module.title("Frosty morning tune!")
        .sample(1, {.data = ramp_bytes(64),
                    .volume = 0,
                    .finetune = 0x0F,
                    .loop_start = 8,
                    .loop_length = 12})
        .sample(2, {.data = ramp_bytes(6), .volume = 40})
        .sample(3, {.data = ramp_bytes(6), .volume = 65})
        .sample(4, {.data = ramp_bytes(6), .volume = 255});
    ASSERT_EQ(load(module.bytes()), 0);
    const ModSample& first = state().samples[0];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state().title), 20),
              "Frosty morning tune!");
    EXPECT_EQ(+first.length, 64) << "bytes, once the data is stored";
    EXPECT_EQ(first.finetune, 0x0F);
    EXPECT_EQ(+first.loop_start, 8) << "as read, not doubled";
    EXPECT_EQ(+first.loop_length, 12);
    EXPECT_EQ(+first.length_high | +first.loop_start_high | +first.loop_length_high, 0);
    // Volume 0 plays at 64; above 64 is no row of the volume table and is held at 64.
    EXPECT_EQ(state().samples[0].volume, 64);
    EXPECT_EQ(state().samples[1].volume, 40);
    EXPECT_EQ(state().samples[2].volume, 64);
    EXPECT_EQ(state().samples[3].volume, 64);
    EXPECT_EQ(+state().samples[4].length, 0);
    EXPECT_EQ(+state().samples[4].data_block, 0);
}

TEST_F(ModuleLoader, SongLengthIsKeptToTheOrderList) {
    struct Case {
        uint8_t in_file;
        uint8_t stored;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{128, 128}, Case{200, 128}}) {
        player_initialise_state();
        ASSERT_EQ(load(ModuleBuilder().song_length(c.in_file).restart(3).bytes()), 0);
        EXPECT_EQ(state().song_length, c.stored) << int{c.in_file};
        EXPECT_EQ(state().restart_position, 3);
        // The release works from the segments held in the state, so it has to come before the next
        // round resets that state.
        mod_free();
    }
}

TEST_F(ModuleLoader, PatternCountComesFromTheFileSize) {
    struct Case {
        int patterns;
        int extra_bytes;
        uint8_t expected;
    };
    // What is left after headers and sample data is divided by 1024, the size of a packed pattern
    // (64 rows of 4 cells of 4 bytes), rounding down. One pattern and 1023 extra bytes leave 2047
    // and count as 1; two patterns and 1024 extra leave 3072 and count as 3.
    for (const Case& c :
         {Case{1, 0, 1}, Case{1, 1023, 1}, Case{3, 0, 3}, Case{3, 1, 3}, Case{2, 1024, 3}}) {
        player_initialise_state();
        // Neither the order list (naming pattern 9) nor the tag plays a part.
        ModuleBuilder module;
        module.orders({9, 0})
            .tag("xyz!")
            .patterns(c.patterns)
            .sample(1, {.data = ramp_bytes(100)})
            .trailer(std::string(static_cast<std::size_t>(c.extra_bytes), '\x55'));
        ASSERT_EQ(load(module.bytes()), 0);
        EXPECT_EQ(state().pattern_count, c.expected)
            << c.patterns << " patterns and " << c.extra_bytes << " bytes more";
        mod_free();
    }
}

TEST_F(ModuleLoader, PatternBlockOver64KiBHoldsEveryPatternAtItsPlace) {
    ModuleBuilder module;
    constexpr int PATTERNS = 45;  // 69120 bytes unpacked
    for (int p = 0; p < PATTERNS; ++p) {
        // The first and last cell of each pattern carry values derived from its number. Pattern 42
        // occupies bytes 64512 to 66047, across the 64 KiB line, and patterns 43 and 44 lie wholly
        // beyond it, so an offset that wrapped at 16 bits would show here.
        module.cell(p, 0, 0, {.period = static_cast<uint16_t>(100 + p), .sample = 1})
            .cell(p, 63, 3,
                  {.sample = static_cast<uint8_t>(p % 32),
                   .effect = 0x0C,
                   .param = static_cast<uint8_t>(p)});
    }
    ASSERT_EQ(load(module.bytes()), 0);
    ASSERT_EQ(state().pattern_count, PATTERNS);
    for (int p = 0; p < PATTERNS; ++p) {
        EXPECT_EQ(unpacked_cell(p, 0, 0).period, 100 + p);
        EXPECT_EQ(unpacked_cell(p, 0, 1).period, 0);
        EXPECT_EQ(unpacked_cell(p, 63, 3).sample, p % 32);
        EXPECT_EQ(unpacked_cell(p, 63, 3).param, p);
    }
}

TEST_F(ModuleLoader, EachSampleGetsItsOwnBlockAndAnEmptyOneReadsNothing) {
    ModuleBuilder module;
    // The empty sample stands between two full ones: if it took bytes from the file, sample 3
    // would not read back as 50 times 0xFD, the byte for -3.
    module.sample(1, {.data = ramp_bytes(100)})
        .sample(2, {.data = ""})
        .sample(3, {.data = constant_bytes(50, -3)});
    ASSERT_EQ(load(module.bytes()), 0);
    const std::string first = ramp_bytes(100);
    EXPECT_EQ(sample_bytes(1), std::vector<uint8_t>(first.begin(), first.end()));
    EXPECT_EQ(+state().samples[1].data_block, 0);
    EXPECT_EQ(sample_bytes(3), std::vector<uint8_t>(50, 0xFD)) << "read from its right place";
    EXPECT_NE(+state().samples[0].data_block, +state().samples[2].data_block);
}

TEST_F(ModuleLoader, SampleWithNoRoomIsSkippedAndTheNextOnesLoad) {
    ModuleBuilder module;
    module.sample(1, {.data = constant_bytes(32, 1)})
        .sample(2, {.data = constant_bytes(60000, 2)})
        .sample(3, {.data = constant_bytes(40, 3)});
    // Done by hand instead of through load(), which allocates the name's block itself: here memory
    // has to be claimed after the name and before the load.
    folder_.write("SONG.MOD", module.bytes());
    const platform::FarPtr name = dos_name("SONG.MOD");
    // Leave about 1000 paragraphs: room for the patterns and the small samples only.
    const uint16_t largest = platform::dos_allocate(0xFFFF).value;
    // The refused request for 0xFFFF paragraphs gave the size of the largest free block, as DOS
    // does. Of the 1000 paragraphs left over, the 60000-byte sample would need 3750, while 32 and
    // 40 bytes need 2 and 3.
    ASSERT_TRUE(platform::dos_allocate(static_cast<uint16_t>(largest - 1000)).ok());

    ASSERT_EQ(mod_load(name), 0) << "a sample that does not fit does not fail the load";
    EXPECT_EQ(+state().samples[1].length, 0);
    EXPECT_EQ(+state().samples[1].data_block, 0);
    EXPECT_EQ(sample_bytes(1), std::vector<uint8_t>(32, 1));
    EXPECT_EQ(sample_bytes(3), std::vector<uint8_t>(40, 3));
}

TEST_F(ModuleLoader, SampleOf64KiBOrMoreKeepsItsFirst65535Bytes) {
    std::string big(80000, '\0');
    // These bytes repeat every 768 positions, which does not divide 65536: byte 65536 is 85 while
    // byte 0 is 0, so data that wrapped round at 64 KiB would not match.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 / 3);
    ModuleBuilder module;
    module.sample(1, {.data = big}).sample(2, {.data = constant_bytes(20, 9)});
    ASSERT_EQ(load(module.bytes()), 0);
    ASSERT_EQ(+state().samples[0].length, 65535);
    const std::vector<uint8_t> kept = sample_bytes(1);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), big.begin(),
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
    // Sample 2 begins 80000 bytes after sample 1, so the loader has to step over the 14465 bytes
    // it dropped.
    EXPECT_EQ(sample_bytes(2), std::vector<uint8_t>(20, 9))
        << "the next sample is read from its place";
}

TEST_F(ModuleLoader, FileShorterThanItsHeadersIsRefused) {
    const std::string whole = ModuleBuilder().sample(1, {.data = ramp_bytes(10)}).bytes();
    // An empty file, then ends inside the title, right after its 20 bytes, after 16 of the 31
    // sample headers (20 + 16 * 30 = 500), and one byte short of the full 1084.
    for (const std::size_t size : {0, 19, 20, 500, 1083}) {
        player_initialise_state();
        RecordingPlatform recorder(pc());
        EXPECT_EQ(load(whole.substr(0, size)), LOADER_INVALID_DATA) << size << " bytes";
        EXPECT_TRUE(recorder.open_handles.empty());
        mod_free();
    }
}

TEST_F(ModuleLoader, FileCutShortOfItsSampleDataLoadsWhatItHolds) {
    // Cut so far that the file is shorter than its headers' total: the size no longer tells
    // how many patterns there are.
    ModuleBuilder module;
    module.orders({0, 1, 0})
        .cell(1, 5, 2, {.period = 428, .sample = 1})
        .sample(1, {.data = ramp_bytes(5000)})
        .sample(2, {.data = ramp_bytes(500)});
    // After the headers 2048 + 3000 = 5048 bytes remain, fewer than the 5500 the sample headers
    // announce, so taking the samples off the size would leave a negative number for the patterns.
    const std::string cut = module.bytes().substr(0, ModuleBuilder::HEADER_BYTES + 2 * 1024 + 3000);
    ASSERT_EQ(load(cut), 0);
    // Highest entry plus one: orders 0, 1, 0 give 2, where the last entry would give 1 and the
    // number of entries 3.
    EXPECT_EQ(state().pattern_count, 2) << "the patterns the order list names";
    EXPECT_EQ(unpacked_cell(1, 5, 2).period, 428);
    EXPECT_EQ(+state().samples[0].length, 3000) << "only the bytes the file holds";
    const std::string head = ramp_bytes(3000);
    EXPECT_EQ(sample_bytes(1), std::vector<uint8_t>(head.begin(), head.end()));
    EXPECT_EQ(+state().samples[1].length, 0);
}

TEST_F(ModuleLoader, MissingFileAndItsSize) {
    EXPECT_EQ(mod_load(dos_name("NOSUCH.MOD")), platform::DOS_FILE_NOT_FOUND);
    EXPECT_EQ(file_size(dos_name("NOSUCH.MOD")), 0u);
    folder_.write("SIZE.MOD", std::string(70000, 'x'));
    EXPECT_EQ(file_size(dos_name("SIZE.MOD")), 70000u);
}

TEST_F(ModuleLoader, FreeingReleasesEveryBlockOnceAndKeepsTheLengths) {
    const std::string file = ModuleBuilder()
                                 .patterns(2)
                                 .sample(1, {.data = ramp_bytes(100)})
                                 .sample(31, {.data = ramp_bytes(10)})
                                 .bytes();
    folder_.write("SONG.MOD", file);
    const platform::FarPtr name = dos_name("SONG.MOD");
    // Created after the name has its block, so that block is not among the three counted.
    RecordingPlatform recorder(pc());
    ASSERT_EQ(mod_load(name), 0);
    EXPECT_EQ(recorder.held_blocks.size(), 3u) << "patterns and two samples";
    mod_free();
    EXPECT_TRUE(recorder.held_blocks.empty());
    EXPECT_EQ(+state().pattern_block, 0);
    EXPECT_EQ(+state().samples[0].length, 100);
    EXPECT_EQ(+state().samples[0].data_block, 0);
    const int calls = recorder.call_count();
    mod_free();
    sample_free(1);
    EXPECT_EQ(recorder.call_count(), calls) << "a second release does nothing";
}

// The module of the failure tests: two patterns and three samples.
std::string three_sample_module() {
    return ModuleBuilder()
        .orders({0, 1})
        .patterns(2)
        .sample(1, {.data = constant_bytes(100, 1)})
        .sample(2, {.data = constant_bytes(200, 2)})
        .sample(3, {.data = constant_bytes(300, 3)})
        .bytes();
}

TEST_F(ModuleLoader, ReadErrorInSampleDataEmptiesTheRestAndIsReported) {
    folder_.write("SONG.MOD", three_sample_module());
    const platform::FarPtr name = dos_name("SONG.MOD");
    int failing_read = -1;
    {
        // A failure is chosen by its number among the counted DOS calls, so a trouble-free load
        // first finds the number of the wanted read. The scope ends this recorder before the next
        // one takes over.
        RecordingPlatform dry_run(pc());
        ASSERT_EQ(mod_load(name), 0);
        mod_free();
        // Reads: title, 31 headers, song block, 2 patterns, then samples 1, 2, 3.
        int reads = 0;
        for (int i = 0; i < dry_run.call_count(); ++i) {
            // 35 reads go before the samples (1 + 31 + 1 + 2), so read 37 is sample 2's. Only
            // reads advance the count, since && stops at other calls.
            if (dry_run.calls[i] == DosCall::read && ++reads == 1 + 31 + 1 + 2 + 2)
                failing_read = i;
        }
        ASSERT_GE(failing_read, 0);
    }
    // The number found hits the same read only if the second load repeats the calls of the first,
    // so it starts from a reset state.
    player_initialise_state();
    RecordingPlatform recorder(pc());
    recorder.fail_dos_call(failing_read, GENERAL_FAILURE);
    EXPECT_EQ(mod_load(name), GENERAL_FAILURE);
    EXPECT_TRUE(recorder.open_handles.empty());
    EXPECT_EQ(sample_bytes(1), std::vector<uint8_t>(100, 1));
    for (int number : {2, 3}) {
        EXPECT_EQ(+state().samples[number - 1].length, 0) << number;
        EXPECT_EQ(+state().samples[number - 1].data_block, 0) << number;
    }
    mod_free();
    EXPECT_TRUE(recorder.held_blocks.empty());
}

TEST(ModuleLoaderFailures, AnyFailedDosCallLeavesNoFileOpenAndNoBlockBehind) {
    test_support::TemporaryFolder folder;
    folder.write("SONG.MOD", three_sample_module());
    // Loads on a fresh machine, failing DOS call number `failing` (none when negative).
    const auto attempt = [&folder](int failing, const auto& check) {
        // A new machine for each attempt gives every run the same starting memory, so call number
        // N means the same call in each of them.
        test_support::ProgramMachine machine(
            machine::MachineConfig{.current_directory = folder.path()});
        const platform::FarPtr name(platform::dos_allocate(1).value, 0);
        const std::string text = "SONG.MOD";
        // The bound is <= so that the last round, i = 8, writes the closing NUL: 9 bytes in a
        // 16-byte paragraph.
        for (uint16_t i = 0; i <= text.size(); ++i) {
            platform::poke8(name + i, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
        }
        RecordingPlatform recorder(machine.pc());
        if (failing >= 0) recorder.fail_dos_call(failing, GENERAL_FAILURE);
        check(mod_load(name), recorder);
    };
    int calls_in_a_load = 0;
    attempt(-1, [&](uint16_t result, RecordingPlatform& recorder) {
        ASSERT_EQ(result, 0);
        calls_in_a_load = recorder.call_count();
    });
    // A load makes 38 reads, 4 allocations, an open and a close at the least. The floor keeps the
    // loop below from passing by trying next to nothing.
    ASSERT_GT(calls_in_a_load, 40);

    for (int failing = 0; failing < calls_in_a_load; ++failing) {
        attempt(failing, [failing](uint16_t result, RecordingPlatform& recorder) {
            // Taken by value before mod_free, which can append to calls and move its storage.
            const DosCall failed = recorder.calls[failing];
            EXPECT_TRUE(result == 0 || result == GENERAL_FAILURE) << "call " << failing;
            if (failed == DosCall::read || failed == DosCall::open) {
                EXPECT_EQ(result, GENERAL_FAILURE) << "call " << failing;
            }
            // A refused close is the one way the file can stay open.
            if (failed != DosCall::close) {
                EXPECT_TRUE(recorder.open_handles.empty()) << "call " << failing;
            }
            mod_free();
            // At most one call fails in an attempt, so at most one block may still be held: the
            // one whose release was refused.
            std::set<uint16_t> expected_held;
            if (recorder.refused_free) expected_held.insert(*recorder.refused_free);
            EXPECT_EQ(recorder.held_blocks, expected_held) << "call " << failing;
        });
    }
}

}  // namespace
}  // namespace player_test
