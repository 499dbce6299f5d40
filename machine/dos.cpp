#include "machine/dos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string_view>
#include <system_error>
#include <tuple>

#include "machine/bios.hpp"

// Sections: names and the folder - the arena - loading and ending a program - files - find
// first - time and vectors.

namespace machine {

namespace {

// The PSP, as DOS lays it out.
constexpr uint16_t PSP_BYTES = 0x100;
constexpr uint16_t PSP_TERMINATE = 0x00;      // INT 20h
constexpr uint16_t PSP_TOP_OF_MEMORY = 0x02;  // segment just past the program's block
constexpr uint16_t PSP_SAVED_VECTORS = 0x0A;  // INT 22h, 23h, 24h as they were at load
constexpr uint16_t PSP_PARENT = 0x16;
constexpr uint16_t PSP_HANDLE_TABLE = 0x18;  // one byte per handle, FFh = closed
constexpr uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr uint16_t PSP_HANDLE_COUNT = 0x32;
constexpr uint16_t PSP_HANDLE_POINTER = 0x34;
constexpr uint16_t PSP_DOS_CALL = 0x50;  // INT 21h, RETF
constexpr uint16_t PSP_FIRST_FCB = 0x5C;
constexpr uint16_t PSP_SECOND_FCB = 0x6C;
constexpr uint16_t PSP_COMMAND_TAIL = 0x80;
constexpr uint8_t SAVED_VECTOR_FIRST = 0x22;
constexpr uint8_t SAVED_VECTOR_COUNT = 3;
constexpr uint8_t HANDLE_CLOSED = 0xFF;
// The standard devices' entries: CON, CON, CON, AUX, PRN.
constexpr std::array<uint8_t, 5> STANDARD_HANDLE_ENTRIES{1, 1, 1, 0, 2};
constexpr uint8_t FIRST_FILE_TABLE_ENTRY = 3;

// The MCB's fields.
constexpr uint16_t MCB_OWNER = 1;
constexpr uint16_t MCB_SIZE = 3;
constexpr uint16_t MCB_NAME = 8;
constexpr uint16_t MCB_NAME_BYTES = 8;
constexpr std::string_view PROGRAM_BLOCK_NAME = "PROGRAM";

// The find-first record at the DTA.
constexpr uint16_t SEARCH_RECORD_BYTES = 43;
constexpr uint16_t SEARCH_DRIVE = 0x00;
constexpr uint16_t SEARCH_PATTERN = 0x01;
constexpr uint16_t SEARCH_ATTRIBUTES = 0x0C;
constexpr uint16_t SEARCH_INDEX = 0x0D;
constexpr uint16_t FOUND_ATTRIBUTE = 0x15;
constexpr uint16_t FOUND_TIME = 0x16;
constexpr uint16_t FOUND_DATE = 0x18;
constexpr uint16_t FOUND_SIZE = 0x1A;
constexpr uint16_t FOUND_NAME = 0x1E;
constexpr uint8_t CURRENT_DRIVE = 3;  // C:

constexpr uint8_t ATTRIBUTE_HIDDEN = 0x02;
constexpr uint8_t ATTRIBUTE_SYSTEM = 0x04;
constexpr uint8_t ATTRIBUTE_VOLUME_LABEL = 0x08;
constexpr uint8_t ATTRIBUTE_DIRECTORY = 0x10;

constexpr uint8_t ACCESS_MODE_MASK = 0x07;
constexpr uint8_t ACCESS_READ = 0;
constexpr uint8_t ACCESS_READ_WRITE = 2;

constexpr std::size_t BASE_WIDTH = 8;
constexpr std::size_t EXTENSION_WIDTH = 3;

platform::FarPtr vector_address(uint8_t vector) {
    return platform::FarPtr(0, static_cast<uint16_t>(vector * 4));
}

// --- names and the folder ----------------------------------------------------------------------

// Characters DOS allows in a file name, besides letters and digits.
bool is_name_character(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

char upper_case(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

enum class NameKind {
    host_file,       // a name in the folder: exactly a valid 8.3 name
    program_name,    // a name the program opens: cut to 8.3 as DOS cuts it
    search_pattern,  // the same, with the wildcards * and ?
};

using PackedName = std::array<char, 11>;

// A name in its 8.3 form ("HERECLASMOD" for HereClas.MOD), or nothing when it is not a name:
// a path, a drive, "." or "..", or a character DOS does not allow.
std::optional<PackedName> pack_name(std::string_view text, NameKind kind) {
    if (text.find_first_of("/\\:") != std::string_view::npos) return std::nullopt;
    const std::size_t dot = text.find('.');
    const std::string_view base = text.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // An empty base also turns away "." and "..".
    if (base.empty() || extension.find('.') != std::string_view::npos) return std::nullopt;
    if (kind == NameKind::host_file &&
        (base.size() > BASE_WIDTH || extension.size() > EXTENSION_WIDTH ||
         (dot != std::string_view::npos && extension.empty()))) {
        return std::nullopt;
    }
    const bool wildcards = kind == NameKind::search_pattern;

    PackedName packed;
    packed.fill(' ');
    const auto pack_part = [&](std::string_view part, std::size_t start, std::size_t width) {
        for (std::size_t i = 0; i < part.size(); ++i) {
            const char c = part[i];
            if (wildcards && c == '*') {
                // The star fills the rest of its part; what follows it in the part is ignored.
                for (std::size_t j = i; j < width; ++j) packed[start + j] = '?';
                return true;
            }
            if (!(wildcards && c == '?') && !is_name_character(c)) return false;
            if (i < width) packed[start + i] = upper_case(c);
        }
        return true;
    };
    if (!pack_part(base, 0, BASE_WIDTH) || !pack_part(extension, BASE_WIDTH, EXTENSION_WIDTH)) {
        return std::nullopt;
    }
    return packed;
}

bool matches(const PackedName& pattern, const PackedName& name) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

// "HERECLAS.MOD" from the packed form.
std::string unpack_name(const PackedName& packed) {
    std::string name;
    for (std::size_t i = 0; i < BASE_WIDTH && packed[i] != ' '; ++i) name.push_back(packed[i]);
    if (packed[BASE_WIDTH] != ' ') {
        name.push_back('.');
        for (std::size_t i = BASE_WIDTH; i < packed.size() && packed[i] != ' '; ++i) {
            name.push_back(packed[i]);
        }
    }
    return name;
}

// A host file's modification time as DOS packs it, read in UTC so that it is the same
// wherever the machine runs; times outside DOS's 1980-2107 are held at the nearest end.
struct PackedTimestamp {
    uint16_t time;
    uint16_t date;
};
PackedTimestamp pack_timestamp(std::time_t when) {
    std::tm parts{};
    if (gmtime_r(&when, &parts) == nullptr) return {0, (1 << 5) | 1};
    const int year = parts.tm_year + 1900;
    if (year < 1980) return {0, (1 << 5) | 1};
    if (year > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    return {
        static_cast<uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2)),
        static_cast<uint16_t>(((year - 1980) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday)};
}

struct FileFacts {
    uint32_t size;
    std::time_t modified;
};

// What a descriptor or a path is, if it is a regular file DOS can describe (under 4 GiB).
std::optional<FileFacts> regular_file_facts(const struct stat& info) {
    if (!S_ISREG(info.st_mode) || info.st_size < 0 || info.st_size > 0xFFFFFFFF) return {};
    return FileFacts{static_cast<uint32_t>(info.st_size), info.st_mtime};
}

}  // namespace

Dos::Dos(Memory& memory, Cpu& cpu, SystemBus& bus, std::filesystem::path current_directory)
    : memory_(memory), cpu_(cpu), bus_(bus), current_directory_(std::move(current_directory)) {}

Dos::~Dos() {
    close_all_files();
}

std::optional<std::string> Dos::read_name(platform::FarPtr name) const {
    std::string text;
    for (uint16_t i = 0; i < NAME_LIMIT_BYTES; ++i) {
        const auto c = static_cast<char>(memory_.read8(name + i));  // wraps inside the segment
        if (c == '\0') return text;
        text.push_back(c);
    }
    return std::nullopt;
}

// Every file the program can see, in name order (then by host name, so that of two host files
// that differ only in case the same one always wins).
std::vector<Dos::FolderFile> Dos::scan_folder(const std::filesystem::path& folder) {
    std::vector<FolderFile> files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const auto packed = pack_name(entry->path().filename().string(), NameKind::host_file);
        if (!packed) continue;
        std::filesystem::path target = entry->path();
        std::error_code entry_error;
        if (entry->is_symlink(entry_error)) {
            // A link counts only when it leads to a file directly inside the folder.
            target = std::filesystem::canonical(entry->path(), entry_error);
            if (entry_error || target.parent_path() != folder) continue;
        }
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !regular_file_facts(info)) continue;
        files.push_back({*packed, target, entry->path().filename().string()});
    }
    std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) {
        return std::tie(a.packed, a.name) < std::tie(b.packed, b.name);
    });
    return files;
}

