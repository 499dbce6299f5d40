// How every program starts the encoder an output goes through (ffmpeg): one set of rules for
// what the child gets of ours.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace frostwick_output {

// The descriptors the encoder gets: `input` as its standard input, `output` as its standard
// output (nowhere when it is -1), `report` as its standard error, and `extra` as descriptor 3
// when it is not -1. Nothing else of ours reaches it.
struct EncoderDescriptors {
    int input = -1;
    int output = -1;
    int report = -1;
    int extra = -1;
};

// Starts `program` with `arguments`: its signals unmasked and at their defaults (a broken pipe
// ends it, whatever we ignore), in a process group of its own, so that Ctrl+C at the terminal
// is ours, and we end the encoder ourselves. Returns 0 with the child in `child`, or the
// reason it could not start (an errno value).
int spawn_encoder(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const EncoderDescriptors& descriptors, pid_t& child);

}  // namespace frostwick_output
