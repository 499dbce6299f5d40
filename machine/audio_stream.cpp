#include "machine/audio_stream.hpp"

#if FROSTWICK_SOXR
#include <soxr.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace machine {

namespace {

constexpr unsigned CHANNELS = 2;
#if FROSTWICK_SOXR
constexpr double GRID_RATE_HZ = double{TICKS_PER_SECOND} / double{AudioStream::GRID_TICKS};
#endif
constexpr RationalPeriod OUTPUT_FRAME{TICKS_PER_SECOND, AudioStream::OUTPUT_RATE_HZ};
// Bin b is the mean over [b x GRID_TICKS - half, b x GRID_TICKS + half), centred on the time
// the resampler takes its sample to stand for, so the grid shifts nothing.
constexpr Tick HALF_BIN = AudioStream::GRID_TICKS / 2;

// The number of output frames that lie wholly before `tick`.
uint64_t frames_before(Tick tick) {
    return (tick / TICKS_PER_SECOND) * AudioStream::OUTPUT_RATE_HZ +
           (tick % TICKS_PER_SECOND) * AudioStream::OUTPUT_RATE_HZ / TICKS_PER_SECOND;
}

// Rounds half away from zero and clips: plain arithmetic, the same on every run.
int16_t to_sample(float value) {
    const float scaled =
        std::clamp(value * float{AudioStream::LEVEL_FULL_SCALE}, -32768.0F, 32767.0F);
    return static_cast<int16_t>(scaled + (scaled >= 0.0F ? 0.5F : -0.5F));
}

}  // namespace

#if FROSTWICK_SOXR
// libsoxr, set up once: the grid rate to the host rate, 32-bit float in and out, the recipe
// made for 16-bit output (linear phase, and a shorter delay than the 20-bit one) and one
// thread, so the output depends on the input alone.
struct AudioStream::Resampler {
    soxr_t soxr = nullptr;

    Resampler() {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr = soxr_create(GRID_RATE_HZ, OUTPUT_RATE_HZ, CHANNELS, &error, &io, &quality, &runtime);
        if (error != nullptr) {
            std::fprintf(stderr, "machine: the resampler cannot start: %s\n", error);
            std::abort();
        }
    }
    ~Resampler() { soxr_delete(soxr); }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Resamples `frame_count` grid frames into `out`; with `flush`, drains the filter's tail
    // after them.
    void process(const float* in, size_t frame_count, bool flush, std::vector<float>& out) {
        out.clear();
        size_t consumed = 0;
        for (;;) {
            const auto room = static_cast<size_t>(static_cast<double>(frame_count - consumed) *
                                                  OUTPUT_RATE_HZ / GRID_RATE_HZ) +
                              1024;
            const size_t start = out.size() / CHANNELS;
            out.resize((start + room) * CHANNELS);
            size_t taken = 0;
            size_t made = 0;
            const bool draining = flush && consumed == frame_count;
            soxr_process(soxr, draining ? nullptr : in + consumed * CHANNELS,
                         frame_count - consumed, &taken, out.data() + start * CHANNELS, room,
                         &made);
            consumed += taken;
            out.resize((start + made) * CHANNELS);
            // Done when all input is taken (and, flushing, drained) and the output did not fill
            // the room it had.
            if (consumed == frame_count && made < room && (!flush || draining)) break;
        }
    }
};
#else
// A build without libsoxr (the browser's): each output frame is the mean of the grid over the
// frame's own span of time, centred on its moment. Exact in its timing and plain in its
// arithmetic, with a gentler low-pass than a band-limited filter.
struct AudioStream::Resampler {
    // Spans in units where a grid bin is BIN_SPAN wide and an output frame FRAME_SPAN: bin b
    // covers b x BIN_SPAN +- BIN_SPAN / 2, frame n covers n x FRAME_SPAN +- FRAME_SPAN / 2.
    static constexpr int64_t BIN_SPAN = 2 * int64_t{OUTPUT_RATE_HZ} * int64_t{GRID_TICKS};
    static constexpr int64_t FRAME_SPAN = 2 * int64_t{TICKS_PER_SECOND};