// The folder's listing, read again only when the folder has changed: a folder of a hundred
// thousand files costs one scan, not one per open. Any change to the folder's entries (a file
// added, removed, renamed or replaced, a link made) moves its modification time, which is
// part of the key. A folder changed in the last few seconds is read every time, because a
// change within the file system's timestamp granularity after a scan would keep the time it
// had; the host clock only decides whether to trust a listing, never what the program sees.
const std::vector<Dos::FolderFile>& Dos::folder_files() const {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::canonical(current_directory_, error);
    struct stat info {};
    if (error || ::stat(folder.c_str(), &info) != 0) {
        listing_ = {};
        return listing_.files;
    }
    const ListingKey key{folder,
                         static_cast<uint64_t>(info.st_dev),
                         static_cast<uint64_t>(info.st_ino),
                         static_cast<int64_t>(info.st_mtim.tv_sec),
                         static_cast<int64_t>(info.st_mtim.tv_nsec),
                         static_cast<int64_t>(info.st_ctim.tv_sec),
                         static_cast<int64_t>(info.st_ctim.tv_nsec)};
    if (listing_.trusted && listing_.key == key) return listing_.files;

    listing_.files = scan_folder(folder);
    listing_.key = key;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    listing_.trusted = now.tv_sec - info.st_mtim.tv_sec > RECENT_CHANGE_SECONDS;
    return listing_.files;
}

