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

// Bins of one level from `to` on, `count` of them, in whole stores of HOLD_STORE bins: the runs
// between changes are a few bins long, and a store that may run past the run (into bins
// written next, or the room past the batch) costs less than a loop that stops exactly. The
// first HOLD_FIRST bins are stored whatever the run's length (none, when two changes fall in
// neighbouring bins; more than one store's worth where a side holds a sample or two): a branch
// on the length would be a guess.
constexpr size_t HOLD_STORE = 8;
constexpr size_t HOLD_FIRST = 2 * HOLD_STORE;
void hold(int16_t* to, size_t count, int16_t level) {
    std::array<int16_t, HOLD_STORE> run;
    run.fill(level);
    std::memcpy(to, run.data(), sizeof run);
    std::memcpy(to + HOLD_STORE, run.data(), sizeof run);
    for (size_t i = HOLD_FIRST; i < count; i += HOLD_STORE) {
        std::memcpy(to + i, run.data(), sizeof run);
    }
}

// One side's bins, `count` of them from the batch's first, out of its changes in the batch:
// between two changes the level holds. Returns the level after the last.
template <typename Change>
int64_t make_bins(int16_t* grid, size_t count, uint64_t first_bin, const Change* changes,
                  size_t change_count, int64_t level) {
    constexpr auto ticks = static_cast<int64_t>(AudioStream::GRID_TICKS);
    size_t filled = 0;
    int16_t held = held_level(level);
    for (size_t i = 0; i < change_count; ++i) {
        const auto index = static_cast<size_t>(changes[i].bin - first_bin);
        hold(grid + filled, index - filled, held);
        grid[index] = bin_level(level * ticks + changes[i].share);
        level += changes[i].step;
        held = held_level(level);
        filled = index + 1;
    }
    hold(grid + filled, count - filled, held);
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
    // (an input added late) counts from the first of them, the first bin not made yet.
    const Tick grid_at = std::max<Tick>(at + HALF_BIN, made_until_ * GRID_TICKS);
    const uint64_t bin = grid_at / GRID_TICKS;
    const auto rest = static_cast<int64_t>((bin + 1) * GRID_TICKS - grid_at);
    const int32_t steps[2] = {left, right};
    for (size_t side = 0; side < 2; ++side) {
        if (steps[side] == 0) continue;
        std::vector<Change>& changes = changes_[side];
        auto at_bin = changes.end();
        while (at_bin != changes.begin() && (at_bin - 1)->bin > bin) --at_bin;
        if (at_bin == changes.begin() || (at_bin - 1)->bin != bin) {
            at_bin = changes.insert(at_bin, Change(bin, 0, 0)) + 1;
        }
        (at_bin - 1)->step += steps[side];
        (at_bin - 1)->share += steps[side] * rest;
        last_bin_[side] = changes.back().bin;
    }
    if (left != right) one_side_ = false;
}

namespace {

// Notes one side's change in bin `bin` at the end of a list that holds no later bin, in room
// made for it; `last` is the bin of the list's last entry (NO_BIN with none). The entry is
// written whether or not the side changes, and kept only if it does: a stereo card changes one
// side at a time, and a branch on it would be a guess.
constexpr uint64_t NO_BIN = UINT64_MAX;
template <typename Change>
inline void note(Change*& end, uint64_t& last, uint64_t bin, int64_t step, int64_t rest) {
    if (bin == last) {
        end[-1].step += step;
        end[-1].share += step * rest;
        return;
    }
    *end = Change(bin, step, step * rest);
    const bool kept = step != 0;
    end += kept ? 1 : 0;
    last = kept ? bin : last;
}

template <typename Change>
uint64_t last_bin_of(const std::vector<Change>& changes) {
    return changes.empty() ? NO_BIN : changes.back().bin;
}

}  // namespace

