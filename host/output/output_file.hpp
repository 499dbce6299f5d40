// One output file, written so that nothing the user had is lost or half-replaced.
//
// A path that does not exist, or names a regular file the user may write, is written to a new
// hidden temporary beside it and renamed into place by commit(), both in the folder as it was
// opened at the start, wherever it moves meanwhile; anything short of a commit removes the
// temporary and leaves the path as it was. A symbolic link is followed to the file it names,
// which is written the same way. A device, a FIFO, a socket or "-" (standard output) is
// written straight to and is never removed or replaced. See README.md for the rules.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace frostwick_output {

// Whether two paths name the same file (the same device and inode, links followed). False
// when either cannot be looked at, which includes a path that does not exist yet.
bool same_file(const std::filesystem::path& first, const std::filesystem::path& second);

// The file a path finally names, links followed one hop at a time, so that a link to a file
// that does not exist yet still gives where it would be. Empty, with `error` set, on a loop
// of links or an unreadable link.
std::filesystem::path follow_links(std::filesystem::path path, int& error);

class OutputFile;

// Where an output is to be written, found before the work: standard output ("-"), or a name in
// a folder, links followed and the folder opened now, so that an output opened at this place
// later (a screenshot at its moment) lands in that folder wherever it has moved meanwhile.
class OutputPlace {
  public:
    // Whether a link at the name is followed to the file it names, or kept as the name.
    enum class Links : uint8_t { followed, kept };

    OutputPlace() = default;
    ~OutputPlace();
    OutputPlace(const OutputPlace&) = delete;
    OutputPlace& operator=(const OutputPlace&) = delete;
    OutputPlace(OutputPlace&& other) noexcept;
    OutputPlace& operator=(OutputPlace&& other) noexcept;

    // Finds the place of `path`; the failure in a few words, as open() says it.
    std::optional<std::string> find(const std::filesystem::path& path,
                                    Links links = Links::followed);
    bool found() const { return standard_output_ || folder_ >= 0; }

  private:
    friend class OutputFile;
    bool standard_output_ = false;
    int folder_ = -1;
    std::string leaf_;
    std::filesystem::path target_;
};

class OutputFile {
  public:
    enum class Kind : uint8_t {
        replaced,  // a temporary renamed over the final name at commit
        direct,    // a device, FIFO, socket or standard output, written in place
    };

    // What open() and commit() do about a file that is already at the name.
    enum class Existing : uint8_t {
        replace,  // the rule above: a file is replaced, a device written in place
        keep,     // nothing at the name is touched (a numbered screenshot): see NAME_TAKEN
    };
    // The failure of open() and commit() under Existing::keep when something has the name:
    // open() looks first, and commit() moves the file under the name only if it is still free.
    static constexpr const char* NAME_TAKEN = "already exists";

    OutputFile() = default;
    ~OutputFile();  // abandons what was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;

    // Opens `path` for writing ("-" is standard output). On failure, returns what is wrong in
    // a few words ("is a folder", "its folder does not exist", the system's reason) and leaves
    // nothing behind. Writing past a file-size limit becomes an error here, not a signal.
    std::optional<std::string> open(const std::filesystem::path& path,
                                    Existing existing = Existing::replace);
    // The same at a place found before (under Existing::keep, found with its links kept).
    std::optional<std::string> open(const OutputPlace& place,
                                    Existing existing = Existing::replace);

    // A write that a signal interrupts is tried again, unless `*flag` has been set (by the
    // program's signal handler): then it fails, so a stuck pipe or device cannot hold a
    // program that was told to stop.
    void stop_on(const volatile std::sig_atomic_t* flag) { stop_flag_ = flag; }

    // Writes all of `count` bytes, or records the first failure; later writes then do nothing.
    bool write(const void* bytes, std::size_t count);
    // Whether the bytes already written can be rewritten in place (a regular file, or a
    // seekable device or standard output not opened for appending).
    bool seekable() const { return seekable_; }
    // Rewrites bytes at `offset` from the start of this output's data; only when seekable().
    bool write_at(uint64_t offset, const void* bytes, std::size_t count);

    // Finishes the file: flushed to the disk and renamed into place, or for a direct output
    // closed (standard output is left open). Returns the failure, if any; a failed commit
    // leaves nothing under the final name that was not there before.
    std::optional<std::string> commit();
    // Gives up: the temporary is removed; a direct output is closed as it stands.
    void abandon();

    Kind kind() const { return kind_; }
    bool is_open() const { return fd_ >= 0; }
    bool failed() const { return error_ != 0; }
    // The first write failure in words, or empty.
    std::string error() const;
    // The file the bytes end up in (the followed target for a link); "-" for standard output.
    const std::filesystem::path& target() const { return target_; }
    uint64_t bytes_written() const { return written_; }
    // The hidden temporary of a replaced file while it is open (empty otherwise), by the path
    // its folder had at the open, and the open descriptor, for a child process that writes the
    // bytes itself. A process ending at once removes the temporaries left (temporaries.hpp).
    const std::filesystem::path& temporary() const { return temporary_; }
    int descriptor() const { return fd_; }

  private:
    void reset();
    std::optional<std::string> move_into_free_name();
    // Writes all of `count` bytes at `position` on, or at the file's own position.
    bool write_fully(const char* at, std::size_t count, std::optional<off_t> position);

    int fd_ = -1;
    Kind kind_ = Kind::replaced;
    bool standard_output_ = false;
    bool seekable_ = false;
    off_t base_ = 0;  // where this output's data starts in the open file
    int error_ = 0;   // errno of the first failed write
    uint64_t written_ = 0;
    bool replaces_ = false;       // the temporary will replace a file that exists
    bool keeps_ = false;          // Existing::keep: the temporary never replaces anything
    int folder_ = -1;             // the target's folder, as it was opened
    int slot_ = -1;               // where the temporary is remembered for a process ending at once
    std::string leaf_;            // the target's name in its folder
    std::string temporary_leaf_;  // the temporary's name in that folder
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    const volatile std::sig_atomic_t* stop_flag_ = nullptr;
};

}  // namespace frostwick_output
