// The frame timing the machine offers its hosts is the timing its retraces keep: a host that
// lays frames on its own time line (the video, a screenshot's moment) places each where the
// machine put it, without reading the VGA's constants.
#include <gtest/gtest.h>

#include <vector>

#include "machine/host_sink.hpp"
#include "machine/machine.hpp"

namespace host_test {
namespace {

using machine::Tick;

class RetraceTicks final : public machine::HostSink {
  public:
    void present(machine::FrameOffer& offer) override {
        ticks.push_back(offer.tick());
        numbers.push_back(offer.frame_number());
    }
    std::vector<Tick> ticks;
    std::vector<uint64_t> numbers;
};

TEST(FrameTiming, TheOfferedTimingIsWhereTheRetracesCome) {
    const machine::FrameTiming timing = machine::frame_timing();
    ASSERT_GT(timing.dots_per_second, 0u);
    RetraceTicks sink;
    machine::Machine pc({}, &sink, nullptr);
    pc.run_for(3 * Tick{machine::TICKS_PER_SECOND});
    ASSERT_GT(sink.ticks.size(), 200u);
    for (size_t k = 0; k < sink.ticks.size(); ++k) {
        SCOPED_TRACE(k);
        const unsigned __int128 dots = timing.dots_to_first_retrace +
                                       static_cast<unsigned __int128>(k) * timing.dots_per_frame;
        const auto first_tick_at_or_after =
            static_cast<Tick>((dots * machine::TICKS_PER_SECOND + timing.dots_per_second - 1) /
                              timing.dots_per_second);
        // The retrace is taken at the first tick at or after its moment.
        EXPECT_EQ(sink.ticks[k], first_tick_at_or_after);
        EXPECT_EQ(sink.numbers[k], k + 1);
        if (k > 0) {
            EXPECT_LE(sink.ticks[k] - sink.ticks[k - 1], timing.whole_ticks_per_frame());
        }
    }
}

}  // namespace
}  // namespace host_test