    std::vector<float> bins;  // grid frames still needed, from bin `first_bin` on
    int64_t first_bin = 0;
    int64_t next_frame = 0;

    static int64_t bin_at(int64_t position) {
        const int64_t shifted = position + BIN_SPAN / 2;
        return shifted >= 0 ? shifted / BIN_SPAN : -((-shifted + BIN_SPAN - 1) / BIN_SPAN);
    }

    void process(const float* in, size_t frame_count, bool flush, std::vector<float>& out) {
        out.clear();
        bins.insert(bins.end(), in, in + frame_count * CHANNELS);
        if (flush) bins.resize(bins.size() + 4 * CHANNELS, 0.0F);  // silence after the end
        const int64_t bins_end = first_bin + static_cast<int64_t>(bins.size() / CHANNELS);
        for (;;) {
            const int64_t low = next_frame * FRAME_SPAN - FRAME_SPAN / 2;
            const int64_t high = low + FRAME_SPAN;
            const int64_t last = bin_at(high - 1);
            if (last >= bins_end) break;
            double sum[CHANNELS] = {};
            // Bins before the first are silence, from before the stream began.
            for (int64_t bin = std::max(bin_at(low), first_bin); bin <= last; ++bin) {
                const int64_t overlap = std::min(high, bin * BIN_SPAN + BIN_SPAN / 2) -
                                        std::max(low, bin * BIN_SPAN - BIN_SPAN / 2);
                const float* value = bins.data() + (bin - first_bin) * CHANNELS;
                for (unsigned channel = 0; channel < CHANNELS; ++channel) {
                    sum[channel] += double{value[channel]} * static_cast<double>(overlap);
                }
            }
            for (unsigned channel = 0; channel < CHANNELS; ++channel) {
                out.push_back(static_cast<float>(sum[channel] / double{FRAME_SPAN}));
            }
            ++next_frame;
        }
        // Keep the bins the next frame starts from.
        const int64_t keep_from = std::clamp(bin_at(next_frame * FRAME_SPAN - FRAME_SPAN / 2),
                                             first_bin, bins_end);
        bins.erase(bins.begin(),
                   bins.begin() + static_cast<std::ptrdiff_t>((keep_from - first_bin) * CHANNELS));
        first_bin = keep_from;
    }
};
#endif

void AudioStream::Input::level_until(Tick until, int32_t left, int32_t right) {
    if (until <= known_until_) return;
    if (!stream_.finished_ && stream_.output_ == SoundOutput::resampled &&
        (left != 0 || right != 0)) {
        stream_.accumulate(known_until_, until, left, right);
    }
    known_until_ = until;
}

AudioStream::AudioStream(HostSink& sink, SoundOutput output) : sink_(sink), output_(output) {
    if (output_ == SoundOutput::resampled) resampler_ = std::make_unique<Resampler>();
}

AudioStream::~AudioStream() = default;

AudioStream::Input& AudioStream::add_input() {
    inputs_.push_back(Input(*this));
    return inputs_.back();
}

void AudioStream::accumulate(Tick from, Tick to, int32_t left, int32_t right) {
    from = std::max<Tick>(from + HALF_BIN, first_bin_ * GRID_TICKS);
    to += HALF_BIN;
    if (to <= from) return;
    const uint64_t first = from / GRID_TICKS;
    const uint64_t last = (to - 1) / GRID_TICKS;
    const auto bins = static_cast<size_t>(last - first_bin_ + 1);
    // The sums keep room beyond the bins in use, all zero, so they grow rarely.
    if (bins > bins_in_use_) {
        if (bins * CHANNELS > sums_.size()) sums_.resize(2 * bins * CHANNELS, 0);
        bins_in_use_ = bins;
    }
    int64_t* sum = sums_.data() + static_cast<size_t>(first - first_bin_) * CHANNELS;
    if (first == last) {
        const auto ticks = static_cast<int64_t>(to - from);
        sum[0] += int64_t{left} * ticks;
        sum[1] += int64_t{right} * ticks;
        return;
    }
    // A partial first bin, whole bins, a partial last bin.
    const auto head = static_cast<int64_t>((first + 1) * GRID_TICKS - from);
    sum[0] += int64_t{left} * head;
    sum[1] += int64_t{right} * head;
    const int64_t whole_left = int64_t{left} * static_cast<int64_t>(GRID_TICKS);
    const int64_t whole_right = int64_t{right} * static_cast<int64_t>(GRID_TICKS);
    for (uint64_t bin = first + 1; bin < last; ++bin) {
        sum += CHANNELS;
        sum[0] += whole_left;
        sum[1] += whole_right;
    }
    sum += CHANNELS;
    const auto tail = static_cast<int64_t>(to - last * GRID_TICKS);
    sum[0] += int64_t{left} * tail;
    sum[1] += int64_t{right} * tail;
}