// --- the arena -----------------------------------------------------------------------------------

std::optional<Dos::ArenaEntry> Dos::entry_at(uint32_t mcb) const {
    if (mcb < FIRST_MCB || mcb >= ARENA_END) return std::nullopt;
    const auto segment = static_cast<uint16_t>(mcb);
    ArenaEntry entry;
    entry.mcb = segment;
    entry.signature = memory_.read8(platform::FarPtr(segment, 0));
    entry.owner = memory_.read16(platform::FarPtr(segment, MCB_OWNER));
    entry.size = memory_.read16(platform::FarPtr(segment, MCB_SIZE));
    // A middle block must leave room for the next MCB below the end of the arena; the last
    // block may reach it but not pass it.
    if (entry.signature == MCB_MIDDLE && entry.end() < ARENA_END) return entry;
    if (entry.signature == MCB_LAST && entry.end() <= ARENA_END) return entry;
    return std::nullopt;
}

void Dos::write_entry(const ArenaEntry& entry) {
    memory_.write8(platform::FarPtr(entry.mcb, 0), entry.signature);
    memory_.write16(platform::FarPtr(entry.mcb, MCB_OWNER), entry.owner);
    memory_.write16(platform::FarPtr(entry.mcb, MCB_SIZE), entry.size);
}

