#include "machine/dos.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/program_machine.hpp"

namespace machine {
namespace {

using platform::FarPtr;

// A small program of the tests' own, so that the arena's numbers are the tests' too.
const platform::ProgramImage small_image{
    .code_bytes = 0x100,
    .data_bytes = 0x1000,
    .stack_bytes = 0x200,
    .initialise_data = nullptr,
    .entry = nullptr,
};

// One MCB as the chain holds it.
struct Block {
    uint16_t mcb;
    char signature;
    uint16_t owner;
    uint16_t size;
    friend bool operator==(const Block&, const Block&) = default;
};
std::ostream& operator<<(std::ostream& out, const Block& block) {
    return out << std::hex << "{" << block.mcb << " " << block.signature << " owner " << block.owner
               << " size " << block.size << "}";
}

struct DosTest : ::testing::Test {
    test_support::TemporaryFolder folder;
    Machine pc{MachineConfig{folder.path()}};
    Memory& memory = pc.memory();
    Dos& dos = pc.dos();
    uint16_t psp = 0;
    // The size the start-up code cuts the program's block to: PSP to the top of the stack.
    uint16_t program_paragraphs = 0;

    void SetUp() override {
        pc.load_program(small_image);
        const ProgramLayout& layout = pc.program_layout();
        psp = layout.psp;
        program_paragraphs =
            uint16_t(layout.stack_segment + layout.stack_pointer / 16 - layout.psp + 1);
    }
    void shrink_program() { ASSERT_EQ(dos.resize_block(psp, program_paragraphs).error, 0); }
    // The first paragraph above the program once it is cut to size.
    uint16_t above_program() const { return uint16_t(psp + program_paragraphs + 1); }

    std::vector<Block> chain() const {
        std::vector<Block> blocks;
        uint32_t mcb = Dos::FIRST_MCB;
        while (mcb < Dos::ARENA_END && blocks.size() < 64) {
            const Block block{uint16_t(mcb), char(memory.read8(FarPtr(uint16_t(mcb), 0))),
                              memory.read16(FarPtr(uint16_t(mcb), 1)),
                              memory.read16(FarPtr(uint16_t(mcb), 3))};
            blocks.push_back(block);
            if (block.signature != 'M') break;
            mcb += 1u + block.size;
        }
        return blocks;
    }
    Block last_free_block(uint16_t mcb) const {
        return {mcb, 'Z', 0, uint16_t(Dos::ARENA_END - mcb - 1)};
    }
    uint16_t allocate(uint16_t paragraphs) {
        const auto result = dos.allocate(paragraphs);
        EXPECT_EQ(result.error, 0) << "allocating " << paragraphs;
        return result.value;
    }

