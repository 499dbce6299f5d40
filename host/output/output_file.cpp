#include "host/output/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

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

// Creates the hidden temporary beside `target`, with the permissions the final file should
// have: those of the file it replaces, or what a new file would get under the umask.
int make_temporary(const std::filesystem::path& target, const struct stat* replaced,
                   std::filesystem::path& temporary) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string hidden = ".";
    hidden.append(target.filename().string()).append(".XXXXXX");
    std::string name = (folder / hidden).string();
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    temporary = name;
    mode_t mode = 0;
    if (replaced != nullptr) {
        mode = replaced->st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    return fd;
}

}  // namespace

std::filesystem::path follow_links(std::filesystem::path path, int& error) {
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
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
        path = next.is_absolute() ? next : path.parent_path() / next;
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
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        stop_flag_ = other.stop_flag_;
        other.reset();
    }
    return *this;
}

void OutputFile::reset() {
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

std::optional<std::string> OutputFile::open(const std::filesystem::path& path, Existing existing) {
    abandon();
    // A write past RLIMIT_FSIZE would otherwise end the process with SIGXFSZ before it could
    // remove its temporary; ignored, the write fails with EFBIG and is reported.
    std::signal(SIGXFSZ, SIG_IGN);
    if (path.empty()) return "no file name";

    if (existing == Existing::keep) {
        // Anything at all under the name, a link that leads nowhere included, is kept.
        struct stat status {};
        if (lstat(path.c_str(), &status) == 0) return NAME_TAKEN;
        if (errno != ENOENT) return creation_reason(errno);
        target_ = path;
        fd_ = make_temporary(path, nullptr, temporary_);
        if (fd_ < 0) {
            const int failure = errno;
            reset();
            return creation_reason(failure);
        }
        keeps_ = true;
    } else if (path == "-") {
        fd_ = STDOUT_FILENO;
        kind_ = Kind::direct;
        standard_output_ = true;
        target_ = "-";
    } else {
        int error = 0;
        const std::filesystem::path target = follow_links(path, error);
        if (target.empty()) return reason(error);
        struct stat status {};
        const bool exists = stat(target.c_str(), &status) == 0;
        if (!exists && errno != ENOENT) return creation_reason(errno);
        if (exists && S_ISDIR(status.st_mode)) return "is a folder";
        target_ = target;
        if (exists && !S_ISREG(status.st_mode)) {
            // A device, FIFO or socket: written in place, never truncated or replaced.
            kind_ = Kind::direct;
            fd_ = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0) {
                const int failure = errno;
                reset();
                return reason(failure);
            }
        } else {
            kind_ = Kind::replaced;
            fd_ = make_temporary(target, exists ? &status : nullptr, temporary_);
            replaces_ = exists;
            if (fd_ < 0) {
                const int failure = errno;
                reset();
                return creation_reason(failure);
            }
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
    if (error_ == 0 && rename(temporary_.c_str(), target_.c_str()) != 0) error_ = errno;
    if (error_ != 0) {
        const std::string failure = error();
        unlink(temporary_.c_str());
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
        renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
#else
    // A C library without the call (the browser build's): the link below does the same.
    errno = ENOSYS;
    const int renamed = -1;
#endif
    if (renamed != 0) {
        failure = errno;
        if (failure == EINVAL || failure == ENOSYS) {
            failure = link(temporary_.c_str(), target_.c_str()) == 0 ? 0 : errno;
        }
        unlink(temporary_.c_str());
    }
    reset();
    if (failure == EEXIST) return NAME_TAKEN;
    if (failure != 0) return reason(failure);
    return std::nullopt;
}

void OutputFile::abandon() {
    if (fd_ >= 0 && !standard_output_) close(fd_);
    if (kind_ == Kind::replaced && !temporary_.empty()) unlink(temporary_.c_str());
    reset();
}

}  // namespace frostwick_output