// A new MCB, for the free rest of a block that was split.
void Dos::write_free_entry(uint32_t mcb, uint8_t signature, uint16_t size) {
    const auto segment = static_cast<uint16_t>(mcb);
    for (uint16_t i = 0; i < 16; ++i) memory_.write8(platform::FarPtr(segment, i), 0);
    write_entry(ArenaEntry{segment, signature, OWNER_FREE, size});
}

// The block whose memory starts at `segment`: 0, or 7 for a destroyed chain, 9 for no block.
uint16_t Dos::find_block(uint16_t segment, ArenaEntry& found) const {
    const uint32_t wanted = uint32_t{segment} - 1;
    uint32_t mcb = FIRST_MCB;
    for (;;) {
        const auto entry = entry_at(mcb);
        if (!entry) return platform::DOS_MCB_DESTROYED;
        if (entry->mcb == wanted) {
            found = *entry;
            return 0;
        }
        // Segments only grow along the chain: once past the MCB wanted, it is not a block.
        if (entry->mcb > wanted || entry->last()) return platform::DOS_INVALID_BLOCK;
        mcb = entry->end();
    }
}

// Joins the free blocks that follow a free block into it.
uint16_t Dos::merge_following_free(ArenaEntry& free_entry) {
    while (!free_entry.last()) {
        const auto next = entry_at(free_entry.end());
        if (!next) return platform::DOS_MCB_DESTROYED;
        if (next->owner != OWNER_FREE) break;
        free_entry.size = static_cast<uint16_t>(free_entry.size + 1 + next->size);
        free_entry.signature = next->signature;
        write_entry(free_entry);
    }
    return 0;
}

platform::DosResult<uint16_t> Dos::allocate(uint16_t paragraphs) {
    uint16_t largest = 0;
    uint32_t mcb = FIRST_MCB;
    for (;;) {
        auto entry = entry_at(mcb);
        if (!entry) return {platform::DOS_MCB_DESTROYED, 0};
        if (entry->owner == OWNER_FREE) {
            if (merge_following_free(*entry) != 0) return {platform::DOS_MCB_DESTROYED, 0};
            if (entry->size >= paragraphs) {
                if (entry->size > paragraphs) {
                    // Split: the rest stays free behind its own MCB (of size 0 when only the
                    // MCB's paragraph is left, as DOS leaves it).
                    write_free_entry(entry->mcb + 1u + paragraphs, entry->signature,
                                     static_cast<uint16_t>(entry->size - paragraphs - 1));
                    entry->signature = MCB_MIDDLE;
                    entry->size = paragraphs;
                }
                entry->owner = new_block_owner();
                write_entry(*entry);
                return {0, static_cast<uint16_t>(entry->mcb + 1)};
            }
            largest = std::max(largest, entry->size);
        }
        if (entry->last()) return {platform::DOS_INSUFFICIENT_MEMORY, largest};
        mcb = entry->end();
    }
}

uint16_t Dos::free(uint16_t segment) {
    ArenaEntry block;
    if (const uint16_t error = find_block(segment, block); error != 0) return error;
    block.owner = OWNER_FREE;
    write_entry(block);
    return 0;
}

platform::DosResult<uint16_t> Dos::resize_block(uint16_t segment, uint16_t paragraphs) {
    ArenaEntry block;
    if (const uint16_t error = find_block(segment, block); error != 0) return {error, 0};

    // The free blocks after this one join into one, and the block may take from it.
    uint32_t available = block.size;
    uint8_t last_signature = block.signature;
    if (!block.last()) {
        auto next = entry_at(block.end());
        if (!next) return {platform::DOS_MCB_DESTROYED, 0};
        if (next->owner == OWNER_FREE) {
            if (merge_following_free(*next) != 0) return {platform::DOS_MCB_DESTROYED, 0};
            available += 1u + next->size;
            last_signature = next->signature;
        }
    }

    // Too large a request still grows the block as far as it can go, as DOS 2.1-6.0 do.
    const uint32_t granted = std::min<uint32_t>(paragraphs, available);
    block.size = static_cast<uint16_t>(granted);
    if (available > granted) {
        write_free_entry(block.mcb + 1u + granted, last_signature,
                         static_cast<uint16_t>(available - granted - 1));
        block.signature = MCB_MIDDLE;
    } else {
        block.signature = last_signature;
    }
    write_entry(block);
    if (paragraphs > available) {
        return {platform::DOS_INSUFFICIENT_MEMORY, static_cast<uint16_t>(available)};
    }
    return {0, paragraphs};
}

