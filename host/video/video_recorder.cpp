#include "host/video/video_recorder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <ostream>
#include <thread>

#include "machine/audio_stream.hpp"
#include "machine/host_sink.hpp"

namespace host {
namespace {

constexpr uint32_t CHANNELS = 2;
constexpr uint32_t AUDIO_FRAME_BYTES = CHANNELS * 2;

// The retraces' timing, as the machine offers it.
const machine::FrameTiming TIMING = machine::frame_timing();
// The first retrace, 13 ms into the run, in dots of the clock the VGA's frames are stamped in.
const uint64_t FIRST_RETRACE_DOTS = TIMING.dots_to_first_retrace;
static_assert(machine::AudioStream::OUTPUT_RATE_HZ == VideoRecorder::AUDIO_RATE_HZ);

// How far the progress line lets time pass between its updates.
constexpr std::chrono::milliseconds PROGRESS_INTERVAL{250};
// The longest progress line: one column short of an 80-column terminal, whose cursor would
// otherwise wrap onto the next line.
constexpr size_t PROGRESS_COLUMNS = 79;

using Wide = unsigned __int128;

// Where frame 0 lies on the run's time line, in dots: at the VGA's rate frame k is retrace k,
// so the frames start with the first retrace; a common rate's frames start with the run.
uint64_t start_dots(VideoRate rate) {
    return shows_changes_only(rate) ? FIRST_RETRACE_DOTS : 0;
}

// The end of `frames` frames at `rate`, in frames of the sound from the run's start (to the
// nearest).
uint64_t audio_frames_for(uint64_t frames, VideoRate rate) {
    const Wide per_second = Wide{TIMING.dots_per_second} * rate.numerator;
    const Wide time = Wide{start_dots(rate)} * rate.numerator +
                      Wide{frames} * rate.denominator * TIMING.dots_per_second;
    return static_cast<uint64_t>((2 * time * VideoRecorder::AUDIO_RATE_HZ + per_second) /
                                 (2 * per_second));
}

// The first sound frame at or after `tick`, on the 48000 Hz time line from tick 0: the frame
// the machine's sound stream stamped with that tick.
uint64_t audio_frame_at(machine::Tick tick) {
    const uint64_t seconds = tick / machine::TICKS_PER_SECOND;
    const uint64_t rest = tick % machine::TICKS_PER_SECOND;
    return seconds * VideoRecorder::AUDIO_RATE_HZ +
           (rest * VideoRecorder::AUDIO_RATE_HZ + machine::TICKS_PER_SECOND - 1) /
               machine::TICKS_PER_SECOND;
}

void put16(uint8_t* at, int16_t sample) {
    const auto value = static_cast<uint16_t>(sample);
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

unsigned encoder_threads() {
    constexpr unsigned MOST = 10;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? MOST : std::min(cores, MOST);
}

// "what 'file': reason", the shape of every message about the video.
std::string quoted_problem(const char* what, const std::filesystem::path& file,
                           const std::string& reason) {
    std::string message(what);
    message.append("'").append(file.string()).append("': ").append(reason);
    return message;
}

// The MP4 for an output that is written straight (a device, a FIFO, standard output): in
// fragments, each complete when written, instead of an index moved to the front at the end.
// The header waits for the first fragment, when the streams' first times are known: only then
// can it carry the edit lists a regular file has (the picture held back to the first retrace,
// the encoder's priming left out), where a header written at once would have none and every
// time would be moved by the priming.
constexpr const char* STREAMED_MOVFLAGS = "+frag_keyframe+empty_moov+default_base_moof+delay_moov";

}  // namespace

VideoRate video_rate(unsigned fps) {
    if (fps == 0) return {TIMING.dots_per_second, TIMING.dots_per_frame};
    return {fps, 1};
}

bool shows_changes_only(VideoRate rate) {
    return rate.numerator == TIMING.dots_per_second && rate.denominator == TIMING.dots_per_frame;
}

// Retrace j is at FIRST_RETRACE_DOTS + j x DOTS_PER_FRAME dots and frame k at k / rate seconds
// from frame 0's start: the first frame at or after the retrace is the ceiling of the retrace's
// time in frames. The first picture also stands for the moments before it.
uint64_t first_frame_after_retrace(uint64_t retrace, VideoRate rate) {
    if (retrace == 0) return 0;
    const Wide dots =
        (Wide{FIRST_RETRACE_DOTS} + Wide{retrace} * TIMING.dots_per_frame - start_dots(rate)) *
        rate.numerator;
    const Wide per_frame = Wide{TIMING.dots_per_second} * rate.denominator;
    return static_cast<uint64_t>((dots + per_frame - 1) / per_frame);
}

std::vector<std::string> ffmpeg_arguments(const std::string& output, VideoRate rate) {
    const std::string frame_rate =
        std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
    std::vector<std::string> arguments;
    const auto add = [&arguments](std::initializer_list<std::string> words) {
        arguments.insert(arguments.end(), words);
    };
    add({"-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y"});
    // The times as given, not moved to start the picture at 0: a picture that starts after the
    // sound becomes the file's edit list.
    add({"-copyts"});
    // Every input parameter is given, so nothing needs probing: ffmpeg opens its inputs one
    // after the other, and probing one would wait for bytes queued behind the other.
    const std::initializer_list<std::string> no_probing = {"-probesize", "32", "-analyzeduration",
                                                           "0"};
    // The frames that changed, as the scaler makes them, each with its time.
    add(no_probing);
    add({"-fpsprobesize", "0", "-f", "matroska", "-thread_queue_size", "16", "-i", "pipe:0"});
    // The sound.
    add(no_probing);
    add({"-f", "s16le", "-ar", std::to_string(VideoRecorder::AUDIO_RATE_HZ), "-ac",
         std::to_string(CHANNELS), "-thread_queue_size", "256", "-i", "pipe:3"});
    add({"-map", "0:v:0", "-map", "1:a:0"});
    if (shows_changes_only(rate)) {
        // Each picture as sent, at its retrace's moment, shown until the next: the times count
        // in a time base in which the first retrace and the frame period are both whole, in
        // the track's own time scale and the edit list's too, so every time stays exact. A key
        // frame at the first picture from every 5 s on, for seeking (x264's own interval counts
        // pictures, which here are far apart).
        const uint64_t scale = rate.numerator / std::gcd(rate.numerator, rate.denominator);
        add({"-fps_mode", "passthrough", "-enc_time_base:v", "1/" + std::to_string(scale),
             "-video_track_timescale", std::to_string(scale), "-movie_timescale",
             std::to_string(scale), "-force_key_frames:v", "expr:gte(t,n_forced*5)"});
    } else {
        // Every frame, at the exact rate: the ones not sent repeat the one before. The filter
        // puts each sent frame on its own frame number and ends on the last; ffmpeg's own
        // constant-rate mode would show a change up to a frame early and pad the end.
        add({"-vf", "fps=" + frame_rate, "-fps_mode", "passthrough"});
    }
    // The fastest preset, and a constant quantiser rather than a quality target (which costs a
    // look-ahead pass over every frame), keep up with a headless run; with no deblocking filter
    // the pixel edges also stay crisp. Up to ten encoder threads, each a frame, and no
    // look-ahead queue between them: more of either only wait on each other. At most 350
    // frames between key frames (5 s at the VGA's rate).
    add({"-c:v", "libx264", "-preset", "ultrafast", "-qp", "18", "-threads",
         std::to_string(encoder_threads()), "-x264-params", "sync-lookahead=0", "-g", "350"});
    add({"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range",
         "tv"});
    // AAC's fast coder: its default one alone would take a third of ffmpeg's time, which
    // encodes the sound on the same thread as it feeds the picture to the encoder.
    add({"-c:a", "aac", "-aac_coder", "fast", "-b:a", "192k"});
    // The index at the front, so that a player can start before the whole file has arrived.
    add({"-movflags", "+faststart", "-f", "mp4", output});
    return arguments;
}

std::unique_ptr<VideoRecorder> VideoRecorder::start(const VideoSettings& settings,
                                                    std::ostream& messages, std::string& problem) {
    frostwick_output::OutputFile output;
    if (const auto failure = output.open(settings.file)) {
        problem = quoted_problem("cannot write the video ", settings.file, *failure);
        return nullptr;
    }
    const bool straight = output.kind() == frostwick_output::OutputFile::Kind::direct;
    std::vector<std::string> arguments;
    if (straight) {
        // ffmpeg writes to the descriptor we opened, as its standard output.
        arguments = ffmpeg_arguments("pipe:1", video_rate(settings.fps));
        for (std::string& word : arguments) {
            if (word == "+faststart") word = STREAMED_MOVFLAGS;
        }
    } else {
        // The temporary we opened, given to ffmpeg as its standard output and named as the
        // file that descriptor is, so that it can seek and read it back for the index at the
        // front; by no path of the folder, which may be renamed during the run.
        arguments = ffmpeg_arguments("file:/proc/self/fd/1", video_rate(settings.fps));
    }
    std::string reason;
    std::unique_ptr<FfmpegProcess> process = FfmpegProcess::start(
        settings.ffmpeg, arguments, size_t{settings.size.width} * settings.size.height * 3 / 2,
        reason, output.descriptor());
    if (!process) {
        problem = reason;
        return nullptr;
    }
    std::unique_ptr<VideoRecorder> recorder(
        new VideoRecorder(settings, messages, std::move(output), std::move(process)));
    const std::vector<uint8_t>& header = recorder->stream_.header();
    if (!recorder->process_->write_video(header.data(), header.size())) {
        recorder->process_->finish(reason);
        problem = quoted_problem("ffmpeg could not make the video ", settings.file, reason);
        return nullptr;
    }
    return recorder;
}

VideoRecorder::VideoRecorder(const VideoSettings& settings, std::ostream& messages,
                             frostwick_output::OutputFile output,
                             std::unique_ptr<FfmpegProcess> process)
    : settings_(settings),
      messages_(messages),
      output_(std::move(output)),
      process_(std::move(process)),
      scaler_(settings.size),
      stream_(settings.size, video_rate(settings.fps).numerator,
              video_rate(settings.fps).denominator, start_dots(video_rate(settings.fps)),
              TIMING.dots_per_second),
      rate_(video_rate(settings.fps)),
      started_(std::chrono::steady_clock::now()),
      last_progress_(started_) {}

VideoRecorder::~VideoRecorder() {
    // A recorder never finished leaves nothing behind.
    process_.reset();
    discard_temporary();
}

void VideoRecorder::discard_temporary() {
    output_.abandon();
}

void VideoRecorder::present(machine::FrameOffer& offer) {
    if (failed_) return;
    // Retrace k is at the VGA's frame k. Were one ever missed, the frame before stands in for
    // it, as for any frame not sent, so every later frame keeps its time.
    const uint64_t retrace = offer.frame_number() > 0 ? offer.frame_number() - 1 : retraces_;
    const uint64_t frame = first_frame_after_retrace(retrace, rate_);
    const machine::FramePtr& shown = offer.frame();
    if (!kept_ || machine::shows_differently(*shown, *kept_)) {
        // A picture made for an earlier frame number that no later retrace took is due.
        if (waiting_ && waiting_frame_ < frame) send_frame(waiting_frame_);
        render_picture(*shown, image_);
        scale_picture();
        kept_ = shown;
        waiting_ = true;
        waiting_frame_ = frame;
    }
    retraces_ = std::max(retraces_, retrace + 1);
    // Its frame number is settled once the next retrace belongs to a later frame.
    if (waiting_ && first_frame_after_retrace(retraces_, rate_) > waiting_frame_) {
        send_frame(waiting_frame_);
    }
    release_audio();
    if (settings_.progress == Progress::shown) show_progress();
}

void VideoRecorder::scale_picture() {
    if (settings_.look != Look::crt) {
        scaler_.scale(image_);
        return;
    }
    const VideoFrameScaler::Area area = scaler_.picture_area();
    look_dots_.resize(size_t{image_.width} * image_.height);
    std::memcpy(look_dots_.data(), image_.bytes.data(), look_dots_.size() * 4);
    look_box_.resize(size_t{area.width} * area.height);
    const WindowScaler::Box box{look_box_.data(), size_t{area.width} * 4, area.width, area.height};
    // Only what changed is scaled and given the look again; RGBA bytes, red first.
    for (const WindowScaler::Area& part :
         look_scaler_.draw(look_dots_.data(), image_.width, image_.height, box, false)) {
        crt_look_.apply(box.pixels, box.pitch_bytes, area.width, area.height, part.x, part.y,
                        part.width, part.height, {0, 8, 16});
    }
    look_image_.width = area.width;
    look_image_.height = area.height;
    look_image_.bytes.resize(look_box_.size() * 4);
    std::memcpy(look_image_.bytes.data(), look_box_.data(), look_image_.bytes.size());
    scaler_.scale(look_image_);
}

void VideoRecorder::send_frame(uint64_t frame) {
    waiting_ = false;
    if (failed_) return;
    const std::vector<uint8_t>& prefix = stream_.frame_prefix(frame);
    const std::vector<uint8_t>& bytes = scaler_.frame();
    if (!process_->write_video(prefix.data(), prefix.size()) ||
        !process_->write_video(bytes.data(), bytes.size())) {
        fail();
        return;
    }
    last_frame_sent_ = frame;
    ++frames_sent_;
    sent_picture_ = kept_;
}

void VideoRecorder::audio(const int16_t* frames, size_t frame_count, machine::Tick tick) {
    if (failed_ || frame_count == 0) return;
    // On the run's time line, as the WAV has it: the sound before the first picture is kept.
    const uint64_t start = audio_frame_at(tick);
    uint64_t held_until = audio_sent_ + held_.size() / AUDIO_FRAME_BYTES;
    // A gap (none in a normal run) is silence; sound that overlaps what is already there would
    // only repeat it.
    if (start > held_until) {
        held_.resize(held_.size() + (start - held_until) * AUDIO_FRAME_BYTES, 0);
        held_until = start;
    }
    const uint64_t overlap = held_until - start;
    if (overlap >= frame_count) return;
    const size_t first_used = static_cast<size_t>(overlap);
    const size_t used = frame_count - first_used;
    const size_t offset = held_.size();
    held_.resize(offset + used * AUDIO_FRAME_BYTES);
    for (size_t sample = 0; sample < used * CHANNELS; ++sample) {
        put16(&held_[offset + 2 * sample], frames[first_used * CHANNELS + sample]);
    }
    release_audio();
}

void VideoRecorder::release_audio() {
    if (failed_ || held_.empty()) return;
    const uint64_t covered = audio_frames_for(frames(), rate_);
    if (covered <= audio_sent_) return;
    const size_t frames = static_cast<size_t>(
        std::min<uint64_t>(covered - audio_sent_, held_.size() / AUDIO_FRAME_BYTES));
    send_audio(held_.data(), frames * AUDIO_FRAME_BYTES);
    held_.erase(held_.begin(), held_.begin() + static_cast<ptrdiff_t>(frames * AUDIO_FRAME_BYTES));
}

void VideoRecorder::send_audio(const uint8_t* bytes, size_t size) {
    if (failed_) return;
    if (!process_->write_audio(bytes, size)) {
        fail();
        return;
    }
    audio_sent_ += size / AUDIO_FRAME_BYTES;
}

void VideoRecorder::fail() {
    if (failed_) return;
    failed_ = true;
    clear_progress();
    // The reason is ffmpeg's own, known once it has ended.
    std::string reason;
    process_->finish(reason);
    if (on_failure_) {
        on_failure_(quoted_problem("ffmpeg could not make the video ", settings_.file, reason));
    }
}

bool VideoRecorder::finish(std::string& problem) {
    clear_progress();
    if (failed_) {
        // Already reported, when it happened.
        discard_temporary();
        return false;
    }
    if (retraces_ == 0) {
        process_.reset();
        discard_temporary();
        problem = "the run ended before its first picture; the video '";
        problem.append(settings_.file.string()).append("' was not written");
        return false;
    }
    const uint64_t frames = this->frames();
    if (waiting_ && waiting_frame_ < frames) {
        send_frame(waiting_frame_);
    } else if (waiting_) {
        // The last retrace's moment was after the video's last frame: its picture is never
        // shown, and the frames up to the end show the one sent before it.
        waiting_ = false;
        render_picture(*sent_picture_, image_);
        scale_picture();
    }
    // The last frame is sent again if it was a repeat, so that the stream reaches it.
    if (last_frame_sent_ + 1 < frames) send_frame(frames - 1);
    // The sound ends where the last frame does: what is held beyond is dropped, what is
    // missing is silence.
    release_audio();
    const uint64_t end = audio_frames_for(frames, rate_);
    while (!failed_ && audio_sent_ < end) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(end - audio_sent_, 4800));
        silence_.assign(count * AUDIO_FRAME_BYTES, 0);
        send_audio(silence_.data(), silence_.size());
    }
    if (failed_) {
        // The encoder failed while the last frames went out, and that was reported then.
        discard_temporary();
        return false;
    }
    std::string reason;
    if (!process_->finish(reason)) {
        failed_ = true;
        discard_temporary();
        problem = quoted_problem("ffmpeg could not make the video ", settings_.file, reason);
        return false;
    }
    // An encoder that ends well but wrote nothing made no video.
    struct stat status {};
    if (output_.kind() == frostwick_output::OutputFile::Kind::replaced &&
        (::fstat(output_.descriptor(), &status) != 0 || status.st_size == 0)) {
        discard_temporary();
        problem = quoted_problem("ffmpeg could not make the video ", settings_.file,
                                 "it ended without writing anything");
        return false;
    }
    // Synced (ffmpeg wrote the same file) and renamed into place.
    if (const auto failure = output_.commit()) {
        discard_temporary();
        problem = quoted_problem("cannot write the video ", settings_.file, *failure);
        return false;
    }
    if (settings_.progress == Progress::shown) {
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started_;
        // The frames the file holds: at the VGA's rate, the pictures sent.
        const uint64_t in_file = shows_changes_only(rate_) ? frames_sent_ : frames;
        char line[160];
        std::snprintf(line, sizeof line,
                      "frostwick: wrote the video '%s': %.2f s, %llu frames in %.1f s (%.1fx "
                      "real time)\n",
                      settings_.file.c_str(), seconds(), static_cast<unsigned long long>(in_file),
                      wall.count(), wall.count() > 0 ? seconds() / wall.count() : 0.0);
        messages_ << line << std::flush;
    }
    return true;
}

