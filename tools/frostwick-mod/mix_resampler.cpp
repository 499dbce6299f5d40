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
// In blocks, frames are made once this many mix frames have come: a tenth of a second, whose
// samples and frames stay close at hand while both steps run (bench/mix_resampler_benchmark).
constexpr std::size_t BLOCK_FRAMES = 2048;
// The samples and frames the widest forms make at a step.
constexpr std::size_t RUN_STEP = 16;
// The rooms: a block of mix samples with what is kept between blocks, its doubled samples,
// and the frames made from them.
constexpr std::size_t X_ROOM = BLOCK_FRAMES + 256;
constexpr std::size_t U_ROOM = 2 * X_ROOM + 64;
constexpr std::size_t OUT_ROOM = U_ROOM * MixResampler::PHASES / 11 + 16;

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

void phase_run_both_plain(const int16_t* first, const int16_t* second, std::size_t phase,
                          std::size_t count, int16_t* out) {
    phase_run_plain(first, phase, count, out, 2);
    phase_run_plain(second, phase, count, out + 1, 2);
}

MixResampler::MixResampler(Frames frames, Handing handing)
    : frames_(std::move(frames)), handing_(handing) {
    for (int side = 0; side < 2; ++side) {
        x_[side].assign(X_ROOM, 0);
        u_[side].assign(U_ROOM, 0);
    }
    x_size_ = X_BEFORE;
    u_size_ = U_BEFORE;
    out_.assign(2 * OUT_ROOM, 0);
}

std::size_t MixResampler::room(std::size_t count) {
    if (x_size_ == X_ROOM) make_frames();
    return std::min(count, X_ROOM - x_size_);
}

void MixResampler::added(std::size_t count) {
    x_size_ += count;
    mix_frames_ += count;
    waiting_ += count;
}

void MixResampler::add(const uint8_t* bytes, std::size_t count) {
    if (finished_) return;
    for (std::size_t frames = count / 2; frames > 0;) {
        const std::size_t taken = room(frames);
        int16_t* left = x_[0].data() + x_size_;
        int16_t* right = x_[1].data() + x_size_;
        for (std::size_t i = 0; i < taken; ++i) {
            left[i] = static_cast<int16_t>((bytes[2 * i] - 0x80) * 0x80);
            right[i] = static_cast<int16_t>((bytes[2 * i + 1] - 0x80) * 0x80);
        }
        bytes += 2 * taken;
        frames -= taken;
        added(taken);
    }
    if (handing_ == Handing::every_add || waiting_ >= BLOCK_FRAMES) make_frames();
}

void MixResampler::add(const int16_t* frames, std::size_t count) {
    if (finished_) return;
    while (count > 0) {
        const std::size_t taken = room(count);
        for (std::size_t i = 0; i < taken; ++i) {
            x_[0][x_size_ + i] = static_cast<int16_t>(frames[2 * i] >> 1);
            x_[1][x_size_ + i] = static_cast<int16_t>(frames[2 * i + 1] >> 1);
        }
        frames += 2 * taken;
        count -= taken;
        added(taken);
    }
    if (handing_ == Handing::every_add || waiting_ >= BLOCK_FRAMES) make_frames();
}

void MixResampler::finish() {
    if (finished_) return;
    // Finished first, so that no frame past the end is made while the silence goes in.
    finished_ = true;
    for (std::size_t silence = SILENCE_AFTER; silence > 0;) {
        const std::size_t taken = room(silence);
        for (auto& x : x_) std::fill_n(x.data() + x_size_, taken, int16_t{0});
        x_size_ += taken;
        silence -= taken;
    }
    make_frames();
}

void MixResampler::make_frames() {
    // The mix samples there are, the silence after the end counted once the sound is over.
    const uint64_t known = x_from_ + x_size_ - X_BEFORE;
    // Mix sample n can be doubled once sample n + 32 is known.
    uint64_t double_until = known > DOUBLING_TAPS / 2 ? known - DOUBLING_TAPS / 2 : 0;
    // In blocks, the runs are whole steps of the widest forms until the end: what is left
    // over waits for the next block.
    if (handing_ == Handing::in_blocks && !finished_ && double_until > doubled_) {
        double_until -= (double_until - doubled_) % RUN_STEP;
    }
    if (double_until > doubled_) {
        const auto count = static_cast<std::size_t>(double_until - doubled_);
        // x[n - 31] is at index n - x_from_.
        for (int side = 0; side < 2; ++side) {
            doubling_run(&x_[side][doubled_ - x_from_], count, u_[side].data() + u_size_);
        }
        u_size_ += 2 * count;
        doubled_ = double_until;
    }

    // Frame m reads doubled samples up to 11m / 12 + 8; a finished sound ends at its last
    // frame before the end, m < mix frames x 24 / 11.
    // floor(11m / 12) <= 2d - 9, with d mix samples doubled: m < 12 (2d - 8) / 11.
    const uint64_t doubled_known = 2 * doubled_;
    const uint64_t reach = PHASE_TAPS / 2;  // 8
    uint64_t end = doubled_known > reach ? ((doubled_known - reach) * PHASES + 10) / 11 : 0;
    if (finished_) end = std::min<uint64_t>(end, (mix_frames_ * 24 + 10) / 11);
    if (handing_ == Handing::in_blocks && !finished_ && end > frame_) {
        end -= (end - frame_) % RUN_STEP;
    }
    const auto count = static_cast<std::size_t>(end > frame_ ? end - frame_ : 0);
    if (count > 0) {
        // The first frame's place in the doubled samples; u[base - 7] is at base - u_from_.
        const uint64_t base = frame_ * 11 / PHASES;
        const std::size_t phase = frame_ * 11 % PHASES;
        phase_run_both(&u_[0][base - u_from_], &u_[1][base - u_from_], phase, count, out_.data());
        frame_ = end;
        frames_(out_.data(), count);
    }
    waiting_ = 0;
    drop_used();
}

void MixResampler::drop_used() {
    const auto x_used = static_cast<std::size_t>(doubled_ - x_from_);
    if (x_used > 0) {
        for (auto& x : x_) std::copy(x.begin() + x_used, x.begin() + x_size_, x.begin());
        x_size_ -= x_used;
        x_from_ = doubled_;
    }
    const uint64_t base = frame_ * 11 / PHASES;
    if (base > u_from_) {
        const auto u_used = static_cast<std::size_t>(base - u_from_);
        for (auto& u : u_) std::copy(u.begin() + u_used, u.begin() + u_size_, u.begin());
        u_size_ -= u_used;
        u_from_ = base;
    }
}

}  // namespace frostwick_mod