    // A NUL-ended name in the data segment.
    FarPtr put_name(std::string_view name, FarPtr at = FarPtr()) {
        if (at == FarPtr()) at = FarPtr(pc.program_layout().data_segment, 0x100);
        for (std::size_t i = 0; i < name.size(); ++i) {
            memory.write8(at + uint16_t(i), uint8_t(name[i]));
        }
        memory.write8(at + uint16_t(name.size()), 0);
        return at;
    }
    platform::DosResult<uint16_t> open(std::string_view name, uint8_t access = 0) {
        return dos.open(put_name(name), access);
    }
    FarPtr buffer(uint16_t offset = 0x200) {
        return FarPtr(pc.program_layout().data_segment, offset);
    }
};

// --- memory blocks
// --------------------------------------------------------------------------------

TEST_F(DosTest, ProgramStartsOwningAllMemoryAndMustShrinkBeforeAllocating) {
    const ProgramLayout& layout = pc.program_layout();
    EXPECT_EQ(psp, Dos::FIRST_MCB + 1);
    EXPECT_EQ(layout.code_segment, psp + 0x10);
    EXPECT_EQ(layout.data_segment, layout.code_segment + 0x10);
    EXPECT_EQ(layout.stack_segment, layout.data_segment + 0x100);
    EXPECT_EQ(layout.stack_pointer, 0x200);

    // The PSP: INT 20h, the top of memory, an empty command tail that is also the DTA.
    EXPECT_EQ(memory.read16(FarPtr(psp, 0)), 0x20CD);
    EXPECT_EQ(memory.read16(FarPtr(psp, 2)), Dos::ARENA_END);
    EXPECT_EQ(memory.read8(FarPtr(psp, 0x80)), 0);
    EXPECT_EQ(memory.read8(FarPtr(psp, 0x81)), 0x0D);
    EXPECT_EQ(dos.dta(), FarPtr(psp, 0x80));

    EXPECT_EQ(chain(), (std::vector<Block>{{Dos::FIRST_MCB, 'Z', psp, 0xA000 - 0x701}}));
    const auto refused = dos.allocate(1);
    EXPECT_EQ(refused.error, platform::DOS_INSUFFICIENT_MEMORY);
    EXPECT_EQ(refused.value, 0);

    shrink_program();
    EXPECT_EQ(chain(), (std::vector<Block>{{Dos::FIRST_MCB, 'M', psp, program_paragraphs},
                                           last_free_block(uint16_t(psp + program_paragraphs))}));
    const auto granted = dos.allocate(0x1000);
    EXPECT_EQ(granted.error, 0);
    EXPECT_EQ(granted.value, above_program());
}

TEST(DosStartUp, TheDemoCutToItsSizeLeavesMemoryToAllocate) {
    test_support::ProgramMachine program;
    const auto granted = platform::dos_allocate(0x4000);
    EXPECT_EQ(granted.error, 0);
    EXPECT_GT(granted.value, program->program_layout().stack_segment);
}

TEST_F(DosTest, AllocationIsFirstFitAndReportsTheLargestFreeBlockWhenNoneFits) {
    shrink_program();
    const uint16_t a = allocate(0x100);
    allocate(0x20);
    const uint16_t c = allocate(0x300);
    allocate(0x10);
    EXPECT_EQ(dos.free(a), 0);
    EXPECT_EQ(dos.free(c), 0);
    EXPECT_EQ(allocate(0x80), a);  // the first hole that fits, not the best
    EXPECT_EQ(allocate(0x200), c);

    const uint16_t rest = uint16_t(Dos::ARENA_END - (c + 0x300 + 0x10 + 1) - 1);
    const auto everything = dos.allocate(0xFFFF);
    EXPECT_EQ(everything.error, platform::DOS_INSUFFICIENT_MEMORY);
    EXPECT_EQ(everything.value, rest);
    // Exactly the largest block fits, and takes the rest of memory without a split.
    EXPECT_EQ(dos.allocate(rest).error, 0);
    EXPECT_EQ(chain().back().signature, 'Z');
    EXPECT_EQ(chain().back().owner, psp);
    const auto full = dos.allocate(0x100);
    EXPECT_EQ(full.error, platform::DOS_INSUFFICIENT_MEMORY);
    EXPECT_EQ(full.value, 0x300 - 0x200 - 1);  // the rest of c's old block
}

TEST_F(DosTest, ZeroParagraphsGiveAnEmptyBlockAsDosGivesOne) {
    shrink_program();
    const uint16_t empty = allocate(0);
    EXPECT_EQ(empty, above_program());
    EXPECT_EQ(chain()[1], (Block{uint16_t(empty - 1), 'M', psp, 0}));
    EXPECT_EQ(chain()[2], last_free_block(empty));
    EXPECT_EQ(dos.free(empty), 0);
    EXPECT_EQ(dos.resize_block(psp, 0).error, 0);
    EXPECT_EQ(chain()[0].size, 0);
}

TEST_F(DosTest, FreedNeighboursMergeSoThatTheirWholeSpanCanBeAllocated) {
    shrink_program();
    const uint16_t a = allocate(0x10);
    const uint16_t b = allocate(0x20);
    const uint16_t c = allocate(0x30);
    const uint16_t d = allocate(0x40);
    EXPECT_EQ(dos.free(b), 0);
    EXPECT_EQ(dos.free(c), 0);
    // b and c with c's MCB between them: 20h + 1 + 30h paragraphs in one piece.
    EXPECT_EQ(allocate(0x51), b);
    EXPECT_EQ(chain()[2], (Block{uint16_t(b - 1), 'M', psp, 0x51}));
    EXPECT_EQ(chain()[3].mcb, d - 1);

    // Everything freed runs together again into one last free block.
    for (const uint16_t block : {a, b, d}) EXPECT_EQ(dos.free(block), 0);
    const auto all = dos.allocate(0xFFFF);
    EXPECT_EQ(all.value, Dos::ARENA_END - above_program());
    EXPECT_EQ(chain().back(), last_free_block(uint16_t(a - 1)));
    EXPECT_EQ(chain().size(), 2u);
}

TEST_F(DosTest, ResizeShrinksGrowsIntoFollowingFreeBlocksAndGrowsAsFarAsItCanOnFailure) {
    shrink_program();
    const uint16_t a = allocate(0x10);
    const uint16_t b = allocate(0x10);
    const uint16_t c = allocate(0x10);
    const uint16_t d = allocate(0x10);
    EXPECT_EQ(dos.free(b), 0);
    EXPECT_EQ(dos.free(c), 0);

    // Shrinking frees the tail, which joins b and c behind it.
    EXPECT_EQ(dos.resize_block(a, 0x08).error, 0);
    EXPECT_EQ(chain()[1], (Block{uint16_t(a - 1), 'M', psp, 0x08}));
    EXPECT_EQ(chain()[2], (Block{uint16_t(a + 8), 'M', 0, 0x07 + 0x22}));
    EXPECT_EQ(chain()[3].mcb, d - 1);

    // Growing takes what it needs and leaves the rest free.
    EXPECT_EQ(dos.resize_block(a, 0x20).error, 0);
    EXPECT_EQ(chain()[1].size, 0x20);
    EXPECT_EQ(chain()[2], (Block{uint16_t(a + 0x20), 'M', 0, 0x11}));

    // Too much: the block still takes everything up to d, and says that is the most it can have.
    const auto refused = dos.resize_block(a, 0x100);
    EXPECT_EQ(refused.error, platform::DOS_INSUFFICIENT_MEMORY);
    EXPECT_EQ(refused.value, 0x32);
    EXPECT_EQ(chain()[1], (Block{uint16_t(a - 1), 'M', psp, 0x32}));
    EXPECT_EQ(chain()[2].mcb, d - 1);

    // The last block grows to the end of the arena and becomes the last.
    const auto top = dos.resize_block(d, 0xFFFF);
    EXPECT_EQ(top.error, platform::DOS_INSUFFICIENT_MEMORY);
    EXPECT_EQ(top.value, Dos::ARENA_END - d);
    EXPECT_EQ(chain().back(), (Block{uint16_t(d - 1), 'Z', psp, uint16_t(Dos::ARENA_END - d)}));
}

TEST_F(DosTest, SegmentsThatStartNoBlockAreInvalid) {
    shrink_program();
    const uint16_t a = allocate(0x10);
    for (const uint16_t segment :
         {uint16_t(0), uint16_t(0x0100), uint16_t(Dos::FIRST_MCB), uint16_t(a + 1), uint16_t(a - 1),
          uint16_t(0xB000), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(segment);
        EXPECT_EQ(dos.free(segment), platform::DOS_INVALID_BLOCK);
        EXPECT_EQ(dos.resize_block(segment, 1).error, platform::DOS_INVALID_BLOCK);
    }
    EXPECT_EQ(chain()[1], (Block{uint16_t(a - 1), 'M', psp, 0x10}));
}

TEST_F(DosTest, ADestroyedChainIsReportedAndNeverWalked) {
    struct Smash {
        const char* what;
        uint16_t field;  // offset in the MCB
        uint16_t value;
        uint8_t bytes;
    };
    const Smash smashes[] = {
        {"signature neither M nor Z", 0, 0x00, 1},
        {"signature in lower case", 0, 'm', 1},
        {"a size past the end of memory", 3, 0xF000, 2},
    };
    for (const Smash& smash : smashes) {
        SCOPED_TRACE(smash.what);
        pc.load_program(small_image);
        shrink_program();
        const uint16_t a = allocate(0x10);
        const uint16_t b = allocate(0x10);
        const FarPtr field(uint16_t(a - 1), smash.field);
        if (smash.bytes == 1) memory.write8(field, uint8_t(smash.value));
        if (smash.bytes == 2) memory.write16(field, smash.value);
        EXPECT_EQ(dos.allocate(1).error, platform::DOS_MCB_DESTROYED);
        EXPECT_EQ(dos.allocate(0xFFFF).error, platform::DOS_MCB_DESTROYED);
        EXPECT_EQ(dos.free(b), platform::DOS_MCB_DESTROYED);
        EXPECT_EQ(dos.resize_block(b, 1).error, platform::DOS_MCB_DESTROYED);
        EXPECT_EQ(dos.resize_block(psp, program_paragraphs).error, platform::DOS_MCB_DESTROYED);
    }
}

TEST_F(DosTest, ExitClosesFilesAndFreesTheProgramsBlocksButKeepsItsVectors) {
    folder.write("SONG.MOD", "x");
    shrink_program();
    allocate(0x10);
    const uint16_t handle = open("SONG.MOD").value;
    const FarPtr handler(0x1234, 0x0010);
    dos.set_vector(0x08, handler);

    dos.terminate(0);
    EXPECT_EQ(dos.close(handle), platform::DOS_INVALID_HANDLE);
    for (const Block& block : chain()) EXPECT_EQ(block.owner, 0) << block;
    EXPECT_EQ(memory.read_far(FarPtr(0, 0x08 * 4)), handler);
}

// --- files
// ----------------------------------------------------------------------------------------

TEST_F(DosTest, NamesAreNamesNeverPaths) {
    folder.write("SONG.MOD", "inside");
    std::filesystem::create_directory(folder.path() / "SUB");
    folder.write("SUB/DEEP.MOD", "deeper");
    std::filesystem::create_directory(folder.path() / "DIR.MOD");
    test_support::TemporaryFolder outside;
    const auto secret = outside.write("SECRET.MOD", "outside");
    std::filesystem::create_symlink(secret, folder.path() / "LEAK.MOD");
    std::filesystem::create_symlink(folder.path() / "SONG.MOD", folder.path() / "ALIAS.MOD");
    std::filesystem::create_symlink(outside.path(), folder.path() / "OUT");
    const std::string parent = "../" + outside.path().filename().string() + "/SECRET.MOD";

    struct Case {
        std::string name;
        bool found;
    };
    const Case cases[] = {
        {"SONG.MOD", true},
        {"song.mod", true},  // case does not matter, as on DOS
        {"SoNg.MoD", true},
        {"SONGLONGER.MODULE", false},
        {"ALIAS.MOD", true},  // a link to a file beside it
        {"LEAK.MOD", false},  // a link out of the folder
        {"OUT", false},
        {"SUB\\DEEP.MOD", false},
        {"SUB/DEEP.MOD", false},
        {"OUT/SECRET.MOD", false},
        {parent, false},
        {"..\\SONG.MOD", false},
        {"..", false},
        {".", false},
        {"", false},
        {"C:SONG.MOD", false},
        {"C:\\SONG.MOD", false},
        {"/SONG.MOD", false},
        {"DIR.MOD", false},  // only regular files count
        {"SUB", false},
        {"S?NG.MOD", false},  // no wildcards in an open
        {"SONG.MOD.", false},
        {"SONG MOD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = open(c.name);
        if (c.found) {
            ASSERT_EQ(opened.error, 0);
            EXPECT_EQ(dos.read(opened.value, buffer(), 10).value, 6);
            EXPECT_EQ(memory.read8(buffer()), 'i');
            EXPECT_EQ(dos.close(opened.value), 0);
        } else {
            EXPECT_EQ(opened.error, platform::DOS_FILE_NOT_FOUND);
        }
        // A search sees the same files, and a wildcard is a wildcard there.
        const bool pattern = c.name.find('?') != std::string::npos;
        EXPECT_EQ(dos.find_first(put_name(c.name), 0x37) == 0, c.found || pattern);
    }
}

// Files that differ only in case: the one spelt as the program wrote the name, else the first in
// byte order; the host's question (host_file) gets the same answer as the open.
TEST_F(DosTest, OfNamesThatDifferInCaseTheExactSpellingWins) {
    folder.write("HereClas.MOD", "mixed");
    folder.write("HERECLAS.MOD", "upper");
    folder.write("hereclas.MOD", "lower");
    struct Case {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"HereClas.MOD", "HereClas.MOD"},
        {"HERECLAS.MOD", "HERECLAS.MOD"},
        {"hereclas.MOD", "hereclas.MOD"},
        {"hereclas.mod", "HERECLAS.MOD"},    // no exact spelling: capitals first
        {"HereClasXY.MOD", "HERECLAS.MOD"},  // cut to 8.3, then the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = open(c.name);
        ASSERT_EQ(opened.error, 0);
        const uint16_t got = dos.read(opened.value, buffer(), 5).value;
        std::string text;
        for (uint16_t i = 0; i < got; ++i) text.push_back(char(memory.read8(buffer() + i)));
        dos.close(opened.value);
        EXPECT_EQ(text, test_support::read_file(folder.path() / c.file));
        EXPECT_EQ(dos.host_file(c.name), folder.path() / c.file);
    }
}

// The folder's listing is kept between calls, as long as the folder is unchanged: set its
// modification time well into the past, as an untouched folder has, and every change to its
// entries must still be seen, with the same file winning for each name as a fresh scan gives.
TEST_F(DosTest, AKeptListingSeesEveryChangeToTheFolder) {
    const auto age_folder = [this](int seconds_ago) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - seconds_ago, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.path().c_str(), times, 0), 0);
    };
    const auto contents = [this](const std::string& name) -> std::string {
        const auto opened = open(name);
        if (opened.error != 0) return "(none)";
        const uint16_t got = dos.read(opened.value, buffer(), 16).value;
        std::string text;
        for (uint16_t i = 0; i < got; ++i) text.push_back(char(memory.read8(buffer() + i)));
        dos.close(opened.value);
        return text;
    };
    folder.write("song.mod", "lower");
    age_folder(3600);
    EXPECT_EQ(contents("SONG.MOD"), "lower");
    EXPECT_EQ(contents("NEW.MOD"), "(none)");

