#include "machine/audio_stream.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace machine {

namespace {

constexpr unsigned CHANNELS = 2;
constexpr RationalPeriod OUTPUT_FRAME{TICKS_PER_SECOND, AudioStream::OUTPUT_RATE_HZ};
// Bin b is the mean over [b x GRID_TICKS - half, b x GRID_TICKS + half), centred on the time
// the resampler takes its sample to stand for, so the grid shifts nothing.
constexpr Tick HALF_BIN = AudioStream::GRID_TICKS / 2;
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

// Bins of one level from `to` on, `count` of them, in whole stores of HOLD_STORE bins: the runs
// between changes are a few bins long, and one store that may run past the run (into bins
// written next, or the room past the batch) costs less than a loop that stops exactly.
constexpr size_t HOLD_STORE = 8;
void hold(int16_t* to, size_t count, int16_t level) {
    std::array<int16_t, HOLD_STORE> run;
    run.fill(level);
    for (size_t i = 0; i < count; i += HOLD_STORE) std::memcpy(to + i, run.data(), sizeof run);
}

}  // namespace

AudioStream::AudioStream(HostSink& sink, SoundOutput output) : sink_(sink), output_(output) {
    plan_render();
}

void AudioStream::plan_render() {
    // The first tick at which the next batch can be ready (see render_until).
    render_from_ = output_ != SoundOutput::resampled || finished_
                       ? NEVER
                       : (first_bin_ + GRID_BATCH) * GRID_TICKS - HALF_BIN;
}

AudioStream::~AudioStream() = default;

AudioStream::Input& AudioStream::add_input() {
    inputs_.push_back(Input(*this));
    return inputs_.back();
}

void AudioStream::change(Tick at, int32_t left, int32_t right) {
    // In grid time, where bin b starts at b x GRID_TICKS; a change before the bins still open
    // (an input added late) counts from the first of them.
    const Tick grid_at = std::max<Tick>(at + HALF_BIN, first_bin_ * GRID_TICKS);
    const uint64_t bin = grid_at / GRID_TICKS;
    const auto rest = static_cast<int64_t>((bin + 1) * GRID_TICKS - grid_at);
    // The inputs each report in time order, so a change nearly always falls after the last bin
    // noted; one input catching up behind another goes back to its place.
    if (changes_.empty() || changes_.back().bin < bin) {
        changes_.push_back(BinChanges{bin, {left, right}, {left * rest, right * rest}});
        return;
    }
    auto at_bin = changes_.end();
    while (at_bin != changes_.begin() && (at_bin - 1)->bin > bin) --at_bin;
    if (at_bin == changes_.begin() || (at_bin - 1)->bin != bin) {
        at_bin = changes_.insert(at_bin, BinChanges{bin, {0, 0}, {0, 0}}) + 1;
    }
    BinChanges& changes = *(at_bin - 1);
    changes.step[0] += left;
    changes.step[1] += right;
    changes.share[0] += int64_t{left} * rest;
    changes.share[1] += int64_t{right} * rest;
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
    // Room past the batch for a run's last stores (see hold).
    grid_left_.resize(count + HOLD_STORE);
    grid_right_.resize(count + HOLD_STORE);
    constexpr auto ticks = static_cast<int64_t>(GRID_TICKS);
    int64_t left = level_[0];
    int64_t right = level_[1];
    // Between two changes the level holds: each run of bins is one value per side.
    size_t filled = 0;
    size_t taken = 0;
    for (; taken < changes_.size() && changes_[taken].bin < ready_end; ++taken) {
        const BinChanges& changes = changes_[taken];
        const auto index = static_cast<size_t>(changes.bin - first_bin_);
        if (filled < index) {
            const int16_t held_left = bin_level(left * ticks);
            const int16_t held_right = right == left ? held_left : bin_level(right * ticks);
            hold(grid_left_.data() + filled, index - filled, held_left);
            hold(grid_right_.data() + filled, index - filled, held_right);
        }
        // A mono source (the speaker) makes the same sums on both sides.
        const int64_t sum_left = left * ticks + changes.share[0];
        const int64_t sum_right = right * ticks + changes.share[1];
        grid_left_[index] = bin_level(sum_left);
        grid_right_[index] = sum_right == sum_left ? grid_left_[index] : bin_level(sum_right);
        left += changes.step[0];
        right += changes.step[1];
        filled = index + 1;
    }
    // Past the last change, the level holds.
    hold(grid_left_.data() + filled, count - filled, bin_level(left * ticks));
    hold(grid_right_.data() + filled, count - filled, bin_level(right * ticks));
    level_[0] = left;
    level_[1] = right;
    changes_.erase(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(taken));
    first_bin_ = ready_end;
    plan_render();

    resampler_.push(grid_left_.data(), grid_right_.data(), count);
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