// --- loading and ending a program ----------------------------------------------------------------

ProgramLayout Dos::load_program(const platform::ProgramImage& image) {
    close_all_files();

    // Every size is below 64 KiB, so PSP, code, data and stack (at most about 192 KiB) always
    // fit below A000h.
    const auto psp = static_cast<uint16_t>(FIRST_MCB + 1);
    write_entry(ArenaEntry{FIRST_MCB, MCB_LAST, psp, static_cast<uint16_t>(ARENA_END - psp)});
    for (uint16_t i = 0; i < MCB_NAME_BYTES; ++i) {
        const char c = i < PROGRAM_BLOCK_NAME.size() ? PROGRAM_BLOCK_NAME[i] : '\0';
        memory_.write8(platform::FarPtr(FIRST_MCB, static_cast<uint16_t>(MCB_NAME + i)),
                       static_cast<uint8_t>(c));
    }
    write_psp(psp);
    psp_ = psp;
    dta_ = platform::FarPtr(psp, DEFAULT_DTA_OFFSET);

    const auto paragraphs_for = [](uint16_t bytes) {
        return static_cast<uint16_t>((uint32_t{bytes} + 15) / 16);
    };
    ProgramLayout layout;
    layout.psp = psp;
    layout.code_segment = static_cast<uint16_t>(psp + PSP_BYTES / 16);
    layout.data_segment =
        static_cast<uint16_t>(layout.code_segment + paragraphs_for(image.code_bytes));
    layout.stack_segment =
        static_cast<uint16_t>(layout.data_segment + paragraphs_for(image.data_bytes));
    layout.stack_pointer = image.stack_bytes;
    return layout;
}

void Dos::write_psp(uint16_t psp) {
    const auto at = [psp](uint16_t offset) { return platform::FarPtr(psp, offset); };
    for (uint16_t i = 0; i < PSP_BYTES; ++i) memory_.write8(at(i), 0);
    memory_.write8(at(PSP_TERMINATE), 0xCD);  // INT 20h
    memory_.write8(at(PSP_TERMINATE + 1), 0x20);
    memory_.write16(at(PSP_TOP_OF_MEMORY), ARENA_END);
    for (uint8_t i = 0; i < SAVED_VECTOR_COUNT; ++i) {
        memory_.write_far(at(static_cast<uint16_t>(PSP_SAVED_VECTORS + 4 * i)),
                          get_vector(static_cast<uint8_t>(SAVED_VECTOR_FIRST + i)));
    }
    memory_.write16(at(PSP_PARENT), psp);  // no shell above it
    for (uint16_t handle = 0; handle < HANDLE_TABLE_SIZE; ++handle) {
        memory_.write8(at(static_cast<uint16_t>(PSP_HANDLE_TABLE + handle)),
                       handle < STANDARD_HANDLE_ENTRIES.size() ? STANDARD_HANDLE_ENTRIES[handle]
                                                               : HANDLE_CLOSED);
    }
    memory_.write16(at(PSP_ENVIRONMENT), 0);  // no environment block
    memory_.write16(at(PSP_HANDLE_COUNT), HANDLE_TABLE_SIZE);
    memory_.write_far(at(PSP_HANDLE_POINTER), at(PSP_HANDLE_TABLE));
    memory_.write8(at(PSP_DOS_CALL), 0xCD);  // INT 21h, RETF
    memory_.write8(at(PSP_DOS_CALL + 1), 0x21);
    memory_.write8(at(PSP_DOS_CALL + 2), 0xCB);
    for (const uint16_t fcb : {PSP_FIRST_FCB, PSP_SECOND_FCB}) {
        for (uint16_t i = 1; i <= 11; ++i) memory_.write8(at(static_cast<uint16_t>(fcb + i)), ' ');
    }
    // An empty command tail: length 0, then CR. It is also the default DTA.
    memory_.write8(at(PSP_COMMAND_TAIL), 0);
    memory_.write8(at(PSP_COMMAND_TAIL + 1), 0x0D);
}

