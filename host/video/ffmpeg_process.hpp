// The ffmpeg program as a child process fed through two pipes: raw video on its standard input
// and raw audio on its descriptor 3 ("pipe:3"). It is started from an argument vector, never a
// shell, so nothing in the arguments (the output file's name among them) is interpreted on the
// way.
//
// Neither pipe is ever waited on alone. ffmpeg reads its inputs in an order of its own (at the
// start it reads from the first until it knows it, then from the second), so a write that
// does not fit is queued here and the run goes on; only when a queue grows past its limit does
// the writer wait, and then it feeds both pipes as each takes bytes. So ffmpeg never waits for
// bytes that sit behind a full pipe.
//
// An encoder that takes nothing for STALL_LIMIT while bytes wait (or for a second once it has
// reported an error: it has given up), or that does not end within EXIT_LIMIT of its inputs
// closing, is killed and reported: no run waits on it for ever. It
// runs in a process group of its own, so that the terminal's Ctrl+C reaches frostwick alone,
// which then ends the video properly.
//
// What ffmpeg says on its standard error goes to an unnamed temporary file, read back only when
// it fails, so a chatty ffmpeg can never block on a pipe nobody reads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {

class FfmpegProcess {
  public:
    // Starts `program` with `arguments` (not counting the program itself), or returns nothing
    // and says why in `problem`. `frame_bytes` is the size of one video frame. Its standard
    // output is `output` when given (for "pipe:1"), else nowhere.
    static std::unique_ptr<FfmpegProcess> start(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments,
                                                size_t frame_bytes, std::string& problem,
                                                int output = -1);
    // A process never finished is stopped and waited for.
    ~FfmpegProcess();
    FfmpegProcess(const FfmpegProcess&) = delete;
    FfmpegProcess& operator=(const FfmpegProcess&) = delete;

    // Queue `bytes` for the video pipe or the audio pipe and send what the pipes take now;
    // wait only while that pipe's queue is over its limit. False once the process has stopped
    // reading (it failed; `finish` tells why).
    bool write_video(const uint8_t* bytes, size_t size);
    bool write_audio(const uint8_t* bytes, size_t size);
    // Ends both inputs, waits for the process and returns true when it succeeded; otherwise
    // `problem` holds the first line of what it reported (or how it ended).
    bool finish(std::string& problem);

    // How much each queue holds before the writer waits: a few frames (enough for ffmpeg to
    // open the sound while the pictures wait; ffmpeg keeps a queue of its own behind the pipe,
    // so more here only costs memory), and a few seconds of sound.
    static constexpr size_t QUEUED_FRAMES = 4;
    static constexpr size_t AUDIO_QUEUE_LIMIT = size_t{1} << 20;
    static constexpr std::chrono::seconds STALL_LIMIT{10};
    static constexpr std::chrono::seconds EXIT_LIMIT{30};
    // Shorter bounds, for tests.
    void set_limits(std::chrono::milliseconds stall, std::chrono::milliseconds exit) {
        stall_limit_ = stall;
        exit_limit_ = exit;
    }

  private:
    // One of the two pipes, with the bytes it has not taken yet.
    struct Output {
        int fd = -1;
        size_t limit = 0;
        std::vector<uint8_t> queue;
        size_t sent = 0;  // of `queue`
        size_t waiting() const { return queue.size() - sent; }
    };

    FfmpegProcess(pid_t child, int video, int audio, int errors, size_t frame_bytes);
    bool write(Output& output, const uint8_t* bytes, size_t size);
    static void queue_bytes(Output& output, const uint8_t* bytes, size_t size);
    // Sends what `output` has queued until its pipe is full.
    bool send(Output& output);
    // Waits until a pipe with bytes queued takes some, and sends them.
    bool wait_and_send();
    std::string reported_error() const;
    // Kills the process for taking nothing, and says so from then on.
    void stop_stalled(const char* how, std::chrono::milliseconds limit);

    pid_t child_;
    Output video_;
    Output audio_;
    int errors_;
    bool broken_ = false;
    bool finished_ = false;
    std::string stalled_;  // why it was killed, if it was
    std::chrono::milliseconds stall_limit_ = STALL_LIMIT;
    std::chrono::milliseconds exit_limit_ = EXIT_LIMIT;
};

}  // namespace host
