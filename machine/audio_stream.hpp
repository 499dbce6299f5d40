// The machine's sound output: every sound device's level over time, mixed and resampled to the
// host's 48000 Hz 16-bit stereo, in step with virtual time.
//
// A device describes its output as a level held up to a tick (a step signal, which is what a
// DAC or a speaker line really produces). The stream integrates all inputs over a fine grid
// of `GRID_TICKS` (an exact box filter, 99,432 Hz): it notes only where a level changes, in
// the bin the change falls in, so a change costs the same however long its level is held,
// and the bins' sums come out of one pass when they are resampled (a sole mono input's windows,
// whose every change is the last its bin gets, go into bins at once). Once every input has
// reported past a stretch of the grid, resamples that stretch (machine/resampler.hpp) and
// hands the frames to the host. Frame n of the output stands for virtual time n / 48000 s exactly
// (the resampler has no delay), so every block carries the tick of its first frame and nothing
// drifts.
//
// Integer time and integer arithmetic all the way: the same run gives the same samples, bit for
// bit, on every compiler and build.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "machine/host_sink.hpp"
#include "machine/resampler.hpp"
#include "machine/scheduler.hpp"
#include "machine/stream.hpp"

namespace machine {

enum class SoundOutput : uint8_t {
    resampled,  // mixed and resampled for the host
    off,        // the devices still run (DMA, interrupts, taps), but nothing is resampled
};

class AudioStream final : public StreamingDevice {
  public:
    static constexpr uint32_t OUTPUT_RATE_HZ = 48000;
    static constexpr Tick GRID_TICKS = 12;
    // Full scale of an input level: a level of +-LEVEL_FULL_SCALE is a full-scale output.
    static constexpr int32_t LEVEL_FULL_SCALE = 32768;
    // How much of the grid is gathered before it goes through the resampler (about 5 ms).
    static constexpr size_t GRID_BATCH = 480;
    // Bin b is the mean over [b x GRID_TICKS - half, b x GRID_TICKS + half), centred on the
    // time the resampler takes its sample to stand for, so the grid shifts nothing.
    static constexpr Tick HALF_BIN = GRID_TICKS / 2;

    class Input {
      public:
        // The input held (left, right) from where it last stood up to `until`. Calls come in
        // time order; a tick at or before where the input stands adds nothing. (Inline: the
        // devices call it at every sample, and nearly always the level is all that changed.)
        void level_until(Tick until, int32_t left, int32_t right) {
            if (until <= known_until_) return;
            if ((left != left_ || right != right_) && heard()) {
                stream_.change(known_until_, left - left_, right - right_);
                left_ = left;
                right_ = right;
            }
            known_until_ = until;
        }
        // The same as level_until(until, level, level), for a mono device (the speaker, which
        // calls it at every window, inside its own measuring).
        [[gnu::always_inline]] void level_until(Tick until, int32_t level) {
            if (until <= known_until_) return;
            if ((level != left_ || level != right_) && heard()) {
                if (left_ == right_) {
                    stream_.change_both(known_until_, level - left_);
                } else {
                    stream_.change(known_until_, level - left_, level - right_);
                }
                left_ = level;
                right_ = level;
            }
            known_until_ = until;
        }
        // The same as level_until(until[i], left[i], right[i]) for each i in turn, in one
        // call: for a device that makes its samples in runs (the card).
        void levels_until(const Tick* until, const int32_t* left, const int32_t* right,
                          size_t count) {
            if (count == 0) return;
            if (!heard()) {
                known_until_ = std::max(known_until_, until[count - 1]);
                return;
            }
            stream_.levels_until(*this, until, left, right, count);
        }
        // The same as level_until(first_until + i x period, level[i]) for each i in turn, in
        // one call: for a mono device whose levels each hold for one period of at least
        // GRID_TICKS (the speaker's windows).
        void mono_window_levels(Tick first_until, Tick period, const int32_t* level, size_t count) {
            if (count == 0) return;
            if (!heard()) {
                known_until_ = std::max(known_until_, first_until + (count - 1) * period);
                return;
            }
            stream_.mono_window_levels(*this, first_until, period, level, count);
        }
        // One side's level steps to level[i] at tick at[i], for a device that makes each side's
        // samples in runs of its own (a stereo card): the ticks in order, none before where the
        // input stands, which stays where it is until the device's next level_until (with the
        // levels the steps ended on) moves it on.
        void steps(size_t side, const Tick* at, const int32_t* level, size_t count) {
            if (count == 0 || !heard()) return;
            stream_.steps(side, at, level, count, side == 0 ? left_ : right_);
        }
        Tick known_until() const { return known_until_; }
        // The first tick at which the stream may take its next batch, which needs every input's
        // levels up to there (NEVER: it takes none): a device may put off making its levels
        // till then.
        Tick wanted_from() const { return stream_.render_from(); }
        // Whether anyone hears this input: false when the stream's output is off or finished,
        // so a device may skip making levels nobody takes.
        bool heard() const {
            return stream_.output_ == SoundOutput::resampled && !stream_.finished_;
        }