void Dos::terminate(uint8_t /*code*/) {
    if (psp_ == 0) return;
    close_all_files();
    // Every block the program owns goes back; a destroyed chain ends the walk where it breaks.
    for (auto entry = entry_at(FIRST_MCB); entry; entry = entry_at(entry->end())) {
        if (entry->owner == psp_) {
            entry->owner = OWNER_FREE;
            write_entry(*entry);
        }
        if (entry->last()) break;
    }
    // The terminate, break and critical-error vectors come back from the PSP; every other
    // vector, and every chip, is the program's to restore.
    for (uint8_t i = 0; i < SAVED_VECTOR_COUNT; ++i) {
        set_vector(static_cast<uint8_t>(SAVED_VECTOR_FIRST + i),
                   memory_.read_far(
                       platform::FarPtr(psp_, static_cast<uint16_t>(PSP_SAVED_VECTORS + 4 * i))));
    }
    psp_ = 0;
}

// The file a name opens, found by halves in the sorted listing. Of host files that differ only
// in case (HereClas.MOD, HERECLAS.MOD, hereclas.MOD), the one spelt exactly as the program
// wrote the name wins; without one, the first in byte order (capitals before small letters).
const Dos::FolderFile* Dos::find_file(const PackedName& packed, std::string_view spelling) const {
    const std::vector<FolderFile>& files = folder_files();
    const auto first = std::lower_bound(
        files.begin(), files.end(), packed,
        [](const FolderFile& file, const PackedName& name) { return file.packed < name; });
    if (first == files.end() || first->packed != packed) return nullptr;
    for (auto same = first; same != files.end() && same->packed == packed; ++same) {
        if (same->name == spelling) return &*same;
    }
    return &*first;
}

std::optional<std::filesystem::path> Dos::host_file(std::string_view name) const {
    const auto packed = pack_name(name, NameKind::program_name);
    if (!packed) return std::nullopt;
    const FolderFile* found = find_file(*packed, name);
    if (found == nullptr) return std::nullopt;
    return found->path;
}

// --- files ---------------------------------------------------------------------------------------

Dos::OpenFile* Dos::open_file(uint16_t handle) {
    if (handle < FIRST_FILE_HANDLE || handle >= HANDLE_TABLE_SIZE) return nullptr;
    OpenFile& file = files_[handle - FIRST_FILE_HANDLE];
    return file.descriptor >= 0 ? &file : nullptr;
}

void Dos::set_handle_entry(uint16_t handle, uint8_t value) {
    if (psp_ == 0) return;
    memory_.write8(platform::FarPtr(psp_, static_cast<uint16_t>(PSP_HANDLE_TABLE + handle)), value);
}

void Dos::close_all_files() {
    for (uint16_t handle = FIRST_FILE_HANDLE; handle < HANDLE_TABLE_SIZE; ++handle) {
        if (open_file(handle) != nullptr) close(handle);
    }
}