    // A file that sorts first for the same name (capitals before small letters) now wins, for
    // a spelling that is neither's.
    folder.write("SONG.MOD", "upper");
    folder.write("NEW.MOD", "new");
    age_folder(7200);
    EXPECT_EQ(contents("Song.mod"), "upper");
    EXPECT_EQ(contents("NEW.MOD"), "new");
    EXPECT_EQ(dos.find_first(put_name("N*.*"), 0x23), 0);
    EXPECT_EQ(dos.host_file("new.mod"), folder.path() / "NEW.MOD");

    std::filesystem::remove(folder.path() / "SONG.MOD");
    std::filesystem::remove(folder.path() / "NEW.MOD");
    age_folder(10800);
    EXPECT_EQ(contents("SONG.MOD"), "lower");
    EXPECT_EQ(contents("NEW.MOD"), "(none)");
    EXPECT_EQ(dos.find_first(put_name("N*.*"), 0x23), DOS_NO_MORE_FILES);
    EXPECT_EQ(dos.host_file("NEW.MOD"), std::nullopt);
    EXPECT_EQ(dos.host_file("../song.mod"), std::nullopt);

    // Changed just now, and changed again within the same moment: never a stale listing.
    folder.write("NEW.MOD", "now");
    EXPECT_EQ(contents("NEW.MOD"), "now");
    std::filesystem::remove(folder.path() / "NEW.MOD");
    EXPECT_EQ(contents("NEW.MOD"), "(none)");
}

