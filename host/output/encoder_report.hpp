// What an encoder said on its standard error, kept in a file of its own and read back when it
// failed: the one line a message needs.
#pragma once

#include <string>

namespace frostwick_output {

// The first line of the report open at `report` (read from its start) that says something,
// without the tag that names the part of the encoder that spoke ("[mp4 @ 0x55d0c1a2b3c0] ")
// and without trailing spaces; empty when it said nothing.
std::string first_reported_line(int report);

}  // namespace frostwick_output
