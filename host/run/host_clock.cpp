#include "host/run/host_clock.hpp"

#include <sys/time.h>

#include <ctime>

namespace host {

TimeOfDay local_time_of_day() {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    const time_t seconds = now.tv_sec;
    if (localtime_r(&seconds, &local) == nullptr) return {};
    // A leap second's 60 is shown as 59, the BIOS's clock knows no such second.
    return {static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
            static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
            static_cast<uint8_t>(now.tv_usec / 10000)};
}

}  // namespace host