TEST_F(DosTest, NamesAreReadWithABoundAndWrapInsideTheirSegment) {
    folder.write("A.MOD", "a");
    const uint16_t segment = pc.program_layout().data_segment;
    // "A.MOD" starting two bytes before the end of the segment: ".MOD" and the NUL are at 0.
    put_name("A.", FarPtr(segment, 0xFFFE));
    put_name("MOD", FarPtr(segment, 0x0000));
    EXPECT_EQ(dos.open(FarPtr(segment, 0xFFFE), 0).error, 0);

    // No NUL within 128 bytes: not a name.
    const std::string endless(200, 'A');
    put_name(endless);
    EXPECT_EQ(open(endless).error, platform::DOS_FILE_NOT_FOUND);
    EXPECT_EQ(dos.find_first(put_name(endless), 0x23), platform::DOS_FILE_NOT_FOUND);
}

TEST_F(DosTest, FilesOpenForReadingOnlyFromHandleFiveUpToAFullTable) {
    folder.write("SONG.MOD", "x");
    EXPECT_EQ(open("SONG.MOD", 1).error, DOS_ACCESS_DENIED);
    EXPECT_EQ(open("SONG.MOD", 2).error, DOS_ACCESS_DENIED);
    EXPECT_EQ(open("SONG.MOD", 3).error, DOS_INVALID_ACCESS);
    EXPECT_EQ(open("NONE.MOD", 1).error, platform::DOS_FILE_NOT_FOUND);

    std::vector<uint16_t> handles;
    for (int i = 0; i < 15; ++i) {
        const auto opened = open("SONG.MOD", i == 0 ? 0x40 : 0);  // sharing bits are ignored
        ASSERT_EQ(opened.error, 0);
        handles.push_back(opened.value);
    }
    EXPECT_EQ(handles.front(), 5);
    EXPECT_EQ(handles.back(), 19);
    EXPECT_EQ(memory.read8(FarPtr(psp, 0x18 + 5)), 3);  // the PSP's handle table shows them
    EXPECT_EQ(open("SONG.MOD").error, DOS_TOO_MANY_OPEN_FILES);

    EXPECT_EQ(dos.close(7), 0);
    EXPECT_EQ(memory.read8(FarPtr(psp, 0x18 + 7)), 0xFF);
    EXPECT_EQ(dos.close(7), platform::DOS_INVALID_HANDLE);
    EXPECT_EQ(open("SONG.MOD").value, 7);  // the lowest free handle again
    for (const uint16_t handle : {0, 4, 20, 0xFFFF}) {
        EXPECT_EQ(dos.close(uint16_t(handle)), platform::DOS_INVALID_HANDLE) << handle;
        EXPECT_EQ(dos.read(uint16_t(handle), buffer(), 1).error, platform::DOS_INVALID_HANDLE);
    }
}

