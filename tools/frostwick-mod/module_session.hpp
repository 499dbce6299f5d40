// One module on a fresh virtual PC: the program loaded, the file shown to DOS under a fixed
// 8.3 name in a private folder of its own (so whatever the host name, DOS opens exactly that
// file and never a sibling), loaded by the system's own player, and the player ticked the way
// timer output ticks it, one output half at a time, with no interrupts needed.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "machine/host_sink.hpp"
#include "machine/machine.hpp"
#include "tools/frostwick-mod/options.hpp"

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
    uint32_t passes = 1;      // stop when the song has ended this often (see render)
    uint64_t max_frames = 0;  // and after the tick that reaches this many frames
};

struct RenderProgress {
    uint64_t frames = 0;
    uint64_t max_frames = 0;
    uint32_t passes = 0;  // passes finished
    uint8_t song_position = 0;
    uint8_t song_length = 0;
    uint8_t pattern = 0;
    uint8_t row = 0;
};

// An effect this player passes over, and how many rows of one pass use it.
struct SkippedEffect {
    std::string name;        // "4xy vibrato"
    std::string short_name;  // "vibrato"
    uint32_t rows = 0;
};

// Why a render stopped.
enum class RenderEnd : uint8_t { passes, bound, stopped };

// What one pass plays: its rows and frames, and the effects it uses that this player does not
// perform, most rows first.
struct PassSurvey {
    uint32_t rows = 0;
    uint64_t frames = 0;
    // The frame at which the pass first reached each order position (UINT64_MAX: never).
    std::array<uint64_t, 128> order_frames;
    RenderEnd end = RenderEnd::passes;
    std::vector<SkippedEffect> skipped;
};

// The frames of at most `seconds` at `rate`, to the frame (a decimal's last digit of binary
// error is not a frame).
uint64_t frames_for_seconds(double seconds, uint32_t rate);

// A module file's format as its tags and headers tell it, before it goes near the player:
// nothing when the player can play it, otherwise why not, in a few words.
std::optional<std::string> format_refusal(const std::filesystem::path& file);

class ModuleSession {
  public:
    // A virtual PC with no sound card, whose player is ticked by hand (render, trace, info);
    // or, through a device, one with the PC speaker alone or a Sound Blaster Pro, whose sound
    // the machine resamples to 48000 Hz for `sink` (play_through).
    explicit ModuleSession(const std::filesystem::path& file, Through through = Through::mixer,
                           machine::HostSink* sink = nullptr);
    ~ModuleSession();
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    // Checks the file and loads it through mod_load. An empty result on success, otherwise
    // what is wrong, in a few words for a one-line message.
    std::optional<std::string> load();
    // Samples the file's headers ask for that got no room in DOS memory and stay silent.
    std::vector<int> samples_left_out() const;

    // The tables and first half of player_start, the loop flag on, then song_init; from
    // `order` on when it is a position of the song.
    void start_song(uint32_t order = 0);
    // Sends the song to an order position (relative: -1 one back, -2 one on), from its first
    // row, at the next row; the pass being rendered starts again there.
    void seek(int16_t position);
    uint16_t mix_rate() const;
    // The mix's frames a second of virtual time plays: the mix rate for render; through a
    // device, once play_through has started it, the rate its clock gives. The card's time
    // constant and the timer's divisor are whole numbers, so that rate is near the mix rate,
    // not at it (22,727 Hz on the card, 22,096 Hz on the speaker for a 22,000 Hz mix), and a
    // song through a device is shorter than the mix's own count of frames says.
    double played_frames_per_second() const;
    // The module's title as it can be shown (printable ASCII), and where the song is.
    std::string title() const;
    uint8_t position() const;
    uint8_t song_length() const;

    // Plays until a limit is reached, handing each output half (880 bytes: 440 frames of first
    // and second side) to `half` in the order they would be played, from the half player_start
    // mixed on. A pass ends at the player's own song end or where the sequence comes back to
    // a row this pass has played, whichever is first; the row that ends it is played out.
    // `half` returns false to stop. The limits are read at every tick, so `half` may change
    // them (a player's loop key).
    RenderEnd render(const RenderLimits& limits,
                     const std::function<bool(const uint8_t*, std::size_t)>& half,
                     const std::function<void(const RenderProgress&)>& progress = {});
    // The song as the demo plays it: player_start and song_init, virtual time let pass in
    // steps of a millisecond, with the player's own output engine driving the device from its
    // interrupts, then song_stop and player_stop. The passes end as render's do, after the
    // tick that mixed the last of the song, once the device has played the two halves it
    // holds, and the machine's sound is finished there; at the bound (virtual time since the
    // start) or a stop it is finished where the player is stopped. `step` runs after each
    // millisecond and returns false to stop. The tick player_start was called at, for the
    // sound before it to be left out, is `started_at`.
    RenderEnd play_through(const RenderLimits& limits, uint32_t start_order,
                           const std::function<bool()>& step,
                           const std::function<void(const RenderProgress&)>& progress,
                           machine::Tick& started_at);

    // Plays up to `max_ticks` ticks or to the first song end, reporting every played row.
    // Returns whether the song ended.
    bool trace(uint32_t max_ticks, const std::function<void(const TracedRow&)>& row);
    // The loaded module as the player holds it, with the length of one pass (of a fresh
    // start: call it before start_song) and the effects this player does not perform.
    void describe(std::ostream& out, double max_seconds);
    // One pass of a fresh start, as render plays it (call it before start_song).
    PassSurvey survey(double max_seconds);

  private:
    // The bytes the card has played since the player started it, and the first one's moment.
    struct CardBytes {
        uint64_t count = 0;
        machine::Tick first_at = 0;
    };
    // Through a device, right after the tick that ends the last pass: the moment the device
    // has played what it holds of the song.
    machine::Tick held_sound_end(const CardBytes& bytes) const;

    std::filesystem::path file_;
    Through through_;
    std::filesystem::path folder_;  // the private folder DOS sees, or empty
    std::string folder_problem_;
    std::unique_ptr<machine::Machine> machine_;
    bool pass_restarts_ = false;  // a seek since the last tick
    // Called at each row a render starts, with its order position and row.
    std::function<void(uint8_t, uint8_t)> row_started_;
};

}  // namespace frostwick_mod
