#include "tools/frostwick-mod/mix_resampler.hpp"

#include <algorithm>
#include <utility>

namespace frostwick_mod {
namespace {

// The taps before the sample a filter stands at: the silence before the start.
constexpr std::size_t X_BEFORE = MixResampler::DOUBLING_TAPS / 2 - 1;  // 31
constexpr std::size_t U_BEFORE = MixResampler::PHASE_TAPS / 2 - 1;     // 7
// The mix samples past the last one that the last frames can read, as silence.
constexpr std::size_t SILENCE_AFTER = MixResampler::DOUBLING_TAPS / 2 + MixResampler::PHASE_TAPS;
// How much is kept before the used part is dropped: a few ticks.
constexpr std::size_t DROP_AT = 8192;

}  // namespace

void doubling_run_plain(const int16_t* x, std::size_t count, int16_t* u) {
    for (std::size_t i = 0; i < count; ++i) {
        int32_t sum = 0;
        for (std::size_t j = 0; j < MixResampler::DOUBLING_TAPS; ++j) {
            sum += int32_t{x[i + j]} * MixResampler::DOUBLING[j];
        }
        u[2 * i] = static_cast<int16_t>(x[i + X_BEFORE] * 2);
        u[2 * i + 1] = doubled_sample(sum);
    }
}

void phase_run_plain(const int16_t* u, std::size_t phase, std::size_t count, int16_t* out,
                     std::size_t stride) {
    std::size_t base = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int16_t* taps = MixResampler::SECOND[phase];
        int32_t sum = 0;
        for (std::size_t i = 0; i < MixResampler::PHASE_TAPS; ++i) {
            sum += int32_t{u[base + i]} * taps[i];
        }
        out[k * stride] = resampled_sample(sum);
        phase += 11;
        if (phase >= MixResampler::PHASES) {
            phase -= MixResampler::PHASES;
            ++base;
        }
    }
}

MixResampler::MixResampler(Frames frames) : frames_(std::move(frames)) {
    for (int side = 0; side < 2; ++side) {
        x_[side].assign(X_BEFORE, 0);
        u_[side].assign(U_BEFORE, 0);
    }
}

void MixResampler::add(const uint8_t* bytes, std::size_t count) {
    if (finished_) return;
    const std::size_t frames = count / 2;
    const std::size_t at = x_[0].size();
    x_[0].resize(at + frames);
    x_[1].resize(at + frames);
    int16_t* left = x_[0].data() + at;
    int16_t* right = x_[1].data() + at;
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = static_cast<int16_t>((bytes[2 * i] - 0x80) * 0x80);
        right[i] = static_cast<int16_t>((bytes[2 * i + 1] - 0x80) * 0x80);
    }
    mix_frames_ += frames;
    make_frames();
}

void MixResampler::add(const int16_t* frames, std::size_t count) {
    if (finished_) return;
    const std::size_t at = x_[0].size();
    x_[0].resize(at + count);
    x_[1].resize(at + count);
    for (std::size_t i = 0; i < count; ++i) {
        x_[0][at + i] = static_cast<int16_t>(frames[2 * i] >> 1);
        x_[1][at + i] = static_cast<int16_t>(frames[2 * i + 1] >> 1);
    }
    mix_frames_ += count;
    make_frames();
}

void MixResampler::finish() {
    if (finished_) return;
    for (int side = 0; side < 2; ++side) x_[side].insert(x_[side].end(), SILENCE_AFTER, 0);
    finished_ = true;
    make_frames();
}

void MixResampler::make_frames() {
    // The mix samples there are, the silence after the end counted once the sound is over.
    const uint64_t known = x_from_ + x_[0].size() - X_BEFORE;
    // Mix sample n can be doubled once sample n + 32 is known.
    const uint64_t double_until = known > DOUBLING_TAPS / 2 ? known - DOUBLING_TAPS / 2 : 0;
    for (int side = 0; side < 2; ++side) {
        const std::vector<int16_t>& x = x_[side];
        std::vector<int16_t>& u = u_[side];
        if (double_until <= doubled_) continue;
        const std::size_t first = u.size();
        u.resize(first + 2 * (double_until - doubled_));
        // x[n - 31] is at index n - x_from_.
        doubling_run(&x[doubled_ - x_from_], double_until - doubled_, u.data() + first);
    }
    doubled_ = std::max(doubled_, double_until);

    // Frame m reads doubled samples up to 11m / 12 + 8; a finished sound ends at its last
    // frame before the end, m < mix frames x 24 / 11.
    // floor(11m / 12) <= 2d - 9, with d mix samples doubled: m < 12 (2d - 8) / 11.
    const uint64_t doubled_known = 2 * doubled_;
    const uint64_t reach = PHASE_TAPS / 2;  // 8
    uint64_t end = doubled_known > reach ? ((doubled_known - reach) * PHASES + 10) / 11 : 0;
    if (finished_) end = std::min<uint64_t>(end, (mix_frames_ * 24 + 10) / 11);
    const std::size_t count = end > frame_ ? end - frame_ : 0;
    out_.resize(2 * count);
    if (count > 0) {
        // The first frame's place in the doubled samples; u[base - 7] is at base - u_from_.
        const uint64_t base = frame_ * 11 / PHASES;
        const std::size_t phase = frame_ * 11 % PHASES;
        phase_run(&u_[0][base - u_from_], phase, count, out_.data(), 2);
        phase_run(&u_[1][base - u_from_], phase, count, out_.data() + 1, 2);
        frame_ = end;
    }
    if (!out_.empty()) frames_(out_.data(), out_.size() / 2);
    drop_used();
}

void MixResampler::drop_used() {
    if (x_[0].size() > DROP_AT && doubled_ > x_from_) {
        const std::size_t used = doubled_ - x_from_;
        for (auto& x : x_) x.erase(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(used));
        x_from_ = doubled_;
    }
    const uint64_t base = frame_ * 11 / PHASES;
    if (u_[0].size() > DROP_AT && base > u_from_) {
        const std::size_t used = base - u_from_;
        for (auto& u : u_) u.erase(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(used));
        u_from_ = base;
    }
}

}  // namespace frostwick_mod
