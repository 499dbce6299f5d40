// One module on a fresh virtual PC: the program loaded, the module's folder as the DOS current
// directory, the file loaded by the system's own player by its name, and the player ticked the
// way timer output ticks it, one output half at a time, with no interrupts needed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "machine/machine.hpp"

namespace frostwick_mod {

// What a played row left in the four channels.
struct TracedRow {
    uint32_t tick = 0;  // counted from 0 at the first tick after song_init
    uint8_t order = 0;
    uint8_t pattern = 0;
    uint8_t row = 0;
    uint8_t speed = 0;
    uint16_t sample[4] = {};
    uint8_t volume[4] = {};
};

struct RenderLimits {
    uint32_t song_ends = 1;   // stop when the song has ended this often
    uint64_t max_frames = 0;  // and after the tick that reaches this many frames
};

struct RenderProgress {
    uint64_t frames = 0;
    uint64_t max_frames = 0;
    uint32_t song_ends = 0;
    uint8_t song_position = 0;
    uint8_t song_length = 0;
};

class ModuleSession {
  public:
    explicit ModuleSession(const std::filesystem::path& file);
    ~ModuleSession();
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    // Loads the file through mod_load. An empty result on success, otherwise what is wrong,
    // in a few words for a one-line message.
    std::optional<std::string> load();
    // Samples the file's headers ask for that got no room in DOS memory and stay silent.
    std::vector<int> samples_left_out() const;

    // The tables and first half of player_start, the loop flag on, then song_init.
    void start_song();
    uint16_t mix_rate() const;

    // Plays until a limit is reached, handing each output half (880 bytes: 440 frames of first
    // and second side) to `half` in the order they would be played, from the half player_start
    // mixed on. Returns whether the song ended as often as asked.
    bool render(const RenderLimits& limits,
                const std::function<void(const uint8_t*, std::size_t)>& half,
                const std::function<void(const RenderProgress&)>& progress = {});
    // Plays up to `max_ticks` ticks or to the first song end, reporting every played row.
    // Returns whether the song ended.
    bool trace(uint32_t max_ticks, const std::function<void(const TracedRow&)>& row);
    // The loaded module as the player holds it.
    void describe(std::ostream& out) const;

  private:
    std::filesystem::path file_;
    std::unique_ptr<machine::Machine> machine_;
};

}  // namespace frostwick_mod
