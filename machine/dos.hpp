// The machine's DOS: the memory arena as a real chain of memory control blocks, the program's
// PSP and block, files read from one host folder that stands for the current directory, the
// disk transfer area and find-first, the time of day from the BIOS tick count, interrupt
// vectors and exit.
//
// Memory. The arena runs from the first MCB at 0700h (below it: the vector table, the BIOS
// data area and room for DOS itself) up to A000h. Each block is preceded by a 16-byte MCB:
// byte 0 'M' (another block follows) or 'Z' (the last), word 1 the owner's PSP (0 = free,
// 8 = DOS), word 3 the size in paragraphs, bytes 8-15 the owner's name. A signature that is
// neither 'M' nor 'Z', or a size that runs past A000h, is a destroyed chain (error 7) and is
// never walked further. Free blocks are merged with the free blocks after them while 48h
// searches and when 4Ah resizes, as DOS does; 49h only marks a block free.
//
// Files. Only regular files directly inside the folder, with names that are valid 8.3 names,
// exist for the program; they are read-only (attribute read-only + archive). A name the program
// gives is a name, never a path: separators, drive letters, "." and ".." find nothing. Names
// compare case-insensitively in their 8.3 form; a base longer than 8 characters or an extension
// longer than 3 is cut, as DOS cuts it. A symbolic link counts only when it leads to a regular
// file in the same folder. Seeking before the start of a file, or past 4 GiB, fails with error
// 19h (seek error) and leaves the position where it was. The folder's listing is kept
// between calls and read again whenever the folder changes, so opens and searches in a folder
// of many files cost a lookup, not a scan.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/cpu.hpp"
#include "machine/memory.hpp"
#include "machine/system_bus.hpp"
#include "system/platform.hpp"

namespace machine {

// DOS error codes beyond those the program shares (system/platform.hpp).
inline constexpr uint16_t DOS_INVALID_FUNCTION = 0x01;
inline constexpr uint16_t DOS_TOO_MANY_OPEN_FILES = 0x04;
inline constexpr uint16_t DOS_ACCESS_DENIED = 0x05;
inline constexpr uint16_t DOS_INVALID_ACCESS = 0x0C;
inline constexpr uint16_t DOS_NO_MORE_FILES = 0x12;
inline constexpr uint16_t DOS_SEEK_ERROR = 0x19;

struct ProgramLayout {
    uint16_t psp = 0;
    uint16_t code_segment = 0;
    uint16_t data_segment = 0;
    uint16_t stack_segment = 0;
    uint16_t stack_pointer = 0;
};

class Dos {
  public:
    static constexpr uint16_t FIRST_MCB = 0x0700;
    static constexpr uint16_t ARENA_END = 0xA000;  // 640 KiB
    static constexpr uint16_t OWNER_FREE = 0x0000;
    static constexpr uint16_t OWNER_DOS = 0x0008;
    static constexpr uint8_t MCB_MIDDLE = 'M';
    static constexpr uint8_t MCB_LAST = 'Z';
    // File handles 0-4 are the standard devices; files get 5 up to the end of the PSP's table.
    static constexpr uint16_t FIRST_FILE_HANDLE = 5;
    static constexpr uint16_t HANDLE_TABLE_SIZE = 20;
    static constexpr uint16_t DEFAULT_DTA_OFFSET = 0x0080;
    static constexpr uint16_t NAME_LIMIT_BYTES = 128;  // a name's NUL must come within these
    static constexpr uint8_t FILE_ATTRIBUTES = 0x21;   // read-only, archive

    Dos(Memory& memory, Cpu& cpu, SystemBus& bus, std::filesystem::path current_directory);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // Builds the arena and loads the program image: the PSP (256 bytes), code, data, then the
    // stack in a segment of its own (SP = the stack's size). The program's block takes all free
    // memory, as DOS gives an executable, so the program must shrink it before 48h can succeed.
    ProgramLayout load_program(const platform::ProgramImage& image);

