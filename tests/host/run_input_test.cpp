// The run's one input: scripted keys reach the PC by the same road as typed ones, each at its
// own tick, in the script's order at one moment; every key handed over is recorded; a signal's
// request to end rides along.
#include "host/run/run_input.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "machine/machine.hpp"

namespace host_test {
namespace {

using machine::Tick;
using machine::TICKS_PER_SECOND;

constexpr Tick SECOND = TICKS_PER_SECOND;

// Stands for the window: the keys "typed" before each poll at a tick.
class TypedKeys final : public machine::HostInput {
  public:
    explicit TypedKeys(std::vector<std::pair<Tick, uint16_t>> keys) : keys_(std::move(keys)) {}
    void poll(Tick tick, machine::InputReport& report) override {
        for (const auto& [when, code] : keys_) {
            if (when == tick) report.keys.push_back(code);
        }
    }

  private:
    std::vector<std::pair<Tick, uint16_t>> keys_;
};

TEST(RunInput, HandsOverTypedThenScriptedKeysAsEachFallsDue) {
    const struct {
        const char* what;
        std::vector<host::ScriptedKey> script;
        std::vector<std::pair<Tick, uint16_t>> typed;
        std::vector<Tick> polls;
        std::vector<std::vector<uint16_t>> reports;
    } cases[] = {
        {"in order of their moments, a moment's keys in script order",
         {{2 * SECOND, 0xB}, {SECOND, 0xA}, {SECOND, 0xC}},
         {},
         {SECOND / 2, SECOND, 3 * SECOND / 2, 2 * SECOND, 3 * SECOND},
         {{}, {0xA, 0xC}, {}, {0xB}, {}}},
        {"a poll late for a key still hands it over, once",
         {{SECOND, 0xA}},
         {},
         {2 * SECOND, 3 * SECOND},
         {{0xA}, {}}},
        {"typed keys before the script's at one poll",
         {{SECOND, 0xA}},
         {{SECOND, 0x1}, {2 * SECOND, 0x2}},
         {SECOND, 2 * SECOND},
         {{0x1, 0xA}, {0x2}}},
        {"no script, no window: nothing", {}, {}, {SECOND}, {{}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TypedKeys window(c.typed);
        host::RunInput input(c.typed.empty() ? nullptr : &window, c.script);
        std::vector<std::pair<Tick, uint16_t>> recorded;
        input.record_keys([&](Tick when, uint16_t code) { recorded.emplace_back(when, code); });
        std::vector<std::pair<Tick, uint16_t>> handed;
        for (size_t i = 0; i < c.polls.size(); ++i) {
            machine::InputReport report;
            input.poll(c.polls[i], report);
            EXPECT_EQ(report.keys, c.reports[i]) << "poll " << i;
            EXPECT_FALSE(report.quit);
            for (const uint16_t code : report.keys) handed.emplace_back(c.polls[i], code);
        }
        EXPECT_EQ(recorded, handed) << "every key handed over is recorded at its moment";
    }
}

// Armed on the machine, each scripted key reaches the keyboard at its very tick, between
// retraces, as a key pushed from a timer of its own did.
TEST(RunInput, ArmedKeysReachTheKeyboardAtTheirOwnTicks) {
    const std::vector<host::ScriptedKey> script = {
        {SECOND + 7, 0x1C0D}, {SECOND / 3, 0x3920}, {SECOND + 7, 0x011B}};
    host::RunInput input(nullptr, script);
    std::vector<std::pair<Tick, uint16_t>> recorded;
    input.record_keys([&](Tick when, uint16_t code) { recorded.emplace_back(when, code); });
    machine::Machine pc({}, nullptr, &input);
    input.arm(pc);
    pc.run_for(2 * SECOND);
    EXPECT_EQ(recorded, (std::vector<std::pair<Tick, uint16_t>>{
                            {SECOND / 3, 0x3920}, {SECOND + 7, 0x1C0D}, {SECOND + 7, 0x011B}}));
    std::vector<uint16_t> buffered;
    while (const auto code = pc.keyboard().pop()) buffered.push_back(*code);
    EXPECT_EQ(buffered, (std::vector<uint16_t>{0x3920, 0x1C0D, 0x011B}));
}

}  // namespace
}  // namespace host_test
