// What every output of a run may name, checked before the machine starts: a file in a folder
// that exists and can be written, a device or FIFO that can be written, or "-" (standard
// output, for one output at most); never a folder, and never one of the files the demo reads
// from its --dir.
#pragma once

#include <string>

#include "host/run/options.hpp"

namespace host {

// The first output the options name that cannot be written as asked, as a one-line message
// naming its option ("--video: '.' is a folder ..."); empty when all can.
std::string check_output_paths(const HostOptions& options);

}  // namespace host