Tick AudioStream::covered_until() const {
    Tick covered = NEVER;
    for (const Input& input : inputs_) covered = std::min(covered, input.known_until_);
    return covered == NEVER ? 0 : covered;
}

void AudioStream::render_until(Tick now) {
    if (output_ != SoundOutput::resampled || finished_) return;
    const Tick covered = std::min(covered_until(), now) + HALF_BIN;
    if (covered / GRID_TICKS < first_bin_ + GRID_BATCH) return;
    resample_ready(covered, false, 0);
}

void AudioStream::finish(Tick end) {
    if (output_ != SoundOutput::resampled || finished_) return;
    // Bins an input never reached hold nothing of it: it is silent from where it stood.
    resample_ready(std::max<Tick>(end + HALF_BIN, first_bin_ * GRID_TICKS), true, end);
    finished_ = true;
}

void AudioStream::resample_ready(Tick grid_until, bool flush, Tick end) {
    // The bins wholly covered; at the very end, the last partial bin too.
    uint64_t ready_end = grid_until / GRID_TICKS;
    if (flush && grid_until % GRID_TICKS != 0) ++ready_end;
    const auto count = static_cast<size_t>(ready_end - first_bin_);
    constexpr float scale = 1.0F / (float{GRID_TICKS} * float{LEVEL_FULL_SCALE});
    grid_.resize(count * CHANNELS);
    const size_t taken = std::min(bins_in_use_, count);
    for (size_t i = 0; i < taken * CHANNELS; ++i) grid_[i] = static_cast<float>(sums_[i]) * scale;
    std::fill(grid_.begin() + static_cast<std::ptrdiff_t>(taken * CHANNELS), grid_.end(), 0.0F);
    // The bins still in use move to the front; the room they leave is zero again.
    const size_t left_over = bins_in_use_ - taken;
    std::copy(sums_.begin() + static_cast<std::ptrdiff_t>(taken * CHANNELS),
              sums_.begin() + static_cast<std::ptrdiff_t>(bins_in_use_ * CHANNELS), sums_.begin());
    std::fill(sums_.begin() + static_cast<std::ptrdiff_t>(left_over * CHANNELS),
              sums_.begin() + static_cast<std::ptrdiff_t>(bins_in_use_ * CHANNELS), 0);
    bins_in_use_ = left_over;
    first_bin_ = ready_end;

    resampler_->process(grid_.data(), count, flush, resampled_);
    if (!flush) {
        emit(resampled_.data(), resampled_.size() / CHANNELS);
        return;
    }
    // The output stops exactly at `end`: the tail is cut there, or padded with silence if the
    // resampler gave slightly fewer frames than the time holds.
    const uint64_t wanted = frames_before(end);
    const uint64_t missing = wanted > frames_emitted_ ? wanted - frames_emitted_ : 0;
    resampled_.resize(static_cast<size_t>(missing) * CHANNELS, 0.0F);
    emit(resampled_.data(), resampled_.size() / CHANNELS);
}

void AudioStream::emit(const float* frames, size_t frame_count) {
    if (frame_count == 0) return;
    frames_.resize(frame_count * CHANNELS);
    for (size_t i = 0; i < frame_count * CHANNELS; ++i) frames_[i] = to_sample(frames[i]);
    sink_.audio(frames_.data(), frame_count, OUTPUT_FRAME.at(0, frames_emitted_));
    frames_emitted_ += frame_count;
}

}  // namespace machine