TEST_F(DosTest, ReadsStopAtTheEndOfTheFileAndWrapInsideTheirSegment) {
    folder.write("TEN.BIN", "0123456789");
    const uint16_t handle = open("TEN.BIN").value;
    EXPECT_EQ(dos.read(handle, buffer(), 4).value, 4);
    EXPECT_EQ(dos.read(handle, buffer(0x300), 10).value, 6);  // short: the end of the file
    EXPECT_EQ(memory.read8(buffer(0x300)), '4');
    EXPECT_EQ(memory.read8(buffer(0x305)), '9');
    EXPECT_EQ(memory.read8(buffer(0x306)), 0);  // nothing past what was read
    const auto at_end = dos.read(handle, buffer(), 10);
    EXPECT_EQ(at_end.error, 0);
    EXPECT_EQ(at_end.value, 0);

    // A buffer two bytes before the end of its segment: the rest lands at offset 0.
    const uint16_t segment = 0x9000;
    ASSERT_EQ(dos.seek(handle, platform::SeekOrigin::start, 0).error, 0);
    EXPECT_EQ(dos.read(handle, FarPtr(segment, 0xFFFE), 4).value, 4);
    EXPECT_EQ(memory.read8(FarPtr(segment, 0xFFFE)), '0');
    EXPECT_EQ(memory.read8(FarPtr(segment, 0xFFFF)), '1');
    EXPECT_EQ(memory.read8(FarPtr(segment, 0x0000)), '2');
    EXPECT_EQ(memory.read8(FarPtr(segment, 0x0001)), '3');
    EXPECT_EQ(memory.read8(uint32_t{segment} * 16 + 0x10000), 0);

    // At the very top of memory the segment wraps, never the array.
    ASSERT_EQ(dos.seek(handle, platform::SeekOrigin::start, 0).error, 0);
    EXPECT_EQ(dos.read(handle, FarPtr(0xFFFF, 0xFFFE), 4).value, 4);
    EXPECT_EQ(memory.read8(FarPtr(0xFFFF, 0x0000)), '2');
    EXPECT_EQ(memory.data()[Memory::SIZE_BYTES + 0xFFEE], 0);
}