platform::DosResult<uint16_t> Dos::open(platform::FarPtr name, uint8_t access) {
    const uint8_t mode = access & ACCESS_MODE_MASK;  // the sharing and inherit bits do not matter
    if (mode > ACCESS_READ_WRITE) return {DOS_INVALID_ACCESS, 0};
    const auto slot = std::find_if(files_.begin(), files_.end(),
                                   [](const OpenFile& file) { return file.descriptor < 0; });
    if (slot == files_.end()) return {DOS_TOO_MANY_OPEN_FILES, 0};

    const auto text = read_name(name);
    const auto packed = text ? pack_name(*text, NameKind::program_name) : std::nullopt;
    if (!packed) return {platform::DOS_FILE_NOT_FOUND, 0};
    const FolderFile* found = find_file(*packed, *text);
    if (found == nullptr) return {platform::DOS_FILE_NOT_FOUND, 0};
    if (mode != ACCESS_READ) return {DOS_ACCESS_DENIED, 0};

    // No links (the folder's scan resolved them), never block on anything but a plain file,
    // and check again that it is one, in case the folder changed since the scan.
    const int descriptor =
        ::open(found->path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return {platform::DOS_FILE_NOT_FOUND, 0};
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !regular_file_facts(info)) {
        ::close(descriptor);
        return {platform::DOS_FILE_NOT_FOUND, 0};
    }
    *slot = OpenFile{descriptor, 0};
    const auto index = static_cast<uint16_t>(slot - files_.begin());
    set_handle_entry(static_cast<uint16_t>(FIRST_FILE_HANDLE + index),
                     static_cast<uint8_t>(FIRST_FILE_TABLE_ENTRY + index));
    return {0, static_cast<uint16_t>(FIRST_FILE_HANDLE + index)};
}

uint16_t Dos::close(uint16_t handle) {
    OpenFile* file = open_file(handle);
    if (file == nullptr) return platform::DOS_INVALID_HANDLE;
    ::close(file->descriptor);
    *file = OpenFile{};
    set_handle_entry(handle, HANDLE_CLOSED);
    return 0;
}

platform::DosResult<uint16_t> Dos::read(uint16_t handle, platform::FarPtr buffer, uint16_t count) {
    OpenFile* file = open_file(handle);
    if (file == nullptr) return {platform::DOS_INVALID_HANDLE, 0};
    read_buffer_.resize(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t bytes = ::pread(file->descriptor, read_buffer_.data() + got, count - got,
                                      static_cast<off_t>(file->position) + static_cast<off_t>(got));
        if (bytes < 0 && errno == EINTR) continue;
        if (bytes < 0) return {DOS_ACCESS_DENIED, 0};
        if (bytes == 0) break;  // the end of the file: a short read
        got += static_cast<std::size_t>(bytes);
    }
    // Offsets wrap inside the buffer's segment, as real-mode addressing does.
    for (std::size_t i = 0; i < got; ++i) {
        memory_.write8(buffer + static_cast<uint16_t>(i), read_buffer_[i]);
    }
    file->position += static_cast<uint32_t>(got);
    return {0, static_cast<uint16_t>(got)};
}

platform::DosResult<uint32_t> Dos::seek(uint16_t handle, platform::SeekOrigin origin,
                                        int32_t offset) {
    OpenFile* file = open_file(handle);
    if (file == nullptr) return {platform::DOS_INVALID_HANDLE, 0};
    int64_t base = 0;
    switch (origin) {
        case platform::SeekOrigin::start:
            base = 0;
            break;
        case platform::SeekOrigin::current:
            base = file->position;
            break;
        case platform::SeekOrigin::end: {
            struct stat info {};
            if (::fstat(file->descriptor, &info) != 0) return {DOS_ACCESS_DENIED, 0};
            base = info.st_size;
            break;
        }
        default:
            return {DOS_INVALID_FUNCTION, 0};
    }
    // Past the end is a position like any other (a read there gets 0 bytes); before the start,
    // or beyond what 32 bits can hold, is refused and the position stays.
    const int64_t target = base + offset;
    if (target < 0 || target > int64_t{0xFFFFFFFF}) return {DOS_SEEK_ERROR, 0};
    file->position = static_cast<uint32_t>(target);
    return {0, file->position};
}

// --- find first ----------------------------------------------------------------------------------

