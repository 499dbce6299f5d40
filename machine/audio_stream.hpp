// The machine's sound output: every sound device's level over time, mixed and resampled to the
// host's 48000 Hz 16-bit stereo, in step with virtual time.
//
// A device describes its output as a level held up to a tick (a step signal, which is what a
// DAC or a speaker line really produces). The stream integrates all inputs over a fine grid
// of `GRID_TICKS` (an exact box filter, 99,432 Hz): it notes only where a level changes, in
// the bin the change falls in, so a change costs the same however long its level is held,
// and the bins' sums come out of one pass when they are resampled. Once every input has
// reported past a stretch of the grid, the stream resamples that stretch
// (machine/resampler.hpp) and hands the frames to the host. Frame n of the output stands for
// virtual time n / 48000 s exactly (the resampler has no delay), so every block carries the
// tick of its first frame and nothing drifts.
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
        // The input held (left, right) from where it last stood up to `until`: the one way a
        // device hands over its output. Calls come in time order; a tick at or before where
        // the input stands adds nothing. Nearly always only the level changed, and at most
        // one change a bin: inline, that costs a compare and an append.
        void level_until(Tick until, int32_t left, int32_t right) {
            if (until <= known_until_) return;
            if ((left != left_ || right != right_) && heard()) {
                stream_.change(known_until_, left - left_, right - right_);
                left_ = left;
                right_ = right;
            }
            known_until_ = until;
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
        if (bin < first_bin_ || (left != 0 && bin <= last_bin_[0]) ||
            (right != 0 && bin <= last_bin_[1])) {
            change_behind(at, left, right);
            return;
        }
        const auto rest = static_cast<int64_t>((bin + 1) * GRID_TICKS - grid_at);
        if (left != 0) {
            changes_[0].push_back(Change{bin, left, left * rest});
            last_bin_[0] = bin;
        }
        if (right != 0) {
            changes_[1].push_back(Change{bin, right, right * rest});
            last_bin_[1] = bin;
        }
        if (left != right) one_side_ = false;
    }
    void change_behind(Tick at, int32_t left, int32_t right);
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
        uint64_t bin;
        int64_t step;
        int64_t share;
    };
    // Per side, only the bins that hold a change, in bin order, from `first_bin_` on: a device
    // changes a side's level about once in four or five bins, and the bins between hold the
    // level, so a batch is a few runs of one value. A stereo card changes one side at a time,
    // and each side's list holds its own.
    std::vector<Change> changes_[2];
    uint64_t last_bin_[2] = {0, 0};  // the last bin noted on each side (0 with none)
    // The first bin not resampled yet: a change can no longer fall before it.
    uint64_t first_bin_ = 0;
    // The summed level of the inputs at the start of `first_bin_`.
    int64_t level_[2] = {0, 0};
    // Whether the two lists hold the same changes (they do while every change is the same on
    // both sides): then, from the same level, the two sides' bins are the same.
    bool one_side_ = true;
    // The bins of the batch being resampled, as levels, one side each.
    std::vector<int16_t> grid_left_;
    std::vector<int16_t> grid_right_;
    std::vector<int16_t> frames_;
    uint64_t frames_emitted_ = 0;
    bool finished_ = false;
};

}  // namespace machine