void AudioStream::levels_until(Input& input, const Tick* until, const int32_t* left,
                               const int32_t* right, size_t count) {
    // Input::level_until's steps, with the input's place in locals.
    Tick known = input.known_until_;
    int32_t held_left = input.left_;
    int32_t held_right = input.right_;
    // Every change of the run falls at or after the input's place: where that is at or past
    // the last bin noted on either side, the run's changes go on the ends of the lists, in
    // room made for them at once.
    const uint64_t from_bin = (known + HALF_BIN) / GRID_TICKS;
    bool in_order = from_bin >= made_until_;
    for (const std::vector<Change>& changes : changes_) {
        if (!changes.empty() && changes.back().bin > from_bin) in_order = false;
    }
    if (!in_order) {
        for (size_t i = 0; i < count; ++i) {
            if (until[i] <= known) continue;
            if (left[i] != held_left || right[i] != held_right) {
                change(known, left[i] - held_left, right[i] - held_right);
                held_left = left[i];
                held_right = right[i];
            }
            known = until[i];
        }
    } else {
        Change* begin[2];
        Change* end[2];
        uint64_t last[2];
        for (size_t side = 0; side < 2; ++side) {
            std::vector<Change>& changes = changes_[side];
            last[side] = last_bin_of(changes);
            const size_t size = changes.size();
            changes.resize(size + count);
            begin[side] = changes.data();
            end[side] = changes.data() + size;
        }
        bool one_side = one_side_;
        for (size_t i = 0; i < count; ++i) {
            if (until[i] <= known) continue;
            const int32_t step_left = left[i] - held_left;
            const int32_t step_right = right[i] - held_right;
            const Tick grid_at = known + HALF_BIN;
            const uint64_t bin = grid_at / GRID_TICKS;
            const auto rest = static_cast<int64_t>((bin + 1) * GRID_TICKS - grid_at);
            note(end[0], last[0], bin, step_left, rest);
            note(end[1], last[1], bin, step_right, rest);
            one_side &= step_left == step_right;
            held_left = left[i];
            held_right = right[i];
            known = until[i];
        }
        one_side_ = one_side;
        for (size_t side = 0; side < 2; ++side) {
            changes_[side].resize(static_cast<size_t>(end[side] - begin[side]));
            if (!changes_[side].empty()) last_bin_[side] = changes_[side].back().bin;
        }
    }
    input.known_until_ = known;
    input.left_ = held_left;
    input.right_ = held_right;
}

void AudioStream::mono_levels_until(Input& input, const Tick* until, const int32_t* level,
                                    size_t count) {
    // levels_until's in-order path with one list made and copied to the other side: where the
    // input holds one level on both sides and its first change falls past every bin noted.
    const uint64_t from_bin = (input.known_until_ + HALF_BIN) / GRID_TICKS;
    bool past_every_bin = from_bin >= made_until_ && input.left_ == input.right_;
    for (const std::vector<Change>& changes : changes_) {
        if (!changes.empty() && changes.back().bin >= from_bin) past_every_bin = false;
    }
    if (!past_every_bin) {
        levels_until(input, until, level, level, count);
        return;
    }
    std::vector<Change>& left = changes_[0];
    std::vector<Change>& right = changes_[1];
    const size_t left_size = left.size();
    left.resize(left_size + count);
    Change* const begin = left.data() + left_size;
    Change* end = begin;
    uint64_t last = NO_BIN;
    Tick known = input.known_until_;
    int32_t held = input.left_;
    for (size_t i = 0; i < count; ++i) {
        if (until[i] <= known) continue;
        if (level[i] != held) {
            const Tick grid_at = known + HALF_BIN;
            const uint64_t bin = grid_at / GRID_TICKS;
            note(end, last, bin, level[i] - held,
                 static_cast<int64_t>((bin + 1) * GRID_TICKS - grid_at));
            held = level[i];
        }
        known = until[i];
    }
    const auto made = static_cast<size_t>(end - begin);
    left.resize(left_size + made);
    right.insert(right.end(), left.begin() + static_cast<std::ptrdiff_t>(left_size), left.end());
    if (made != 0) {
        last_bin_[0] = left.back().bin;
        last_bin_[1] = right.back().bin;
    }
    input.known_until_ = known;
    input.left_ = held;
    input.right_ = held;
}

