/*
 * Reads an input into memory through one descriptor, chunk by chunk, and reports how that ended as
 * an outcome. The loop may take one byte more than the bound, which tells an input of exactly that
 * length from a longer one. The stop callback is asked before each open and each read, and every
 * return after a successful open closes the descriptor first.
 */
#include "host/output/bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace frostwick_output {
namespace {

constexpr std::size_t CHUNK_BYTES = 64 * 1024;

BoundedRead failure(std::string reason) {
    BoundedRead result;
    result.outcome = BoundedRead::Outcome::failed;
    result.error = std::move(reason);
    return result;
}

BoundedRead stop() {
    BoundedRead result;
    result.outcome = BoundedRead::Outcome::stopped;
    return result;
}

}  // namespace

BoundedRead read_bounded(const std::filesystem::path& path, std::size_t limit_bytes,
                         bool (*stopped)()) {
    const auto told_to_stop = [stopped] { return stopped != nullptr && stopped(); };
    if (path.empty()) return failure("no file name");
    int descriptor = -1;
    for (;;) {
        if (told_to_stop()) return stop();
        // Opening a FIFO waits for its writer; a signal wakes the wait.
        descriptor = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (descriptor >= 0 || errno != EINTR) break;
    }
    if (descriptor < 0) {
        if (errno == ENOENT) return failure("does not exist");
        return failure(std::strerror(errno));
    }
    struct stat status {};
    // Opening a folder read-only succeeds, so it has to be caught here. If fstat fails, the zeroed
    // status matches neither type tested, and reading goes on without a reservation.
    if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        return failure("is a folder");
    }

    BoundedRead result;
    // A regular file says its size: one allocation. Anything else grows as it comes.
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        result.bytes.reserve(std::min(static_cast<std::size_t>(status.st_size), limit_bytes) + 1);
    }
    std::size_t got = 0;
    for (;;) {
        if (told_to_stop()) {
            ::close(descriptor);
            return stop();
        }
        // One byte past the bound is enough to know the input is too long.
        const std::size_t room = limit_bytes + 1 - got;
        // With a bound of 100 and 100 bytes held, room is 1, so a read never asks for nothing and
        // a return of 0 means the end of the input.
        const std::size_t want = std::min(room, CHUNK_BYTES);
        if (result.bytes.size() < got + want) result.bytes.resize(got + want);
        const ssize_t bytes = ::read(descriptor, result.bytes.data() + got, want);
        if (bytes < 0 && errno == EINTR) continue;
        if (bytes < 0) {
            // Kept before close, which may overwrite errno.
            const int error = errno;
            ::close(descriptor);
            return failure(error == EISDIR ? "is a folder" : std::strerror(error));
        }
        if (bytes == 0) break;
        got += static_cast<std::size_t>(bytes);
        if (got > limit_bytes) {
            ::close(descriptor);
            BoundedRead too_long;
            too_long.outcome = BoundedRead::Outcome::too_long;
            return too_long;
        }
    }
    ::close(descriptor);
    // The buffer grew by what was asked for, not by what came, so the unused tail is cut off.
    result.bytes.resize(got);
    result.outcome = BoundedRead::Outcome::read;
    return result;
}

std::string bound_in_words(std::size_t limit_bytes) {
    constexpr std::size_t MEBIBYTE = 1024 * 1024;
    constexpr std::size_t KIBIBYTE = 1024;
    // Only an exact multiple gets the larger unit: 1572864 gives "1536 KiB", and 1000 gives "1000
    // bytes".
    if (limit_bytes >= MEBIBYTE && limit_bytes % MEBIBYTE == 0) {
        return std::to_string(limit_bytes / MEBIBYTE) + " MiB";
    }
    if (limit_bytes >= KIBIBYTE && limit_bytes % KIBIBYTE == 0) {
        return std::to_string(limit_bytes / KIBIBYTE) + " KiB";
    }
    return std::to_string(limit_bytes) + (limit_bytes == 1 ? " byte" : " bytes");
}

}  // namespace frostwick_output
