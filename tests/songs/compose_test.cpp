// The composer on small scores: the bytes it writes, the effects it adds, the notation's
// shorthands, and its errors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/program_machine.hpp"
#include "tests/support/running_program.hpp"
#include "tools/compose/module_builder.hpp"
#include "tools/compose/score_reader.hpp"

namespace {

using compose::ScoreError;
using test_support::TemporaryFolder;

// The offset adds up as 20 title bytes, 31 sample headers of 30 bytes (to 950), the song length,
// the restart byte, 128 order bytes (to 1080) and the four tag bytes at 1080.
constexpr size_t PATTERN_START = 1084;
constexpr size_t SAMPLE_HEADER_START = 20;
// Within a header the tests read the length at offset 22, finetune at 24, volume at 25, loop start
// at 26 and loop length at 28; the lengths count two-byte words.
constexpr size_t SAMPLE_HEADER_SIZE = 30;

// Reading and building are joined in one call, so a ScoreError from either stage reaches the
// caller and the error tests need not know which stage found the fault.
std::vector<uint8_t> compose_text(const std::string& text) {
    return compose::build_module(compose::read_score(text));
}

// Pattern, row and channel count from 0, while a score numbers its channels from 1. The pattern is
// the number stored in the module, given by order of first play, not by place in the score.
std::array<uint8_t, 4> cell_bytes(const std::vector<uint8_t>& module, size_t pattern, size_t row,
                                  size_t channel) {
    // Four cells of 4 bytes make a 16-byte row, and 64 rows make 1024 bytes, which each stored
    // pattern takes even when its score has fewer rows. Pattern 1, row 0, channel 1 is at 1084 +
    // 1024 + 4 = 2112.
    const size_t at = PATTERN_START + pattern * 1024 + row * 16 + channel * 4;
    // The checked at() throws when a module is too short, so a truncated result fails the test
    // instead of reading past the vector.
    return {module.at(at), module.at(at + 1), module.at(at + 2), module.at(at + 3)};
}

uint16_t cell_period(const std::vector<uint8_t>& module, size_t pattern, size_t row,
                     size_t channel) {
    const auto bytes = cell_bytes(module, pattern, row, channel);
    // The high nibble of byte 0 belongs to the sample number and must be masked off. Bytes 10h FEh
    // give period 0FEh, which is 254; without the mask they would give 4350.
    return static_cast<uint16_t>((bytes[0] & 0x0F) << 8 | bytes[1]);
}

// Effect number and parameter of a cell, as 0xEPP.
int cell_effect(const std::vector<uint8_t>& module, size_t pattern, size_t row, size_t channel) {
    const auto bytes = cell_bytes(module, pattern, row, channel);
    // Byte 2 shares its high nibble with the sample number too, so 1Ch 28h reads as C28h: effect C
    // with parameter 40.
    return (bytes[2] & 0x0F) << 8 | bytes[3];
}

uint16_t word_at(const std::vector<uint8_t>& module, size_t at) {
    // Words are stored high byte first, whatever the byte order of the machine running the test.
    return static_cast<uint16_t>(module.at(at) << 8 | module.at(at + 1));
}

// The lowest pitch maps to period 856, and the table counts semitones up from there. With
// lowest=C1, G2 is 12 + 7 = 19 semitones up and gets entry 19, 285; with the default C3, B5 is 35
// up and gets the last entry, 113.
TEST(ComposeNotes, NotesBecomeTheTablesPeriodsFromTheInstrumentsLowestPitch) {
    struct Case {
        const char* instrument;
        const char* note;
        uint16_t period;
    };
    const Case cases[] = {
        {"bell", "C3", 856},  // the default lowest pitch is C-1
        {"bell", "C4", 428},           {"bell", "A4", 254},
        {"bell", "F#4", 302},          {"bell", "Bb4", 240},
        {"bell", "B5", 113},           {"bell lowest=C1", "G2", 285},
        {"bass lowest=A2", "A2", 856}, {"pulse lowest=E3", "D6", 120},
    };
    for (const Case& c : cases) {
        // The instrument column supplies both the voice and its options, so one template serves
        // every case. The note lands in pattern 0, row 0, channel 0.
        const std::string score = std::string("instrument x ") + c.instrument +
                                  "\npattern p rows=1\n 1 x: " + c.note + "\norder p\n";
        EXPECT_EQ(cell_period(compose_text(score), 0, 0, 0), c.period)
            << c.instrument << " " << c.note;
    }
}

TEST(ComposeModule, KnownCellPacksSampleAbove15PeriodAndEffect) {
    // Sample 17 (11h) needs both nibbles; A4 is period 254 (0FEh); @40 is effect C with 28h.
    std::string score;
    // Samples are numbered in the order their instruments are defined, so 17 definitions are
    // needed before i17 becomes the first number tested here that does not fit in one nibble.
    for (int i = 1; i <= 17; ++i) score += "instrument i" + std::to_string(i) + " bell\n";
    score += "pattern p rows=2\n 3 i17: A4@40 -\norder p\n";
    const std::vector<uint8_t> module = compose_text(score);
    // Byte 0 is the sample's high nibble 1 with the period's high nibble 0, byte 1 the rest of the
    // period, byte 2 the sample's low nibble 1 with effect C, and byte 3 the volume 40.
    const std::array<uint8_t, 4> expected = {0x10, 0xFE, 0x1C, 0x28};
    EXPECT_EQ(cell_bytes(module, 0, 0, 2), expected);
}

TEST(ComposeModule, HeaderSampleRecordsAndLayout) {
    // The order starts with b although a is defined first, which separates numbering by first play
    // from numbering by definition. Playing b twice also shows that a repeated pattern takes a
    // second order entry but no second copy.
    const std::vector<uint8_t> module = compose_text(
        "title \"Tiny Tune\"\n"
        "instrument ding bell volume=50\n"
        "instrument hum organ\n"
        "pattern a rows=4\n 1 ding: C4 - - -\n"
        "pattern b rows=4\n 1 hum: C4 - - -\n"
        "order b a b\n");
    EXPECT_EQ(std::string(module.begin(), module.begin() + 9), "Tiny Tune");
    EXPECT_EQ(module[9], 0);
    EXPECT_EQ(module[950], 3);    // song length
    EXPECT_EQ(module[951], 127);  // restart beyond the end: the song ends
    EXPECT_EQ(std::string(module.begin() + 1080, module.begin() + 1084), "M.K.");
    // Patterns are numbered as first played: b is 0, a is 1.
    EXPECT_EQ(module[952], 0);
    EXPECT_EQ(module[953], 1);
    EXPECT_EQ(module[954], 0);

    const size_t ding = SAMPLE_HEADER_START;
    const size_t hum = SAMPLE_HEADER_START + SAMPLE_HEADER_SIZE;
    // The third slot has no instrument, so its length must be zero.
    const size_t empty = SAMPLE_HEADER_START + 2 * SAMPLE_HEADER_SIZE;
    EXPECT_EQ(std::string(module.begin() + ding, module.begin() + ding + 4), "ding");
    EXPECT_EQ(module[ding + 24], 0);   // finetune
    EXPECT_EQ(module[ding + 25], 50);  // volume
    EXPECT_EQ(module[hum + 25], 64);   // default volume
    EXPECT_EQ(word_at(module, ding + 26), 0);
    // Here a loop length of one word, with start 0, marks a sample that does not repeat.
    EXPECT_EQ(word_at(module, ding + 28), 1);  // one-shot
    EXPECT_EQ(word_at(module, hum + 26), 0);
    EXPECT_EQ(word_at(module, hum + 28), word_at(module, hum + 22));  // loops the whole sample
    EXPECT_EQ(word_at(module, empty + 22), 0);

    // Header lengths are in words, hence the factor of two before they are compared with a size in
    // bytes.
    const size_t sample_bytes = 2u * (word_at(module, ding + 22) + word_at(module, hum + 22));
    // Three positions share two stored patterns, so the exact size is header, 2 * 1024 bytes and
    // the samples, with no padding or trailing data.
    EXPECT_EQ(module.size(), PATTERN_START + 2 * 1024 + sample_bytes);
}

// The pattern names just one of the ten instruments; the others must still get a sample, because
// the loop below requires a nonzero length in each of the ten slots.
TEST(ComposeModule, SamplesAreFullScaleDeterministicAndFitTheFormat) {
    const std::string score =
        "instrument a bell\ninstrument b pluck\ninstrument c pulse\ninstrument d organ\n"
        "instrument e pad\ninstrument f bass lowest=C1\ninstrument g kick+sleigh\n"
        "instrument h snare\ninstrument i hat\ninstrument j woodblock\n"
        "pattern p rows=1\n 1: a\norder p\n";
    const std::vector<uint8_t> first = compose_text(score);
    // Composing the same text twice must give identical bytes, so no voice may draw on the clock
    // or on random state carried from one build to the next.
    EXPECT_EQ(first, compose_text(score));

    // The score has one pattern, so sample data starts one pattern after the header. Samples lie
    // back to back in slot order, and the loop finds each one by adding up the lengths before it.
    size_t at = PATTERN_START + 1024;
    for (size_t slot = 0; slot < 10; ++slot) {
        const size_t header = SAMPLE_HEADER_START + slot * SAMPLE_HEADER_SIZE;
        const size_t length = 2u * word_at(first, header + 22);
        // These two checks are fatal because the scan and the position of every later sample
        // depend on this length. The upper bound is 32767 words.
        ASSERT_GT(length, 0u) << slot;
        ASSERT_LE(length, 65534u) << slot;
        int peak = 0;
        for (size_t i = at; i < at + length; ++i) {
            // The bytes are signed, so FFh is -1 and not 255. Widening to int before abs lets -128
            // count as 128, which fails the check for exactly 127.
            peak = std::max(peak, std::abs(static_cast<int>(static_cast<int8_t>(first[i]))));
        }
        EXPECT_EQ(peak, 127) << "sample " << slot + 1 << " is not normalised";
        at += length;
    }
}

TEST(ComposeEffects, VolumesSlidesCutsAndDecay) {
    const std::vector<uint8_t> module = compose_text(
        "speed 3\n"
        "instrument lead pulse decay=2\ninstrument ding bell\n"
        "pattern p rows=8\n"
        " 1 lead: C4 - -@20 - ^ - C4@10 -\n"
        " 2 ding: C4>3 -<4 - - - - - -\n"
        "order p\n");
    // Channel 1: the held note decays (A02) until the cut (C00); an explicit volume wins.
    const int expected_lead[] = {0xA02, 0xA02, 0xC14, 0xA02, 0xC00, 0x000, 0xC0A, 0xA02};
    // Row by row: the note and its hold decay, @20 puts C14h in place of the decay on row 2, decay
    // resumes on row 3, and ^ cuts on row 4. Row 5 has no effect because nothing sounds after the
    // cut. Row 6 starts again at volume 10 (0Ah), and row 7 decays.
    for (size_t row = 0; row < 8; ++row) {
        EXPECT_EQ(cell_effect(module, 0, row, 0), expected_lead[row]) << "row " << row;
    }
    EXPECT_EQ(cell_effect(module, 0, 0, 1), 0xA03);  // > slides down by the low nibble
    EXPECT_EQ(cell_effect(module, 0, 1, 1), 0xA40);  // < slides up by the high nibble
    // The song's speed goes on the first row of the first pattern, in the fourth channel.
    EXPECT_EQ(cell_effect(module, 0, 0, 3), 0xF03);
    // A short pattern ends with a break to the next pattern's first row.
    EXPECT_EQ(cell_effect(module, 0, 7, 3), 0xD00);
}

TEST(ComposeEffects, AddedEffectsTakeTheHighestFreeChannel) {
    // Channels 3 and 4 carry a volume on both rows, so channel 2, index 1, is the highest with an
    // empty effect. The speed comes from the pattern's own option here, not from a song-wide
    // directive.
    const std::vector<uint8_t> module = compose_text(
        "instrument x bell\n"
        "pattern p rows=2 speed=4\n"
        " 3 x: C4@10 C4@10\n 4 x: C4@10 C4@10\n"
        "order p\n");
    EXPECT_EQ(cell_effect(module, 0, 0, 1), 0xF04);
    EXPECT_EQ(cell_effect(module, 0, 1, 1), 0xD00);
}

TEST(ComposeNotation, GroupsStepsCopiesAndTransposition) {
    // With step=2 each step fills two rows and its note sits on the first, so four steps cover
    // eight rows. The bar in the drum line takes no step: [k]*2 | - k expands to k k - k, giving
    // drums on rows 0, 2 and 6.
    const std::vector<uint8_t> module = compose_text(
        "instrument x bell\ninstrument y pluck\ninstrument k kick\n"
        "pattern a rows=8 step=2\n"
        " 1: [k]*2 | - k\n"
        " 2 x: C4 D4\n"
        " 2: E4 F4\n"  // a second line continues the channel
        "pattern b rows=8 step=2\n"
        " 1: =a\n"
        " 2 y: =a+12\n"
        " 3: =a-2\n"
        "order a b\n");
    const uint16_t expected_a[] = {428, 0, 381, 0, 339, 0, 320, 0};
    for (size_t row = 0; row < 8; ++row) {
        EXPECT_EQ(cell_period(module, 0, row, 1), expected_a[row]) << "row " << row;
    }
    // Drums named alone play at their own note (F-3, 160) on the step's first row.
    const uint16_t expected_drum[] = {160, 0, 160, 0, 0, 0, 160, 0};
    // Pattern b's first channel is a plain =a, so it must match the same channel of pattern a row
    // for row, drum notes included.
    for (size_t row = 0; row < 8; ++row) {
        EXPECT_EQ(cell_period(module, 0, row, 0), expected_drum[row]) << "row " << row;
        EXPECT_EQ(cell_period(module, 1, row, 0), expected_drum[row]) << "row " << row;
    }
    // The copy an octave up takes the copy's instrument (sample 2).
    EXPECT_EQ(cell_period(module, 1, 0, 1), 214);
    // The high nibble of byte 2 holds the low part of the sample number, which is the whole number
    // for samples below 16. Instrument y is defined second, hence 2.
    EXPECT_EQ(cell_bytes(module, 1, 0, 1)[2] >> 4, 2);
    // An empty channel copied stays empty.
    EXPECT_EQ(cell_period(module, 1, 0, 2), 0);
}

TEST(ComposeErrors, BadScoresNameTheirLine) {
    enum class Where { alone, in_pattern };  // in_pattern: after two lines opening pattern p
    struct Case {
        Where where;
        const char* score;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {Where::alone, "tempo 5\n", 1, "unknown directive 'tempo'"},
        {Where::alone, "speed 32\n", 1, "the speed must be a whole number from 1 to 31"},
        {Where::alone, "title \"A title of more than twenty\"\n", 1, "longer than 20"},
        {Where::alone, "instrument x bell\ninstrument x bell\n", 2, "already defined"},
        {Where::alone, "instrument x flute\n", 1, "unknown voice 'flute'"},
        {Where::alone, "instrument x bell+kick\n", 1, "all drums or all pitched"},
        {Where::alone, "instrument x pulse length=2\n", 1, "one-shot"},
        {Where::alone, "instrument x bell volume=0\n", 1, "volume must be"},
        {Where::alone, "instrument x bell pitch=C4\n", 1, "unknown option 'pitch'"},
        {Where::alone, "1: C4\n", 1, "must follow a pattern"},
        {Where::alone, "pattern p rows=6 step=4\n", 1, "whole number of steps"},
        {Where::in_pattern, "5 x: C4 - - -\norder p\n", 3, "numbered 1 to 4"},
        {Where::in_pattern, "1 x: H4 - - -\norder p\n", 3, "'H4' is not a note"},
        {Where::in_pattern, "1 x: C6 - - -\norder p\n", 3,
         "C6 is outside the range of instrument 'x', C3 to B5"},
        {Where::in_pattern, "1 z: C4 - - -\norder p\n", 3, "unknown instrument 'z'"},
        {Where::in_pattern, "1: C4 - - -\norder p\n", 3, "has no instrument"},
        {Where::in_pattern, "1 x: C4 - -\norder p\n", 3, "has 3 steps; pattern 'p' needs 4"},
        {Where::in_pattern, "1 x: C4 - - - -\norder p\n", 3, "has more than 4 steps"},
        {Where::in_pattern, "1 x: C4 - -\n1: - -\norder p\n", 4, "has more than 4 steps"},
        {Where::in_pattern, "1 x: [[C4]*3]*2\norder p\n", 3, "has more than 4 steps"},
        // Nested repeats that would make 64^5 steps are refused before they are made.
        {Where::in_pattern, "1 x: [[[[[C4]*64]*64]*64]*64]*64\norder p\n", 3,
         "channel 1 has more than 4 steps; pattern 'p' needs 4 (4 rows, 1 a step)"},
        {Where::in_pattern, "1 x: C4@20>2 - - -\norder p\n", 3, "two effects"},
        {Where::in_pattern, "1 x: C4@65 - - -\norder p\n", 3, "a volume must be"},
        {Where::in_pattern, "1 x: ^@3 - - -\norder p\n", 3, "takes no volume"},
        {Where::in_pattern, "1 x: [C4 - - -\norder p\n", 3, "'[' without ']'"},
        {Where::in_pattern, "1 x: C4 - - -]*2\norder p\n", 3, "']' without '['"},
        {Where::in_pattern, "1: =q\norder p\n", 3, "unknown pattern 'q'"},
        {Where::in_pattern, "1 x: C4 - - -\n", 3, "no order line"},
        {Where::in_pattern, "1 x: C4 - - -\norder p q\n", 4, "unknown pattern 'q'"},
        {Where::in_pattern,
         "1 x: - - - C4@1\n2 x: - - - C4@1\n3 x: - - - C4@1\n4 x: - - - C4@1\norder p\n", 2,
         "no channel free of effects on its last row"},
    };
    for (const Case& c : cases) {
        const std::string text =
            (c.where == Where::in_pattern ? "instrument x bell\npattern p rows=4\n" : "") +
            std::string(c.score);
        // A try block is used instead of EXPECT_THROW because the line and the message both need
        // checking. An exception of another type is not caught here and fails the test.
        try {
            compose_text(text);
            ADD_FAILURE() << "no error for: " << c.score;
        } catch (const ScoreError& error) {
            EXPECT_EQ(error.line(), c.line) << c.score;
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.score << " gave: " << error.what();
        }
    }
}

TEST(ComposeErrors, TooManyInstrumentsOrPatterns) {
    std::string instruments;
    for (int i = 1; i <= 32; ++i) instruments += "instrument i" + std::to_string(i) + " hat\n";
    EXPECT_THROW(compose_text(instruments), ScoreError);

    std::string patterns = "instrument x bell\n";
    std::string order = "order";
    // The count runs from 0 to 64, which makes 65 patterns, one more than the limit in the
    // expected message. Each is also added to the order, so all are both defined and played.
    for (int i = 0; i < 65; ++i) {
        patterns += "pattern p" + std::to_string(i) + " rows=1\n 1 x: C4\n";
        order += " p" + std::to_string(i);
    }
    try {
        compose_text(patterns + order + "\n");
        ADD_FAILURE() << "65 patterns accepted";
    } catch (const ScoreError& error) {
        EXPECT_NE(std::string(error.what()).find("at most 64"), std::string::npos);
    }
}

// The command itself: a good score gives a module and exit 0; a bad one a located message,
// exit 1, and no file.
TEST(ComposeCommand, WritesModulesAndReportsFaults) {
    const std::filesystem::path tool =
        std::filesystem::path(FROSTWICK_BINARY_DIR) / "tools" / "compose" / "compose";
    // The check is fatal: without the program, the runs below would fail for reasons that have
    // nothing to do with scores.
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
    TemporaryFolder folder;
    const auto good = folder.write("good.score",
                                   "instrument x bell\npattern p rows=1\n"
                                   " 1 x: C4\norder p\n");
    const auto bad = folder.write("bad.score",
                                  "instrument x bell\npattern p rows=1\n"
                                  " 1 x: C9\norder p\n");
    const auto out = folder.path() / "out.mod";
    std::string errors;
    // The lambda returns the exit code and leaves the error text in the outer variable. Each run
    // overwrites that text, so it has to be checked before the next call. All runs share one
    // output path.
    auto run = [&](const std::filesystem::path& score) {
        const test_support::ProgramRun program =
            test_support::run_program(tool, {score.string(), out.string()}, folder.path());
        errors = program.errors;
        return program.exit_code;
    };

    EXPECT_EQ(run(good), 0);
    EXPECT_TRUE(std::filesystem::exists(out));
    // The good run's module must go first, or the checks that later runs leave no file would find
    // this one.
    std::filesystem::remove(out);

    EXPECT_EQ(run(bad), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_NE(errors.find("bad.score:3: C9 is outside the range"), std::string::npos) << errors;

    // A 70-byte score that would expand to a billion steps: one line, exit 1, no file.
    const auto huge = folder.write("huge.score",
                                   "instrument x bell\npattern p\n"
                                   " 1 x: [[[[[C4]*64]*64]*64]*64]*64\norder p\n");
    // The pattern gives no rows option, so the message speaks of 64 steps, the default length,
    // rather than the 4 seen in the earlier error cases.
    EXPECT_EQ(run(huge), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_NE(errors.find("huge.score:3: channel 1 has more than 64 steps"), std::string::npos)
        << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << "more than one line";

    // A folder is not a score.
    EXPECT_EQ(run(folder.path()), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// The command writes by the project's one writer: whatever stands at the output name is
// treated as frostwick treats it, and a failure leaves nothing behind.
namespace fs = std::filesystem;

// The runs below use a fresh folder as their working directory, so the program needs this full
// path while score and module names can stay relative to that folder.
fs::path compose_tool() {
    return fs::path(FROSTWICK_BINARY_DIR) / "tools" / "compose" / "compose";
}

constexpr const char* TINY_SCORE = "instrument x bell\npattern p rows=1\n 1 x: C4\norder p\n";

using test_support::names_in;

void write_text(const fs::path& file, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before a program started afterwards looks at it.
    std::ofstream(file, std::ios::binary) << bytes;
}

bool is_module(const fs::path& file) {
    const std::string bytes = test_support::read_file(file);
    // The size is tested first because substr throws when its start lies past the end; an empty or
    // short file must give false instead.
    return bytes.size() > 1084 && bytes.substr(1080, 4) == "M.K.";
}

TEST(ComposeCommand, WritesByTheOneWritersRules) {
    struct Case {
        const char* name;
        // Makes what stands at "out.mod" (and beside it) before the run.
        void (*prepare)(const fs::path& folder);
        // Checks the folder after a run that exits 0.
        void (*check)(const fs::path& folder);
    };
    // The lambdas capture nothing, which lets them convert to the plain function pointers in Case.
    // What a case needs must therefore come through the folder argument.
    const Case cases[] = {
        {"a new name", [](const fs::path&) {},
         [](const fs::path& folder) { EXPECT_TRUE(is_module(folder / "out.mod")); }},
        {"an old file is replaced, keeping its mode",
         [](const fs::path& folder) {
             write_text(folder / "out.mod", "old");
             fs::permissions(folder / "out.mod", fs::perms(0640));
         },
         [](const fs::path& folder) {
             EXPECT_TRUE(is_module(folder / "out.mod"));
             // The mode must come from the file that stood there before; one created with the
             // common default of 0644 would fail here.
             EXPECT_EQ(fs::status(folder / "out.mod").permissions(), fs::perms(0640));
         }},
        {"a link is followed and stays a link",
         [](const fs::path& folder) { fs::create_symlink("real.mod", folder / "out.mod"); },
         [](const fs::path& folder) {
             // The link pointed at nothing before the run, so real.mod can exist afterwards only
             // if the program followed the link and created its target. Replacing the link itself
             // would fail the first check.
             EXPECT_TRUE(fs::is_symlink(folder / "out.mod"));
             EXPECT_TRUE(is_module(folder / "real.mod"));
         }},
        {"the user's own out.mod.partial, and a link of that name, are left alone",
         [](const fs::path& folder) {
             write_text(folder / "out.mod.partial", "mine");
             write_text(folder / "victim", "keep");
             // The hidden name is a link to victim, so a program that opened that name for its
             // temporary output and followed the link would overwrite the text "keep".
             fs::create_symlink("victim", folder / ".out.mod.partial");
         },
         [](const fs::path& folder) {
             EXPECT_TRUE(is_module(folder / "out.mod"));
             EXPECT_EQ(test_support::read_file(folder / "out.mod.partial"), "mine");
             EXPECT_EQ(test_support::read_file(folder / "victim"), "keep");
         }},
        {"a device is written in place",
         [](const fs::path& folder) { fs::create_symlink("/dev/null", folder / "out.mod"); },
         [](const fs::path& folder) {
             // The link must survive, as in the case above, and the device behind it must still be
             // a device and not a regular file put in its place.
             EXPECT_TRUE(fs::is_symlink(folder / "out.mod"));
             EXPECT_TRUE(fs::is_character_file("/dev/null"));
         }},
    };
    for (const Case& test : cases) {
        test_support::TemporaryFolder folder;
        folder.write("song.score", TINY_SCORE);
        test.prepare(folder.path());
        // The listing is taken after prepare, so names the case made itself are allowed later.
        const auto before = names_in(folder.path());
        const test_support::ProgramRun run =
            test_support::run_program(compose_tool(), {"song.score", "out.mod"}, folder.path());
        EXPECT_EQ(run.exit_code, 0) << test.name << ": " << run.errors;
        test.check(folder.path());
        // Nothing hidden is left, and nothing but the module is new.
        std::vector<std::string> after = names_in(folder.path());
        for (const std::string& name : after) {
            // The name real.mod is allowed for the link case, where the module appears under the
            // link's target. Any other new name, such as a leftover temporary file, fails.
            EXPECT_TRUE(name == "out.mod" || name == "real.mod" ||
                        std::find(before.begin(), before.end(), name) != before.end())
                << test.name << ": " << name;
        }
    }
}

TEST(ComposeCommand, WritesAFifoInPlace) {
    test_support::TemporaryFolder folder;
    folder.write("song.score", TINY_SCORE);
    const fs::path fifo = folder.path() / "out.mod";
    // This fatal check must stay ahead of the thread: returning from the test while a std::thread
    // is still joinable ends the whole process. For the same reason no fatal check may come
    // between starting the reader and joining it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing normally waits for a reader, so the reading has to go on in
    // parallel with the run. It finishes when the writer closes its end.
    std::thread reader([&] { received = test_support::read_file(fifo); });
    const test_support::ProgramRun run =
        test_support::run_program(compose_tool(), {"song.score", "out.mod"}, folder.path());
    // The join comes before any look at received, which the other thread fills.
    reader.join();
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    // The name must still be a FIFO: a module written elsewhere and renamed over it would leave a
    // regular file and send the reader nothing.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_GT(received.size(), 1084u);
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"out.mod", "song.score"}));
}

// Refused before anything is written: the score itself as the output, by any name, and a
// score longer than the bound, from a file or a device that never ends.
TEST(ComposeCommand, RefusesTheScoreAsItsOutputAndAnEndlessScore) {
    struct Case {
        const char* score;
        const char* module;
        int exit_code;
        const char* message_part;
    };
    // The first four cases reach one file by its own name, another spelling, a symbolic link and a
    // hard link. The hard link has an unrelated path, so comparing names cannot detect it.
    // Refusals of this kind and over-long scores exit with 2; a score that cannot be read or a
    // missing output folder exits with 1.
    const Case cases[] = {
        {"song.score", "song.score", 2, "is the score song.score itself"},
        {"song.score", "./song.score", 2, "is the score"},
        {"song.score", "link.mod", 2, "is the score"},
        {"song.score", "hard.mod", 2, "is the score"},
        {"/dev/zero", "out.mod", 2, "/dev/zero is longer than 1 MiB, the most a score may be"},
        {"long.score", "out.mod", 2, "long.score is longer than 1 MiB"},
        {"missing.score", "out.mod", 1, "cannot read missing.score: does not exist"},
        {".", "out.mod", 1, "cannot read .: is a folder"},
        {"song.score", "no/such/folder.mod", 1, "its folder does not exist"},
    };
    for (const Case& test : cases) {
        test_support::TemporaryFolder folder;
        folder.write("song.score", TINY_SCORE);
        // A comment line after the score, long enough to pass the bound by one byte.
        std::string long_score = TINY_SCORE;
        // TINY_SCORE has 52 bytes, so the comment is one # and 1048524 letters, and the total is
        // 1048577, one more than 1024 * 1024. The size is read before the append changes it.
        long_score += "#" + std::string(1024 * 1024 - long_score.size(), 'x');
        folder.write("long.score", long_score);
        fs::create_symlink("song.score", folder.path() / "link.mod");
        // Both links are made for every case, in a fresh folder each time, so no case sees what an
        // earlier one left.
        fs::create_hard_link(folder.path() / "song.score", folder.path() / "hard.mod");
        const auto before = names_in(folder.path());
        const test_support::ProgramRun run =
            test_support::run_program(compose_tool(), {test.score, test.module}, folder.path());
        EXPECT_EQ(run.exit_code, test.exit_code) << test.score << " " << test.module;
        EXPECT_NE(run.errors.find(test.message_part), std::string::npos) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        // With the output naming the score, opening it for writing would already have emptied it,
        // so the content is compared as well as the exit code.
        EXPECT_EQ(test_support::read_file(folder.path() / "song.score"), TINY_SCORE);
        // Equal listings show that a refused run created no module and no temporary file, and
        // removed nothing.
        EXPECT_EQ(names_in(folder.path()), before) << test.score << " " << test.module;
    }
}

// A score from a FIFO nobody writes: a signal ends the wait, nothing is written.
TEST(ComposeCommand, ASignalEndsAWaitForTheScore) {
    test_support::TemporaryFolder folder;
    const fs::path fifo = folder.path() / "song.score";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    test_support::RunningProgram compose(compose_tool(), {"song.score", "out.mod"}, folder.path());
    // The program gets time to start and reach its wait for the score. The message expected below
    // has to come from its own handling of the signal, which a process ended earlier by the
    // default action would not print.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    compose.signal(SIGTERM);
    // The limit is far above what a prompt stop needs, so a slow machine does not fail the test.
    const test_support::ProgramRun run = compose.wait(std::chrono::seconds(20));
    // This is the shell's convention for a process ended by a signal: SIGTERM is 15, giving 143.
    EXPECT_EQ(run.exit_code, 128 + SIGTERM);
    EXPECT_NE(run.errors.find("stopped by a signal; nothing was written"), std::string::npos)
        << run.errors;
    // The FIFO itself is all that may remain, with neither a module nor a temporary file beside
    // it.
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"song.score"}));
}

}  // namespace
