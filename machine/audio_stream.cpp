#include "machine/audio_stream.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace machine {

namespace {

constexpr unsigned CHANNELS = 2;
constexpr RationalPeriod OUTPUT_FRAME{TICKS_PER_SECOND, AudioStream::OUTPUT_RATE_HZ};
static_assert(AudioStream::LEVEL_FULL_SCALE == 32768, "a level is one output sample");

// The number of output frames that lie wholly before `tick`.
uint64_t frames_before(Tick tick) {
    return (tick / TICKS_PER_SECOND) * AudioStream::OUTPUT_RATE_HZ +
           (tick % TICKS_PER_SECOND) * AudioStream::OUTPUT_RATE_HZ / TICKS_PER_SECOND;
}

// A bin's mean level, rounded half up and clipped to a sample. A sum beyond those that round to
// the extreme samples is clipped to them first, so the rest fits 32 bits; lifted by 32768 bins
// of one tick's full scale, it is never negative, and one unsigned division (a multiply)
// rounds down for either sign.
int16_t bin_level(int64_t sum) {
    constexpr auto ticks = static_cast<int64_t>(AudioStream::GRID_TICKS);
    constexpr int64_t lowest = -32768 * ticks - ticks / 2;
    constexpr int64_t highest = 32767 * ticks + ticks / 2 - 1;
    const auto lifted =
        static_cast<uint32_t>(std::clamp(sum, lowest, highest) + ticks / 2 + 32768 * ticks);
    return static_cast<int16_t>(static_cast<int32_t>(lifted / static_cast<uint32_t>(ticks)) -
                                32768);
}

// A bin that holds one level all through: its mean is the level, clipped (bin_level of the
// level times GRID_TICKS, without the division).
int16_t held_level(int64_t level) {
    return static_cast<int16_t>(std::clamp<int64_t>(level, -32768, 32767));
}

// Bins of one level from `to` on, `count` of them, in whole runs of HOLD_RUN bins: the runs
// between two changes are a few bins long, and a run that goes past its end (into bins written
// next, or the room kept past the batch) is cheaper than one that stops exactly. The first
// HOLD_FIRST bins are written whatever the run's length (none, where two changes fall in
// neighbouring bins; more than one run's worth, where a side holds a sample or two).
constexpr size_t HOLD_RUN = 8;
constexpr size_t HOLD_FIRST = 2 * HOLD_RUN;
void hold(int16_t* to, size_t count, int16_t level) {
    std::array<int16_t, HOLD_RUN> run;
    run.fill(level);
    std::memcpy(to, run.data(), sizeof run);
    std::memcpy(to + HOLD_RUN, run.data(), sizeof run);
    for (size_t i = HOLD_FIRST; i < count; i += HOLD_RUN) {
        std::memcpy(to + i, run.data(), sizeof run);
    }
}

// One side's bins, `count` of them from the batch's first, out of its changes in the batch:
// between two changes the level holds. Returns the level after the last. `grid` has room for
// HOLD_FIRST bins past the batch.
template <typename Change>
int64_t make_bins(int16_t* grid, size_t count, uint64_t first_bin, const Change* changes,
                  size_t change_count, int64_t level) {
    constexpr auto ticks = static_cast<int64_t>(AudioStream::GRID_TICKS);
    size_t filled = 0;
    for (size_t i = 0; i < change_count; ++i) {
        const auto index = static_cast<size_t>(changes[i].bin - first_bin);
        hold(grid + filled, index - filled, held_level(level));
        grid[index] = bin_level(level * ticks + changes[i].share);
        level += changes[i].step;
        filled = index + 1;
    }
    hold(grid + filled, count - filled, held_level(level));
    return level;
}

}  // namespace

AudioStream::AudioStream(HostSink& sink, SoundOutput output) : sink_(sink), output_(output) {
    plan_render();
}

void AudioStream::plan_render() {
    // The first tick at which the next batch can be ready (see render_until).
    set_render_from(output_ != SoundOutput::resampled || finished_
                        ? NEVER
                        : (first_bin_ + GRID_BATCH) * GRID_TICKS - HALF_BIN);
}

AudioStream::~AudioStream() = default;

AudioStream::Input& AudioStream::add_input() {
    inputs_.push_back(Input(*this));
    return inputs_.back();
}