uint16_t Dos::find_first(platform::FarPtr name, uint16_t attributes) {
    const auto text = read_name(name);
    const auto pattern = text ? pack_name(*text, NameKind::search_pattern) : std::nullopt;
    if (!pattern) return platform::DOS_FILE_NOT_FOUND;
    // A search for the volume label alone finds only labels, and this disk has none. Otherwise
    // a file is found unless it is hidden, system or a directory and the mask does not say so.
    const auto mask = static_cast<uint8_t>(attributes);
    constexpr uint8_t special = ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_DIRECTORY;
    if (mask == ATTRIBUTE_VOLUME_LABEL || (FILE_ATTRIBUTES & special & ~mask) != 0) {
        return DOS_NO_MORE_FILES;
    }

    // The listing is sorted, so the search starts at the first name that shares the pattern's
    // letters before its first wildcard, and ends where they stop matching.
    const std::vector<FolderFile>& files = folder_files();
    const auto fixed = static_cast<std::size_t>(std::find(pattern->begin(), pattern->end(), '?') -
                                                pattern->begin());
    const auto before_fixed = [fixed](const FolderFile& file, const PackedName& name) {
        return std::lexicographical_compare(file.packed.begin(), file.packed.begin() + fixed,
                                            name.begin(), name.begin() + fixed);
    };
    const auto first =
        std::lower_bound(files.begin(), files.end(), *pattern, before_fixed) - files.begin();
    for (auto index = static_cast<std::size_t>(first); index < files.size(); ++index) {
        if (!std::equal(pattern->begin(), pattern->begin() + fixed, files[index].packed.begin())) {
            break;
        }
        const FolderFile& file = files[index];
        if (!matches(*pattern, file.packed)) continue;
        struct stat info {};
        if (::lstat(file.path.c_str(), &info) != 0) continue;
        const auto facts = regular_file_facts(info);
        if (!facts) continue;

        std::array<uint8_t, SEARCH_RECORD_BYTES> record{};
        const auto put16 = [&record](uint16_t at, uint16_t value) {
            record[at] = static_cast<uint8_t>(value);
            record[at + 1] = static_cast<uint8_t>(value >> 8);
        };
        record[SEARCH_DRIVE] = CURRENT_DRIVE;
        std::copy(pattern->begin(), pattern->end(), record.begin() + SEARCH_PATTERN);
        record[SEARCH_ATTRIBUTES] = mask;
        put16(SEARCH_INDEX, static_cast<uint16_t>(index));
        record[FOUND_ATTRIBUTE] = FILE_ATTRIBUTES;
        const PackedTimestamp stamp = pack_timestamp(facts->modified);
        put16(FOUND_TIME, stamp.time);
        put16(FOUND_DATE, stamp.date);
        put16(FOUND_SIZE, static_cast<uint16_t>(facts->size));
        put16(FOUND_SIZE + 2, static_cast<uint16_t>(facts->size >> 16));
        const std::string found_name = unpack_name(file.packed);  // at most 12 characters + NUL
        std::copy(found_name.begin(), found_name.end(), record.begin() + FOUND_NAME);
        for (uint16_t i = 0; i < record.size(); ++i) memory_.write8(dta_ + i, record[i]);
        return 0;
    }
    return DOS_NO_MORE_FILES;
}

// --- time and vectors ----------------------------------------------------------------------------

// The time of day from the BIOS tick count (ticks since midnight, 1193182 / 65536 a second):
// hundredths since midnight = floor(ticks x 6553600 / 1193182), as `bios_time_for_ticks` has it;
// `bios_ticks_for_time` is its inverse, so a start time reads back as itself.
platform::DosTime Dos::time() const {
    return bios_time_for_ticks(memory_.read32(Bios::TICK_COUNT));
}

platform::FarPtr Dos::get_vector(uint8_t vector) const {
    return memory_.read_far(vector_address(vector));
}

void Dos::set_vector(uint8_t vector, platform::FarPtr handler) {
    memory_.write_far(vector_address(vector), handler);
}

}  // namespace machine