TEST_F(DosTest, SeekFromEachOriginAndRefusesBadOnes) {
    folder.write("TEN.BIN", "0123456789");
    const uint16_t handle = open("TEN.BIN").value;
    using platform::SeekOrigin;
    struct Case {
        SeekOrigin origin;
        int32_t offset;
        uint16_t error;
        uint32_t position;  // where the file stands afterwards
    };
    const Case cases[] = {
        {SeekOrigin::start, 3, 0, 3},
        {SeekOrigin::current, 2, 0, 5},
        {SeekOrigin::current, -1, 0, 4},
        {SeekOrigin::end, -1, 0, 9},
        {SeekOrigin::end, 5, 0, 15},  // past the end is allowed
        {SeekOrigin::start, 0x7FFFFFFF, 0, 0x7FFFFFFF},
        {SeekOrigin::current, 0x7FFFFFFF, 0, 0xFFFFFFFE},
        {SeekOrigin::current, 2, DOS_SEEK_ERROR, 0xFFFFFFFE},  // past 4 GiB
        {SeekOrigin::start, 1, 0, 1},
        {SeekOrigin::current, -2, DOS_SEEK_ERROR, 1},  // before the start
        {SeekOrigin::end, -11, DOS_SEEK_ERROR, 1},
        {SeekOrigin{3}, 0, DOS_INVALID_FUNCTION, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.origin) << " " << c.offset);
        const auto moved = dos.seek(handle, c.origin, c.offset);
        EXPECT_EQ(moved.error, c.error);
        EXPECT_EQ(dos.seek(handle, SeekOrigin::current, 0).value, c.position);
        if (moved.ok()) {
            EXPECT_EQ(moved.value, c.position);
        }
    }
    EXPECT_EQ(dos.read(handle, buffer(), 4).value, 4);
    EXPECT_EQ(memory.read8(buffer()), '1');
    dos.seek(handle, SeekOrigin::end, 5);
    EXPECT_EQ(dos.read(handle, buffer(), 4).value, 0);
    EXPECT_EQ(dos.seek(0x40, SeekOrigin::start, 0).error, platform::DOS_INVALID_HANDLE);
}