void AudioStream::change_behind(Tick at, int32_t left, int32_t right) {
    // In grid time, where bin b starts at b x GRID_TICKS; a change before the bins still open
    // (an input added late) counts from the first of them.
    const Tick grid_at = std::max<Tick>(at + HALF_BIN, first_bin_ * GRID_TICKS);
    const uint64_t bin = grid_at / GRID_TICKS;
    const auto rest = static_cast<int64_t>((bin + 1) * GRID_TICKS - grid_at);
    const int32_t steps[2] = {left, right};
    for (size_t side = 0; side < 2; ++side) {
        if (steps[side] == 0) continue;
        std::vector<Change>& changes = changes_[side];
        auto at_bin = changes.end();
        while (at_bin != changes.begin() && (at_bin - 1)->bin > bin) --at_bin;
        if (at_bin == changes.begin() || (at_bin - 1)->bin != bin) {
            at_bin = changes.insert(at_bin, Change{bin, 0, 0}) + 1;
        }
        (at_bin - 1)->step += steps[side];
        (at_bin - 1)->share += steps[side] * rest;
        last_bin_[side] = changes.back().bin;
    }
    if (left != right) one_side_ = false;
}

Tick AudioStream::covered_until() const {
    Tick covered = NEVER;
    for (const Input& input : inputs_) covered = std::min(covered, input.known_until_);
    return covered == NEVER ? 0 : covered;
}

void AudioStream::render_until(Tick now) {
    if (output_ != SoundOutput::resampled || finished_) return;
    // Before the next batch can be ready, only this compare (the machine asks render_due first).
    if ((now + HALF_BIN) / GRID_TICKS < first_bin_ + GRID_BATCH) return;
    const Tick covered = std::min(covered_until(), now) + HALF_BIN;
    if (covered / GRID_TICKS < first_bin_ + GRID_BATCH) return;
    resample_ready(covered, false, 0);
}

void AudioStream::finish(Tick end) {
    if (output_ != SoundOutput::resampled || finished_) return;
    // Bins an input never reached hold nothing of it: it is silent from where it stood.
    for (Input& input : inputs_) {
        if (input.left_ == 0 && input.right_ == 0) continue;
        change(input.known_until_, -input.left_, -input.right_);
        input.left_ = 0;
        input.right_ = 0;
    }
    resample_ready(std::max<Tick>(end + HALF_BIN, first_bin_ * GRID_TICKS), true, end);
    finished_ = true;
    plan_render();
}

void AudioStream::resample_ready(Tick grid_until, bool flush, Tick end) {
    // The bins wholly covered; at the very end, the last partial bin too.
    uint64_t ready_end = grid_until / GRID_TICKS;
    if (flush && grid_until % GRID_TICKS != 0) ++ready_end;
    const auto count = static_cast<size_t>(ready_end - first_bin_);
    // Room past the batch for the last bins' whole runs (see hold).
    grid_left_.resize(count + HOLD_FIRST);
    grid_right_.resize(count + HOLD_FIRST);
    size_t taken[2];
    for (size_t side = 0; side < 2; ++side) {
        const std::vector<Change>& changes = changes_[side];
        taken[side] = static_cast<size_t>(
            std::lower_bound(changes.begin(), changes.end(), ready_end,
                             [](const Change& c, uint64_t bin) { return c.bin < bin; }) -
            changes.begin());
    }
    // With the same level and the same changes, both sides are one (the speaker, a mono card).
    const bool one_side = one_side_ && level_[0] == level_[1];
    level_[0] =
        make_bins(grid_left_.data(), count, first_bin_, changes_[0].data(), taken[0], level_[0]);
    if (one_side) {
        level_[1] = level_[0];
    } else {
        level_[1] = make_bins(grid_right_.data(), count, first_bin_, changes_[1].data(), taken[1],
                              level_[1]);
    }
    for (size_t side = 0; side < 2; ++side) {
        changes_[side].erase(changes_[side].begin(),
                             changes_[side].begin() + static_cast<std::ptrdiff_t>(taken[side]));
    }
    // The changes still to come decide afresh whether the sides are one.
    one_side_ = std::equal(changes_[0].begin(), changes_[0].end(), changes_[1].begin(),
                           changes_[1].end(), [](const Change& a, const Change& b) {
                               return a.bin == b.bin && a.step == b.step && a.share == b.share;
                           });
    first_bin_ = ready_end;
    plan_render();

    const int16_t* right = one_side ? grid_left_.data() : grid_right_.data();
    resampler_.push(grid_left_.data(), right, count);
    frames_.clear();
    if (flush) {
        // The output stops exactly at `end`, the silence after the input filling the taps.
        resampler_.finish(frames_before(end), frames_);
    } else {
        resampler_.pull(frames_);
    }
    emit();
}

void AudioStream::emit() {
    const size_t frame_count = frames_.size() / CHANNELS;
    if (frame_count == 0) return;
    sink_.audio(frames_.data(), frame_count, OUTPUT_FRAME.at(0, frames_emitted_));
    frames_emitted_ += frame_count;
}

}  // namespace machine