    // 4Ah: value is the size granted; on error 8 the block has still grown as far as it can
    // and value is that size, the most the block can have.
    platform::DosResult<uint16_t> resize_block(uint16_t segment, uint16_t paragraphs);
    // 48h, first fit: value is the new block's segment, or on error 8 the largest free block.
    platform::DosResult<uint16_t> allocate(uint16_t paragraphs);
    // 49h: 0, 7 or 9.
    uint16_t free(uint16_t segment);
    // 3Dh: value is the handle. Access mode (bits 0-2) 0 reads; 1 and 2 are denied (error 5).
    platform::DosResult<uint16_t> open(platform::FarPtr name, uint8_t access);
    uint16_t close(uint16_t handle);
    // 3Fh: value is the number of bytes read, short at the end of the file.
    platform::DosResult<uint16_t> read(uint16_t handle, platform::FarPtr buffer, uint16_t count);
    // 42h: value is the new position.
    platform::DosResult<uint32_t> seek(uint16_t handle, platform::SeekOrigin origin,
                                       int32_t offset);
    // 4Eh: fills the 43-byte search record at the DTA with the first match, in name order.
    uint16_t find_first(platform::FarPtr name, uint16_t attributes);
    // The host file that a 3Dh open of `name` reads, by the same rules, if there is one: for
    // the host, to say which file the program will find before it runs. Names are
    // case-blind; of files that differ only in case, the one spelt as `name` is wins, else the
    // first in byte order.
    std::optional<std::filesystem::path> host_file(std::string_view name) const;
    platform::FarPtr dta() const { return dta_; }
    platform::DosTime time() const;
    platform::FarPtr get_vector(uint8_t vector) const;
    void set_vector(uint8_t vector, platform::FarPtr handler);
    // Closes the program's files and gives its memory back; the caller ends the program.
    void terminate(uint8_t code);

  private:
    // One MCB as read from memory.
    struct ArenaEntry {
        uint16_t mcb = 0;
        uint8_t signature = 0;
        uint16_t owner = 0;
        uint16_t size = 0;
        uint32_t end() const { return uint32_t{mcb} + 1 + size; }  // the next MCB's segment
        bool last() const { return signature == MCB_LAST; }
    };
    // An 8.3 name as the directory holds it: 8 + 3 characters, upper case, blank padded.
    using PackedName = std::array<char, 11>;
    struct FolderFile {
        PackedName packed{};
        std::filesystem::path path;  // where to open it: inside the folder, never a link
        std::string name;            // its name in the folder (a link's own, not its target's)
    };
    // What identifies one state of the folder: its path, its inode and its times.
    struct ListingKey {
        std::filesystem::path folder;
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t modified_seconds = 0;
        int64_t modified_nanoseconds = 0;
        int64_t changed_seconds = 0;
        int64_t changed_nanoseconds = 0;
        friend bool operator==(const ListingKey&, const ListingKey&) = default;
    };
    struct Listing {
        ListingKey key;
        std::vector<FolderFile> files;
        bool trusted = false;  // false: read the folder again at the next look
    };
    // A folder whose entries changed this recently is scanned at every look.
    static constexpr int64_t RECENT_CHANGE_SECONDS = 3;
    struct OpenFile {
        int descriptor = -1;
        uint32_t position = 0;
    };

    std::optional<ArenaEntry> entry_at(uint32_t mcb) const;
    void write_entry(const ArenaEntry& entry);
    void write_free_entry(uint32_t mcb, uint8_t signature, uint16_t size);
    uint16_t find_block(uint16_t segment, ArenaEntry& found) const;
    uint16_t merge_following_free(ArenaEntry& free_entry);
    uint16_t new_block_owner() const { return psp_ != 0 ? psp_ : OWNER_DOS; }

    std::optional<std::string> read_name(platform::FarPtr name) const;
    static std::vector<FolderFile> scan_folder(const std::filesystem::path& folder);
    const std::vector<FolderFile>& folder_files() const;
    // The file an open of a name finds; `spelling` is the name as the program wrote it.
    const FolderFile* find_file(const PackedName& packed, std::string_view spelling) const;
    OpenFile* open_file(uint16_t handle);
    void close_all_files();
    void write_psp(uint16_t psp);
    void set_handle_entry(uint16_t handle, uint8_t value);

    Memory& memory_;
    Cpu& cpu_;
    SystemBus& bus_;
    std::filesystem::path current_directory_;
    uint16_t psp_ = 0;  // the running program's, 0 when none
    platform::FarPtr dta_{};
    std::array<OpenFile, HANDLE_TABLE_SIZE - FIRST_FILE_HANDLE> files_{};
    std::vector<uint8_t> read_buffer_;
    mutable Listing listing_;
};

}  // namespace machine