TEST_F(DosTest, FindFirstFillsTheSearchRecordAtTheDta) {
    folder.write("HereClas.MOD", std::string(70000, 'x'));
    folder.write("Sleigh.MOD", "sleigh");
    folder.write("README", "no extension");
    const FarPtr dta = dos.dta();

    EXPECT_EQ(dos.find_first(put_name("HereClas.MOD"), 0x23), 0);
    EXPECT_EQ(memory.read8(dta + 0x15), Dos::FILE_ATTRIBUTES);
    EXPECT_EQ(memory.read32(dta + 0x1A), 70000u);
    std::string name;
    for (uint16_t i = 0; i < 13; ++i) name.push_back(char(memory.read8(dta + uint16_t(0x1E + i))));
    EXPECT_EQ(name, std::string("HERECLAS.MOD\0", 13));
    EXPECT_GE(memory.read16(dta + 0x18) >> 9, 2020 - 1980);  // dated this century

    struct Case {
        const char* pattern;
        uint16_t error;
        const char* found;
    };
    const Case cases[] = {
        {"*.MOD", 0, "HERECLAS.MOD"},  // the first in name order
        {"S*.*", 0, "SLEIGH.MOD"},
        {"sl?igh.mod", 0, "SLEIGH.MOD"},
        {"SLEIGH??.MO?", 0, "SLEIGH.MOD"},  // ? also matches the blanks of a short name
        {"*", 0, "README"},                 // no extension: only names without one
        {"*.TXT", DOS_NO_MORE_FILES, nullptr},
        {"MYJBELS3.MOD", DOS_NO_MORE_FILES, nullptr},
        {"../*.MOD", platform::DOS_FILE_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(dos.find_first(put_name(c.pattern), 0x23), c.error);
        if (c.found == nullptr) continue;
        std::string found;
        for (uint16_t i = 0x1E; memory.read8(dta + i) != 0; ++i) {
            found.push_back(char(memory.read8(dta + i)));
        }
        EXPECT_EQ(found, c.found);
    }
    // A search for the volume label alone finds no file.
    EXPECT_EQ(dos.find_first(put_name("*.*"), 0x08), DOS_NO_MORE_FILES);
}

// --- time ---------------------------------------------------------------------------------------

TEST_F(DosTest, TimeOfDayComesFromTheBiosTickCount) {
    struct Case {
        uint32_t ticks;
        platform::DosTime time;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0}},          {1, {0, 0, 0, 5}},  // a tick is 5.49 hundredths
        {2, {0, 0, 0, 10}},         {18, {0, 0, 0, 98}},
        {19, {0, 0, 1, 4}},         {65543, {0, 59, 59, 97}},
        {824697, {12, 34, 56, 81}}, {Bios::TICKS_PER_DAY - 1, {23, 59, 59, 79}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        memory.write32(Bios::TICK_COUNT, c.ticks);
        const platform::DosTime time = dos.time();
        EXPECT_EQ(time.hour, c.time.hour);
        EXPECT_EQ(time.minute, c.time.minute);
        EXPECT_EQ(time.second, c.time.second);
        EXPECT_EQ(time.hundredths, c.time.hundredths);
    }

    // Through midnight: the BIOS wraps its count, and the time with it.
    memory.write32(Bios::TICK_COUNT, Bios::TICKS_PER_DAY - 1);
    pc.enable_interrupts();
    pc.run_for(65536 + 100);
    const platform::DosTime after = dos.time();
    EXPECT_EQ(after.hour, 0);
    EXPECT_EQ(after.minute, 0);
    EXPECT_EQ(after.second, 0);
    EXPECT_LT(after.hundredths, 6);
}

TEST(DosClock, AStartTimeReadsBackAsItself) {
    Machine pc{MachineConfig{".", bios_ticks_for_time(21, 45, 30, 50)}};
    const platform::DosTime time = pc.dos().time();
    EXPECT_EQ(time.hour, 21);
    EXPECT_EQ(time.minute, 45);
    EXPECT_EQ(time.second, 30);
    EXPECT_GE(time.hundredths, 50);
    EXPECT_LT(time.hundredths, 56);
}

}  // namespace
}  // namespace machine
