#include "host/output/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "host/output/temporaries.hpp"

namespace frostwick_output {
namespace {

constexpr int MAX_LINK_HOPS = 40;  // as the kernel's own bound on a chain of links

std::string reason(int error) {
    return std::strerror(error);
}

// Why a path could not be opened for a new file: its folder named as the user would see it.
std::string creation_reason(int error) {
    if (error == ENOENT) return "its folder does not exist";
    if (error == ENOTDIR) return "its folder is not a folder";
    return reason(error);
}

// The characters of a temporary's made-up part.
constexpr char NAME_CHARACTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Six characters nobody chooses: a new draw for each try, from the process, a count and the
// clock, so two programs writing beside one file never pick the same.
std::string made_up_part() {
    static uint64_t count = 0;
    uint64_t mix = (static_cast<uint64_t>(getpid()) << 32) ^ (++count * 0x9E3779B97F4A7C15ull);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    mix ^= static_cast<uint64_t>(now.tv_nsec) * 0xBF58476D1CE4E5B9ull;
    std::string part;
    for (int i = 0; i < 6; ++i) {
        part += NAME_CHARACTERS[mix % (sizeof NAME_CHARACTERS - 1)];
        mix = mix / (sizeof NAME_CHARACTERS - 1) ^ (mix << 41);
    }
    return part;
}

// Creates the hidden temporary ".NAME.XXXXXX" in `folder`, with the permissions the final
// file should have: those of the file it replaces, or what a new file would get under the
// umask. Its name goes into `temporary`.
int make_temporary(int folder, const std::string& leaf, const struct stat* replaced,
                   std::string& temporary) {
    // A long name is shortened, so that the temporary's still fits in the folder.
    constexpr std::size_t KEPT = 240;
    std::string stem(1, '.');
    stem.append(leaf, 0, KEPT).push_back('.');
    mode_t mode = 0;
    if (replaced != nullptr) {
        mode = replaced->st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        name.append(made_up_part());
        const int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        fchmod(fd, mode);
        temporary = std::move(name);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// The folder a file is in, opened for the names made and moved in it: a folder renamed during
// the run still gets the file, complete, wherever it went.
int open_folder(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
#ifdef O_PATH
    constexpr int HOW = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int HOW = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    return ::open(folder.c_str(), HOW);
}

}  // namespace

std::filesystem::path follow_links(std::filesystem::path path, int& error) {
    for (int hops = 0; hops < MAX_LINK_HOPS; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::vector<char> text(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) +
                               1);
        const ssize_t length = readlink(path.c_str(), text.data(), text.size());
        if (length < 0) {
            error = errno;
            return {};
        }
        const std::filesystem::path next(
            std::string(text.data(), static_cast<std::size_t>(length)));
        const std::filesystem::path hop = next.is_absolute() ? next : path.parent_path() / next;
        // The kernel's own links to what has no name ("/dev/stdout" to a pipe: "pipe:[81]")
        // lead somewhere only when opened as they are.
        struct stat where {};
        if (lstat(hop.c_str(), &where) != 0 && stat(path.c_str(), &where) == 0 &&
            !S_ISREG(where.st_mode) && !S_ISDIR(where.st_mode)) {
            return path;
        }
        path = hop;
    }
    error = ELOOP;
    return {};
}

bool same_file(const std::filesystem::path& first, const std::filesystem::path& second) {
    struct stat a {};
    struct stat b {};
    if (stat(first.c_str(), &a) != 0 || stat(second.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

OutputFile::~OutputFile() {
    abandon();
}

OutputFile::OutputFile(OutputFile&& other) noexcept {
    *this = std::move(other);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        abandon();
        fd_ = other.fd_;
        kind_ = other.kind_;
        standard_output_ = other.standard_output_;
        seekable_ = other.seekable_;
        base_ = other.base_;
        error_ = other.error_;
        written_ = other.written_;
        replaces_ = other.replaces_;
        keeps_ = other.keeps_;
        folder_ = other.folder_;
        slot_ = other.slot_;
        leaf_ = std::move(other.leaf_);
        temporary_leaf_ = std::move(other.temporary_leaf_);
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        stop_flag_ = other.stop_flag_;
        other.folder_ = -1;
        other.slot_ = -1;
        other.reset();
    }
    return *this;
}

void OutputFile::reset() {
    forget_temporary(slot_);
    slot_ = -1;
    if (folder_ >= 0) close(folder_);
    folder_ = -1;
    leaf_.clear();
    temporary_leaf_.clear();
    fd_ = -1;
    kind_ = Kind::replaced;
    standard_output_ = false;
    seekable_ = false;
    base_ = 0;
    error_ = 0;
    written_ = 0;
    replaces_ = false;
    keeps_ = false;
    target_.clear();
    temporary_.clear();
}

OutputPlace::~OutputPlace() {
    if (folder_ >= 0) close(folder_);
}

OutputPlace::OutputPlace(OutputPlace&& other) noexcept {
    *this = std::move(other);
}

OutputPlace& OutputPlace::operator=(OutputPlace&& other) noexcept {
    if (this != &other) {
        if (folder_ >= 0) close(folder_);
        standard_output_ = other.standard_output_;
        folder_ = std::exchange(other.folder_, -1);
        leaf_ = std::move(other.leaf_);
        target_ = std::move(other.target_);
        other.standard_output_ = false;
    }
    return *this;
}

std::optional<std::string> OutputPlace::find(const std::filesystem::path& path, Links links) {
    *this = OutputPlace();
    if (path.empty()) return "no file name";
    if (path == "-" && links == Links::followed) {
        standard_output_ = true;
        target_ = "-";
        return std::nullopt;
    }
    int error = 0;
    const std::filesystem::path target =
        links == Links::followed ? follow_links(path, error) : path;
    if (target.empty()) return reason(error);
    const std::string leaf = target.filename().string();
    if (leaf.empty() || leaf == "." || leaf == "..") return "is a folder";
    folder_ = open_folder(target);
    if (folder_ < 0) return creation_reason(errno);
    leaf_ = leaf;
    target_ = target;
    return std::nullopt;
}

std::optional<std::string> OutputFile::open(const std::filesystem::path& path, Existing existing) {
    OutputPlace place;
    const auto links =
        existing == Existing::keep ? OutputPlace::Links::kept : OutputPlace::Links::followed;
    if (auto failure = place.find(path, links)) {
        abandon();
        return failure;
    }
    return open(place, existing);
}

std::optional<std::string> OutputFile::open(const OutputPlace& place, Existing existing) {
    abandon();
    // A write past RLIMIT_FSIZE would otherwise end the process with SIGXFSZ before it could
    // remove its temporary, and a write to a pipe whose reader has gone with SIGPIPE; ignored,
    // the write fails with EFBIG or EPIPE and the output is failed like any other.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    if (!place.found()) return "no file name";

    if (place.standard_output_) {
        fd_ = STDOUT_FILENO;
        kind_ = Kind::direct;
        standard_output_ = true;
        target_ = "-";
    } else {
        target_ = place.target_;
        leaf_ = place.leaf_;
        folder_ = fcntl(place.folder_, F_DUPFD_CLOEXEC, 0);
        if (folder_ < 0) {
            const int failure = errno;
            reset();
            return reason(failure);
        }
        const std::filesystem::path& target = target_;
        struct stat status {};
        const int flags = existing == Existing::keep ? AT_SYMLINK_NOFOLLOW : 0;
        const bool exists = fstatat(folder_, leaf_.c_str(), &status, flags) == 0;
        if (!exists && errno != ENOENT) {
            const int failure = errno;
            reset();
            return creation_reason(failure);
        }
        if (existing == Existing::keep) {
            // Anything at all under the name, a link that leads nowhere included, is kept.
            if (exists) {
                reset();
                return NAME_TAKEN;
            }
            keeps_ = true;
        } else if (exists && S_ISDIR(status.st_mode)) {
            reset();
            return "is a folder";
        } else if (exists && faccessat(folder_, leaf_.c_str(), W_OK, AT_EACCESS) != 0) {
            // As the shell's ">" would: a file the user may not write is not replaced either.
            const int failure = errno;
            reset();
            return reason(failure);
        }
        if (exists && !S_ISREG(status.st_mode) && existing == Existing::replace) {
            // A device, FIFO or socket: written in place, never truncated or replaced.
            kind_ = Kind::direct;
            fd_ = openat(folder_, leaf_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0) {
                const int failure = errno;
                reset();
                return reason(failure);
            }
        } else {
            kind_ = Kind::replaced;
            std::string temporary;
            fd_ = make_temporary(folder_, leaf_, exists ? &status : nullptr, temporary);
            if (fd_ < 0) {
                const int failure = errno;
                reset();
                return creation_reason(failure);
            }
            replaces_ = exists;
            temporary_leaf_ = std::move(temporary);
            temporary_ = target.parent_path() / temporary_leaf_;
            slot_ = remember_temporary(folder_, temporary_leaf_.c_str());
        }
    }

    const int flags = fcntl(fd_, F_GETFL);
    base_ = lseek(fd_, 0, SEEK_CUR);
    // Rewriting in place needs a file position of our own: an appending stream rewrites
    // nothing, it only adds.
    seekable_ = base_ >= 0 && flags >= 0 && (flags & O_APPEND) == 0;
    if (base_ < 0) base_ = 0;
    return std::nullopt;
}

bool OutputFile::write(const void* bytes, std::size_t count) {
    if (fd_ < 0 || error_ != 0) return false;
    return write_fully(static_cast<const char*>(bytes), count, std::nullopt);
}

bool OutputFile::write_at(uint64_t offset, const void* bytes, std::size_t count) {
    if (fd_ < 0 || error_ != 0 || !seekable_) return false;
    return write_fully(static_cast<const char*>(bytes), count,
                       static_cast<off_t>(base_ + static_cast<off_t>(offset)));
}

bool OutputFile::write_fully(const char* at, std::size_t count, std::optional<off_t> position) {
    const auto stopped = [this] { return stop_flag_ != nullptr && *stop_flag_ != 0; };
    while (count > 0) {
        // An interrupted write may return what it managed: the flag is looked at each round.
        // A rewrite in place (a header's sizes) is small and is let finish.
        if (!position && stopped()) {
            error_ = EINTR;
            return false;
        }
        const ssize_t done = position ? pwrite(fd_, at, count, *position) : ::write(fd_, at, count);
        if (done < 0) {
            if (errno == EINTR && !stopped()) continue;
            error_ = errno;
            return false;
        }
        if (done == 0) {
            error_ = EIO;
            return false;
        }
        at += done;
        count -= static_cast<std::size_t>(done);
        if (position) {
            *position += done;
        } else {
            written_ += static_cast<uint64_t>(done);
        }
    }
    return true;
}

std::string OutputFile::error() const {
    return error_ == 0 ? std::string() : reason(error_);
}

std::optional<std::string> OutputFile::commit() {
    if (fd_ < 0) return "not open";
    if (error_ != 0) {
        const std::string failure = error();
        abandon();
        return failure;
    }
    if (kind_ == Kind::direct) {
        int failure = 0;
        if (standard_output_) {
            // Left open for the process; what the kernel refuses still shows in a sync of a
            // file, and a pipe or terminal has no later failure to find.
            if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
                failure = errno;
            }
        } else if (close(fd_) != 0 && errno != EINTR) {
            failure = errno;
        }
        reset();
        if (failure != 0) return reason(failure);
        return std::nullopt;
    }
    // Over an existing file, the bytes reach the disk before the name moves, so a crash can
    // never leave the old file gone and the new one not yet written. A new name has nothing
    // to lose, and is written as any other file is.
    if (replaces_ && fsync(fd_) != 0) error_ = errno;
    if (close(fd_) != 0 && error_ == 0 && errno != EINTR) error_ = errno;
    fd_ = -1;
    if (error_ == 0 && keeps_) return move_into_free_name();
    if (error_ == 0 && renameat(folder_, temporary_leaf_.c_str(), folder_, leaf_.c_str()) != 0) {
        error_ = errno;
    }
    if (error_ != 0) {
        const std::string failure = error();
        unlinkat(folder_, temporary_leaf_.c_str(), 0);
        reset();
        return failure;
    }
    reset();
    return std::nullopt;
}

std::optional<std::string> OutputFile::move_into_free_name() {
    // A rename that refuses to replace; where the file system cannot do that, a second link,
    // which cannot replace either, and the temporary's name removed.
    int failure = 0;
#ifdef RENAME_NOREPLACE
    const int renamed =
        renameat2(folder_, temporary_leaf_.c_str(), folder_, leaf_.c_str(), RENAME_NOREPLACE);
#else
    // A C library without the call (the browser build's): the link below does the same.
    errno = ENOSYS;
    const int renamed = -1;
#endif
    if (renamed != 0) {
        failure = errno;
        if (failure == EINVAL || failure == ENOSYS) {
            failure = linkat(folder_, temporary_leaf_.c_str(), folder_, leaf_.c_str(), 0) == 0
                          ? 0
                          : errno;
        }
        unlinkat(folder_, temporary_leaf_.c_str(), 0);
    }
    reset();
    if (failure == EEXIST) return NAME_TAKEN;
    if (failure != 0) return reason(failure);
    return std::nullopt;
}

void OutputFile::abandon() {
    if (fd_ >= 0 && !standard_output_) close(fd_);
    if (kind_ == Kind::replaced && !temporary_leaf_.empty()) {
        unlinkat(folder_, temporary_leaf_.c_str(), 0);
    }
    reset();
}

}  // namespace frostwick_output
