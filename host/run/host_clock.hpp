// The host's own time of day, which the window's PC starts at unless told otherwise.
#pragma once

#include "host/run/options.hpp"

namespace host {

// The local time now, to the hundredth of a second.
TimeOfDay local_time_of_day();

}  // namespace host
