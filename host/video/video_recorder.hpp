// --video: the run as an MP4 file, encoded by the ffmpeg program as the run goes.
//
// The video's time line is the run's virtual time, as the WAV's is. At the VGA's own rate,
// 25175000 / 359200 frames a second, frame k is the picture of retrace k, at its moment (the
// first retrace comes 13 ms into the run), in a time base in which every such moment is whole,
// so that no frame drifts however long the run. At a common rate instead (--video-fps 60, 50 or
// 30), frame k shows what the screen showed at k / rate seconds: the last retrace at or before
// that moment, found in integers (frame 0 shows the first). Only a picture that differs from the
// one before goes down the pipe, stamped with its frame number (a scene redraws a few times a
// second, not 70). At the VGA's rate the file holds just those pictures, each shown until the next:
// the encoder's work follows the changes, not the 70 frames a second. At a common rate ffmpeg
// repeats the last one for the frames in between, so that the file has every frame at a constant
// rate. The sound is the machine's own 48000 Hz stereo, placed on the same time line by the ticks
// it carries.
//
// The sound starts with the run and ends with the last frame (padded with silence to there); the
// encoder's priming is left out by the file's edit list, so sound and picture are in step to
// the sample, and the sound as decoded is the WAV's.
//
// The file is written as every output is (host/output): for a new or regular file (or the one a
// link leads to) ffmpeg writes the hidden temporary we made beside it, handed over as its
// standard output, and the file appears under its name, by our rename, only when the video is
// complete and not empty. After a
// failure, no file is left at all. A device, FIFO or "-" is never replaced: ffmpeg writes
// straight to it, as a fragmented MP4, which needs no going back; its header waits for the
// first fragment, so that it has the same edit lists as a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "host/output/output_file.hpp"
#include "host/run/interruption.hpp"
#include "host/run/options.hpp"
#include "host/shared/picture/crt_look.hpp"
#include "host/shared/picture/picture_renderer.hpp"
#include "host/shared/picture/window_scaler.hpp"
#include "host/video/ffmpeg_process.hpp"
#include "host/video/matroska_frames.hpp"
#include "host/video/video_frame_scaler.hpp"
#include "machine/host_sink.hpp"

namespace host {

enum class Progress : uint8_t { shown, hidden };

struct VideoSettings {
    std::filesystem::path file;
    VideoSize size;
    std::filesystem::path ffmpeg;  // the program, as found on PATH
    Progress progress = Progress::hidden;
    // Frames a second; 0 for the VGA's own rate.
    unsigned fps = 0;
    // The run's length in virtual time when known ahead (a time bound, the songs), for the
    // progress line's total and time left; 0 when unknown.
    machine::Tick expected_ticks = 0;
    // The CRT look: each picture is first scaled to the video's picture area the window's way
    // (sharp) and given the look there.
    Look look = Look::plain;
};

// The video's frame rate as a fraction of frames a second.
struct VideoRate {
    uint64_t numerator = 0;
    uint64_t denominator = 1;
};
VideoRate video_rate(unsigned fps);
// True for the VGA's own rate, where the video holds only the pictures that changed, each
// shown until the next (a variable frame rate on the VGA's frame grid); a common rate has every
// frame, for editors that want a constant rate.
bool shows_changes_only(VideoRate rate);
// "frostwick: video 1:23 of 4:50 (29%), 41.7x real time, 0:04 left", at most 79 columns;
// with no total (0), only the time done and the speed.
std::string progress_line(double done_seconds, double total_seconds, double wall_seconds);
// The first frame of a video at `rate` that shows retrace `retrace` (or a later one).
uint64_t first_frame_after_retrace(uint64_t retrace, VideoRate rate);

// The arguments ffmpeg is started with, `output` the name it is to write.
std::vector<std::string> ffmpeg_arguments(const std::string& output, VideoRate rate);

class VideoRecorder final : public machine::HostSink {
  public:
    static constexpr uint32_t AUDIO_RATE_HZ = 48000;

    // Creates the temporary file and starts ffmpeg, or returns nothing and says why.
    static std::unique_ptr<VideoRecorder> start(const VideoSettings& settings,
                                                std::ostream& messages, std::string& problem);
    ~VideoRecorder() override;
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Called once, with a one-line message, when ffmpeg stops taking what it is given.
    void on_failure(std::function<void(const std::string&)> handler) {
        on_failure_ = std::move(handler);
    }
    void present(machine::FrameOffer& offer) override;
    void audio(const int16_t* frames, size_t frame_count, machine::Tick tick) override;
    // After the run: ends the streams together, waits for ffmpeg and puts the file under its
    // name. False when there is no video, with the message unless it was already reported
    // through the failure handler; nothing is left behind then.
    bool finish(std::string& problem);
    // Takes the progress line off the terminal, so that another message can have the line.
    void clear_progress();

    // Frames of the video so far, and how many of them went down the pipe.
    uint64_t frames() const { return first_frame_after_retrace(retraces_, rate_); }
    uint64_t frames_sent() const { return frames_sent_; }

  private:
    VideoRecorder(const VideoSettings& settings, std::ostream& messages,
                  frostwick_output::OutputFile output, std::unique_ptr<FfmpegProcess> process);
    void send_frame(uint64_t frame);
    // image_ into the video frame, with the look asked for.
    void scale_picture();
    // The video's time so far, in seconds.
    double seconds() const;
    // Sends the held sound that the frames written so far cover.
    void release_audio();
    void send_audio(const uint8_t* bytes, size_t size);
    void fail();
    void show_progress();
    void discard_temporary();

    VideoSettings settings_;
    std::ostream& messages_;
    frostwick_output::OutputFile output_;
    std::unique_ptr<FfmpegProcess> process_;
    std::function<void(const std::string&)> on_failure_;
    VideoFrameScaler scaler_;
    MatroskaFrames stream_;
    RgbaImage image_;
    // The CRT look's picture at the picture area's size, and what it is made with.
    std::vector<uint32_t> look_dots_;
    std::vector<uint32_t> look_box_;
    RgbaImage look_image_;
    WindowScaler look_scaler_;
    CrtLook crt_look_;

    VideoRate rate_;
    // The machine's frame the current video frame was made from.
    machine::FramePtr kept_;
    // The machine's frame the last frame sent was made from.
    machine::FramePtr sent_picture_;
    // Retraces seen: the video covers their time.
    uint64_t retraces_ = 0;
    uint64_t frames_sent_ = 0;
    uint64_t last_frame_sent_ = 0;
    // The current video frame, made but not yet sent: at a rate below the VGA's, a later
    // picture may still take its frame number.
    bool waiting_ = false;
    uint64_t waiting_frame_ = 0;

    // Sound, in frames of the run's time line (0 at its start): sent up to
    // `audio_sent_`; `held_` continues from there, waiting for the pictures to cover it.
    uint64_t audio_sent_ = 0;
    std::vector<uint8_t> held_;
    std::vector<uint8_t> silence_;

    bool failed_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point last_progress_;
    bool progress_on_screen_ = false;
};

}  // namespace host
