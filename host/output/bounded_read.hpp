// An input read whole, to a stated bound: a score, a key file. A file that never ends (a
// character device, a FIFO whose writer keeps writing) is read only to one byte past the bound
// and refused, so no input can grow a program's memory without end. The shared rules of
// reading live here beside the writer's, so every program reads its inputs the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace frostwick_output {

struct BoundedRead {
    enum class Outcome : uint8_t {
        read,      // `bytes` holds the whole input
        failed,    // `error` says why in a few words ("is a folder", the system's reason)
        too_long,  // more than the bound: nothing is kept
        stopped,   // the program was told to stop (a signal) while waiting or reading
    };
    Outcome outcome = Outcome::failed;
    std::string bytes;
    std::string error;
};

// Reads all of `path`, at most `limit_bytes` of it. A read or an open that a signal interrupts
// is tried again unless `stopped` (when given) then answers true, so a FIFO with no writer or a
// device that never answers cannot hold a program that was told to stop.
BoundedRead read_bounded(const std::filesystem::path& path, std::size_t limit_bytes,
                         bool (*stopped)() = nullptr);

// "1 MiB", "16 MiB", "512 bytes": a bound as a message names it.
std::string bound_in_words(std::size_t limit_bytes);

}  // namespace frostwick_output