void AudioStream::mono_window_levels(Input& input, Tick first_until, Tick period,
                                     const int32_t* level, size_t count) {
    const Tick from = first_until - period;
    const uint64_t from_bin = (from + HALF_BIN) / GRID_TICKS;
    // The input alone, the sides one, the levels starting where the input stands and every
    // change noted so far before the first bin the run can change: then the summed level is
    // the input's, and each change of the run is the only one in its bin and the last that
    // bin can get (the next lands a period, a bin or more, later), so the run is made into
    // bins at once, as make_bins would make them from its changes.
    bool direct = inputs_.size() == 1 && period >= GRID_TICKS && first_until >= period &&
                  input.known_until_ == from && input.left_ == input.right_ && one_side_ &&
                  level_[0] == level_[1] && from_bin >= made_until_;
    for (const std::vector<Change>& changes : changes_) {
        if (!changes.empty() && changes.back().bin >= from_bin) direct = false;
    }
    if (!direct) {
        std::array<Tick, 256> until;
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(until.size(), count - done);
            for (size_t i = 0; i < n; ++i) until[i] = first_until + (done + i) * period;
            mono_levels_until(input, until.data(), level + done, n);
            done += n;
        }
        return;
    }
    // Room up to the run's last change's bin, and past it for a run's last stores (see hold).
    const uint64_t last_bin = (from + count * period + HALF_BIN) / GRID_TICKS;
    const auto room = static_cast<size_t>(last_bin - first_bin_) + 1 + HOLD_FIRST;
    if (grid_left_.size() < room) grid_left_.resize(room);
    int16_t* const grid = grid_left_.data();
    uint64_t made = made_until_;
    int64_t summed = level_[0];
    // What the lists hold comes first (each side the same, every change before from_bin).
    if (!changes_[0].empty()) {
        summed = make_bins(grid + (made - first_bin_), static_cast<size_t>(from_bin - made), made,
                           changes_[0].data(), changes_[0].size(), summed);
        made = from_bin;
        changes_[0].clear();
        changes_[1].clear();
    }
    // Window i's first bin (where it changes the level, shared with the window before) and
    // the bins wholly inside it, which hold its level: bin_level of a level that does not
    // change is the level held, so every window is made alike, changed or not. The bins move
    // on by whole bins and a remainder a window; a window's own bins nearly always fit one
    // store (see hold), which may run into the next window's, written after it.
    const uint64_t whole_bins = period / GRID_TICKS;
    const Tick remainder = period % GRID_TICKS;
    const Tick grid_from = from + HALF_BIN;
    const uint64_t first_bin = first_bin_;
    uint64_t bin = grid_from / GRID_TICKS;
    Tick into_bin = grid_from % GRID_TICKS;
    // Bins [made, bin) hold the level the lists left.
    hold(grid + (made - first_bin), static_cast<size_t>(bin - made), held_level(summed));
    int16_t* out = grid + (bin - first_bin);
    for (size_t i = 0; i < count; ++i) {
        const int64_t next = level[i];
        const auto rest = static_cast<int64_t>(GRID_TICKS - into_bin);
        out[0] = bin_level(summed * static_cast<int64_t>(GRID_TICKS) + (next - summed) * rest);
        into_bin += remainder;
        const bool carried = into_bin >= GRID_TICKS;
        into_bin -= carried ? GRID_TICKS : 0;
        const size_t inside = whole_bins + (carried ? 1 : 0) - 1;
        std::array<int16_t, HOLD_STORE> run;
        run.fill(held_level(next));
        std::memcpy(out + 1, run.data(), sizeof run);
        if (inside > HOLD_STORE) hold(out + 1, inside, run[0]);
        out += inside + 1;
        summed = next;
    }
    bin = first_bin + static_cast<uint64_t>(out - grid);
    // The bin the next window starts in is the first that can change again.
    made_until_ = bin;
    level_[0] = summed;
    level_[1] = summed;
    input.known_until_ = from + count * period;
    input.left_ = static_cast<int32_t>(summed);
    input.right_ = static_cast<int32_t>(summed);
}

void AudioStream::steps(size_t side, const Tick* at, const int32_t* level, size_t count,
                        int32_t& held) {
    std::vector<Change>& changes = changes_[side];
    const uint64_t from_bin = (at[0] + HALF_BIN) / GRID_TICKS;
    if (from_bin < made_until_ || (!changes.empty() && changes.back().bin > from_bin)) {
        for (size_t i = 0; i < count; ++i) {
            const int32_t step = level[i] - held;
            if (step == 0) continue;
            change(at[i], side == 0 ? step : 0, side == 0 ? 0 : step);
            held = level[i];
        }
        return;
    }
    // In order: on the list's end, as in levels_until.
    uint64_t last = last_bin_of(changes);
    const size_t size = changes.size();
    changes.resize(size + count);
    Change* const begin = changes.data();
    Change* end = begin + size;
    int32_t now_held = held;
    for (size_t i = 0; i < count; ++i) {
        const Tick grid_at = at[i] + HALF_BIN;
        const uint64_t bin = grid_at / GRID_TICKS;
        const auto rest = static_cast<int64_t>((bin + 1) * GRID_TICKS - grid_at);
        note(end, last, bin, level[i] - now_held, rest);
        now_held = level[i];
    }
    held = now_held;
    if (end != begin + size) one_side_ = false;
    changes.resize(static_cast<size_t>(end - begin));
    if (!changes.empty()) last_bin_[side] = changes.back().bin;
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
    // The bins made already (one side for both), and those of them past this batch.
    const auto made = static_cast<size_t>(std::min(made_until_, ready_end) - first_bin_);
    const auto kept = static_cast<size_t>(made_until_ - first_bin_) - made;
    // Room past the batch for a run's last stores (see hold).
    grid_left_.resize(std::max(grid_left_.size(), count + kept + HOLD_FIRST));
    grid_right_.resize(std::max(grid_right_.size(), count + HOLD_FIRST));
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
    if (!one_side) std::copy_n(grid_left_.begin(), made, grid_right_.begin());
    if (made < count) {
        const uint64_t from = first_bin_ + made;
        level_[0] = make_bins(grid_left_.data() + made, count - made, from, changes_[0].data(),
                              taken[0], level_[0]);
        if (one_side) {
            level_[1] = level_[0];
        } else {
            level_[1] = make_bins(grid_right_.data() + made, count - made, from, changes_[1].data(),
                                  taken[1], level_[1]);
        }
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
    made_until_ = std::max(made_until_, ready_end);
    plan_render();

    const int16_t* right = one_side ? grid_left_.data() : grid_right_.data();
    resampler_.push(grid_left_.data(), right, count);
    // The bins made past the batch move to the front.
    if (kept != 0) {
        std::copy_n(grid_left_.begin() + static_cast<std::ptrdiff_t>(count), kept,
                    grid_left_.begin());
    }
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