      private:
        friend class AudioStream;
        explicit Input(AudioStream& stream) : stream_(stream) {}
        AudioStream& stream_;
        Tick known_until_ = 0;
        int32_t left_ = 0;  // the level held from where the input stands on
        int32_t right_ = 0;
    };

    AudioStream(HostSink& sink, SoundOutput output);
    ~AudioStream() override;
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // A new input, silent so far. Inputs are added while the machine is wired.
    Input& add_input();
    // Resamples and emits whatever every input has covered, in blocks.
    void render_until(Tick now) override;
    // Ends the stream at `end`: an input that has not reported up to `end` is taken as silent
    // from where it stands, and the resampler's tail is flushed, so the output reaches `end`
    // exactly. Later input is ignored.
    void finish(Tick end);

    SoundOutput output() const { return output_; }
    // Frames handed to the sink so far.
    uint64_t frames_emitted() const { return frames_emitted_; }

  private:
    // The summed level of the inputs changes by (left, right) at tick `at`. Nearly always the
    // change falls after every one noted so far on its side, and is appended here; the rest
    // (an input catching up behind another, one added late) takes its place in change_behind.
    void change(Tick at, int32_t left, int32_t right) {
        const Tick grid_at = at + HALF_BIN;
        const uint64_t bin = grid_at / GRID_TICKS;
        if (bin < made_until_ || (left != 0 && bin <= last_bin_[0]) ||
            (right != 0 && bin <= last_bin_[1])) {
            change_behind(at, left, right);
            return;
        }
        const auto rest = static_cast<int64_t>((bin + 1) * GRID_TICKS - grid_at);
        if (left != 0) {
            changes_[0].emplace_back(bin, left, left * rest);
            last_bin_[0] = bin;
        }
        if (right != 0) {
            changes_[1].emplace_back(bin, right, right * rest);
            last_bin_[1] = bin;
        }
        if (left != right) one_side_ = false;
    }
    // change(at, step, step), for a step that is not 0.
    void change_both(Tick at, int32_t step) {
        const Tick grid_at = at + HALF_BIN;
        const uint64_t bin = grid_at / GRID_TICKS;
        if (bin < made_until_ || bin <= std::max(last_bin_[0], last_bin_[1])) {
            change_behind(at, step, step);
            return;
        }
        const int64_t share = step * static_cast<int64_t>((bin + 1) * GRID_TICKS - grid_at);
        changes_[0].emplace_back(bin, step, share);
        changes_[1].emplace_back(bin, step, share);
        last_bin_[0] = bin;
        last_bin_[1] = bin;
    }
    void change_behind(Tick at, int32_t left, int32_t right);
    void levels_until(Input& input, const Tick* until, const int32_t* left, const int32_t* right,
                      size_t count);
    void mono_levels_until(Input& input, const Tick* until, const int32_t* level, size_t count);
    void mono_window_levels(Input& input, Tick first_until, Tick period, const int32_t* level,
                            size_t count);
    void steps(size_t side, const Tick* at, const int32_t* level, size_t count, int32_t& held);
    Tick covered_until() const;
    void plan_render();
    // Resamples the bins before grid time `grid_until`; flushing, ends the output at `end`.
    void resample_ready(Tick grid_until, bool flush, Tick end);
    void emit();

    HostSink& sink_;
    SoundOutput output_;
    std::deque<Input> inputs_;
    Resampler resampler_;
    // The changes of one side that fall in one bin: their sum, and the share of the bin's sum
    // (level x ticks) they make, each change times the ticks from it to the bin's end. A bin's
    // sum is then the level at its start times GRID_TICKS plus that share.
    struct Change {
        // Left as it is: a run makes room first and writes it then (a defaulted constructor
        // would have the vector zero the room).
        Change() {}  // NOLINT(modernize-use-equals-default)
        Change(uint64_t at_bin, int64_t by, int64_t share_of_bin)
            : bin(at_bin), step(by), share(share_of_bin) {}
        uint64_t bin;
        int64_t step;
        int64_t share;
    };
    // Per side, only the bins that hold a change, in bin order, from `made_until_` on: a device
    // changes a side's level about once in four or five bins, and the bins between hold the
    // level, so a batch is a few runs of one value and a change costs the same wherever it
    // falls. A stereo card changes one side at a time, and each side's list holds its own.
    std::vector<Change> changes_[2];
    uint64_t last_bin_[2] = {0, 0};  // the last bin noted on each side (0 with none)
    uint64_t first_bin_ = 0;
    // The bins before this one, from `first_bin_` on, are made already (in grid_left_, with
    // the sides one): a sole mono input's windows are made into bins as they come, the lists
    // holding only what comes after. A change can no longer fall before it.
    uint64_t made_until_ = 0;
    // The summed level of the inputs at the start of `made_until_`.
    int64_t level_[2] = {0, 0};
    // Whether the two lists hold the same changes (they do while every change is the same on
    // both sides): then, from the same level, the two sides' bins are the same.
    bool one_side_ = true;
    // Finished bins waiting for the resampler, as levels, one side each, from `first_bin_` on.
    std::vector<int16_t> grid_left_;
    std::vector<int16_t> grid_right_;
    std::vector<int16_t> frames_;
    uint64_t frames_emitted_ = 0;
    bool finished_ = false;
};

}  // namespace machine