double VideoRecorder::seconds() const {
    return static_cast<double>(start_dots(rate_)) / TIMING.dots_per_second +
           static_cast<double>(frames()) * static_cast<double>(rate_.denominator) /
               static_cast<double>(rate_.numerator);
}

std::string progress_line(double done, double total, double wall) {
    const auto clock = [](double seconds) {
        // Far beyond any run, but kept inside what the rounding can hold.
        const auto whole =
            static_cast<unsigned long long>(std::llround(std::clamp(seconds, 0.0, 1e15)));
        char text[32];
        std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
        return std::string(text);
    };
    const double speed = wall > 0 ? done / wall : 0;
    std::string line = "frostwick: video " + clock(done);
    char text[96];
    if (total > 0) {
        std::snprintf(text, sizeof text, " of %s (%.0f%%)", clock(total).c_str(),
                      std::min(100.0, 100 * done / total));
        line += text;
    }
    std::snprintf(text, sizeof text, ", %.1fx real time", speed);
    line += text;
    if (total > 0 && speed > 0) {
        line += ", " + clock((total - std::min(done, total)) / speed) + " left";
    }
    if (line.size() > PROGRESS_COLUMNS) line.resize(PROGRESS_COLUMNS);
    return line;
}

void VideoRecorder::show_progress() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_progress_ < PROGRESS_INTERVAL) return;
    last_progress_ = now;
    const std::chrono::duration<double> wall = now - started_;
    const double total =
        settings_.expected_ticks > 0
            ? static_cast<double>(settings_.expected_ticks) / machine::TICKS_PER_SECOND
            : 0.0;
    messages_ << '\r' << progress_line(seconds(), total, wall.count()) << "\x1b[K" << std::flush;
    progress_on_screen_ = true;
}

void VideoRecorder::clear_progress() {
    if (!progress_on_screen_) return;
    messages_ << "\r\x1b[K" << std::flush;
    progress_on_screen_ = false;
}

}  // namespace host
