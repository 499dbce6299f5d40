/*
 * Expresses the VGA's retrace timing in dots for hosts.
 */
#include "machine/host_sink.hpp"

#include "machine/vga.hpp"

namespace machine {

FrameTiming frame_timing() {
    // Breaks the build if the VGA's period in ticks stops matching the dot figures returned below.
    static_assert(Vga::FRAME_PERIOD.numerator == uint64_t{TICKS_PER_SECOND} * Vga::DOTS_PER_FRAME &&
                  Vga::FRAME_PERIOD.denominator == Vga::DOT_CLOCK_HZ);
    return {Vga::DOT_CLOCK_HZ, Vga::DOTS_PER_FRAME, Vga::RETRACE_FIRST_LINE * Vga::DOTS_PER_LINE};
}

}  // namespace machine
