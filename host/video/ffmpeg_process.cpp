#include "host/video/ffmpeg_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "host/output/encoder_report.hpp"
#include "host/output/encoder_spawn.hpp"
#include "host/run/interruption.hpp"

namespace host {
namespace {

// Writes as much of `size` bytes as a pipe that never waits takes now: how many, or nothing
// when the pipe is broken (the encoder has gone).
std::optional<size_t> write_what_fits(int fd, const uint8_t* bytes, size_t size) {
    size_t taken = 0;
    while (taken < size) {
        const ssize_t written = ::write(fd, bytes + taken, size - taken);
        if (written > 0) {
            taken += static_cast<size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            break;
        } else {
            return std::nullopt;
        }
    }
    return taken;
}

// The child's descriptors are set up by number, so ours stay clear of 0 to 3.
constexpr int FIRST_PRIVATE_DESCRIPTOR = 10;
// Big pipes save wake-ups: the video's is the most an unprivileged process may ask for.
constexpr int VIDEO_PIPE_BYTES = 1 << 20;
constexpr int AUDIO_PIPE_BYTES = 1 << 18;
// An encoder that has reported an error and then takes nothing for this long has given up.
constexpr std::chrono::milliseconds GAVE_UP_AFTER{1000};
constexpr int64_t GAVE_UP_STEP_MS = 250;

// A descriptor above the standard ones, closed on exec; -1 (and `fd` closed) on failure.
int private_descriptor(int fd) {
    if (fd < 0) return -1;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, FIRST_PRIVATE_DESCRIPTOR);
    ::close(fd);
    return moved;
}

void close_descriptor(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

struct Pipe {
    int read = -1;
    int write = -1;
    bool open(int size_bytes) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        read = private_descriptor(ends[0]);
        write = private_descriptor(ends[1]);
        if (read < 0 || write < 0) return false;
        // The default size works too, only with more wake-ups.
        (void)::fcntl(write, F_SETPIPE_SZ, size_bytes);
        return ::fcntl(write, F_SETFL, O_NONBLOCK) == 0;
    }
    void close() {
        close_descriptor(read);
        close_descriptor(write);
    }
};

}  // namespace

std::unique_ptr<FfmpegProcess> FfmpegProcess::start(const std::filesystem::path& program,
                                                    const std::vector<std::string>& arguments,
                                                    size_t frame_bytes, std::string& problem,
                                                    int output) {
    // A write to a pipe whose reader has gone must fail with EPIPE, not end this process.
    ::signal(SIGPIPE, SIG_IGN);

    Pipe video;
    Pipe audio;
    int errors = -1;
    if (std::FILE* report = std::tmpfile()) {
        errors = private_descriptor(::dup(::fileno(report)));
        std::fclose(report);
    }
    if (!video.open(VIDEO_PIPE_BYTES) || !audio.open(AUDIO_PIPE_BYTES) || errors < 0) {
        problem = std::string("cannot set up the pipes to ffmpeg: ") + std::strerror(errno);
        video.close();
        audio.close();
        close_descriptor(errors);
        return nullptr;
    }

    // The sound comes on descriptor 3.
    pid_t child = 0;
    const int spawned = frostwick_output::spawn_encoder(
        program, arguments,
        {.input = video.read, .output = output, .report = errors, .extra = audio.read}, child);
    close_descriptor(video.read);
    close_descriptor(audio.read);
    if (spawned != 0) {
        problem = "cannot start " + program.string() + ": " + std::strerror(spawned);
        video.close();
        audio.close();
        close_descriptor(errors);
        return nullptr;
    }
    track_child_process(child);
    return std::unique_ptr<FfmpegProcess>(
        new FfmpegProcess(child, video.write, audio.write, errors, frame_bytes));
}

FfmpegProcess::FfmpegProcess(pid_t child, int video, int audio, int errors, size_t frame_bytes)
    : child_(child), errors_(errors) {
    video_.fd = video;
    video_.limit = QUEUED_FRAMES * frame_bytes;
    audio_.fd = audio;
    audio_.limit = AUDIO_QUEUE_LIMIT;
}

FfmpegProcess::~FfmpegProcess() {
    if (!finished_) {
        close_descriptor(video_.fd);
        close_descriptor(audio_.fd);
        // What it made is discarded: nothing to wait for but its end.
        ::kill(child_, SIGKILL);
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        track_child_process(0);
    }
    close_descriptor(errors_);
}

void FfmpegProcess::stop_stalled(const char* how, std::chrono::milliseconds limit) {
    broken_ = true;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g seconds",
                  static_cast<double>(limit.count()) / 1000.0);
    stalled_ = std::string("ffmpeg ") + how + seconds + " and was stopped";
    ::kill(child_, SIGKILL);
}

bool FfmpegProcess::send(Output& output) {
    const auto taken =
        write_what_fits(output.fd, output.queue.data() + output.sent, output.waiting());
    if (!taken) {
        broken_ = true;
        return false;
    }
    output.sent += *taken;
    // Sent bytes leave the queue once they are half of it, so it neither grows nor shifts often.
    if (output.waiting() == 0) {
        output.queue.clear();
        output.sent = 0;
    } else if (output.sent >= output.queue.size() / 2) {
        output.queue.erase(output.queue.begin(),
                           output.queue.begin() + static_cast<ptrdiff_t>(output.sent));
        output.sent = 0;
    }
    return true;
}

bool FfmpegProcess::wait_and_send() {
    Output* outputs[] = {&video_, &audio_};
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + stall_limit_;
    for (;;) {
        pollfd watched[2]{};
        Output* polled[2]{};
        nfds_t count = 0;
        for (Output* output : outputs) {
            if (output->fd < 0 || output->waiting() == 0) continue;
            watched[count] = {output->fd, POLLOUT, 0};
            polled[count++] = output;
        }
        if (count == 0) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            stop_stalled("took nothing for ", stall_limit_);
            return false;
        }
        // In short steps, to see an encoder that has reported an error (all it says at its
        // log level) and then takes nothing: it has given up, and is not waited for in full.
        const int step = static_cast<int>(std::min<int64_t>(left.count() + 1, GAVE_UP_STEP_MS));
        const int ready = ::poll(watched, count, step);
        if (ready < 0) {
            if (errno == EINTR) continue;  // a signal: the run ends at its next picture
            broken_ = true;
            return false;
        }
        if (ready == 0) {
            struct stat report {};
            if (std::chrono::steady_clock::now() - started >= GAVE_UP_AFTER &&
                ::fstat(errors_, &report) == 0 && report.st_size > 0) {
                stop_stalled("took nothing after reporting an error, for ", GAVE_UP_AFTER);
                return false;
            }
            continue;
        }
        // Room, or an error that the write then reports.
        for (nfds_t index = 0; index < count; ++index) {
            if (watched[index].revents != 0 && !send(*polled[index])) return false;
        }
        return true;
    }
}

// Appends to the queue without letting it double: sent bytes make room first, and growth
// is to the limit and one write, the most it holds before the writer waits.
void FfmpegProcess::queue_bytes(Output& output, const uint8_t* bytes, size_t size) {
    if (size == 0) return;
    if (output.queue.size() + size > output.queue.capacity() && output.sent > 0) {
        output.queue.erase(output.queue.begin(),
                           output.queue.begin() + static_cast<ptrdiff_t>(output.sent));
        output.sent = 0;
    }
    if (output.queue.size() + size > output.queue.capacity()) {
        output.queue.reserve(std::max(output.queue.size() + size, output.limit + size));
    }
    output.queue.insert(output.queue.end(), bytes, bytes + size);
}

bool FfmpegProcess::write(Output& output, const uint8_t* bytes, size_t size) {
    if (broken_ || output.fd < 0) return false;
    // Straight into the pipe when nothing waits before these bytes; the rest is queued.
    size_t taken = 0;
    if (output.waiting() == 0) {
        const auto written = write_what_fits(output.fd, bytes, size);
        if (!written) {
            broken_ = true;
            return false;
        }
        taken = *written;
    }
    queue_bytes(output, bytes + taken, size - taken);
    // The other pipe may have room for what it has waiting.
    Output& other = &output == &video_ ? audio_ : video_;
    if (other.fd >= 0 && !send(other)) return false;
    while (output.waiting() > output.limit) {
        if (!wait_and_send()) return false;
    }
    return true;
}

bool FfmpegProcess::write_video(const uint8_t* bytes, size_t size) {
    return write(video_, bytes, size);
}

bool FfmpegProcess::write_audio(const uint8_t* bytes, size_t size) {
    return write(audio_, bytes, size);
}

std::string FfmpegProcess::reported_error() const {
    return frostwick_output::first_reported_line(errors_);
}

bool FfmpegProcess::finish(std::string& problem) {
    if (finished_) return false;
    // What is queued goes out before the pipes close.
    while (!broken_ && (video_.waiting() > 0 || audio_.waiting() > 0)) {
        if (!wait_and_send()) break;
    }
    close_descriptor(video_.fd);
    close_descriptor(audio_.fd);
    // Its inputs closed, ffmpeg encodes what it holds and ends; one that does not (its output
    // a FIFO nobody reads, say) is stopped.
    int status = 0;
    pid_t waited = 0;
    const auto deadline = std::chrono::steady_clock::now() + exit_limit_;
    while ((waited = ::waitpid(child_, &status, WNOHANG)) == 0 || (waited < 0 && errno == EINTR)) {
        if (std::chrono::steady_clock::now() >= deadline && stalled_.empty()) {
            stop_stalled("had not ended when its inputs had been closed for ", exit_limit_);
        }
        ::usleep(2000);
    }
    track_child_process(0);
    finished_ = true;
    if (!stalled_.empty()) {
        // An encoder that stopped over an error of its own (a full disk, say) said which.
        problem = reported_error();
        if (problem.empty()) problem = stalled_;
        return false;
    }
    const bool exited = waited == child_ && WIFEXITED(status);
    problem = reported_error();
    // At its log level ffmpeg says nothing but errors, and it ends well after some: the end of
    // its output not written (a full device, say) is one.
    if (exited && WEXITSTATUS(status) == 0 && !broken_) return problem.empty();
    if (!problem.empty()) return false;
    if (exited && WEXITSTATUS(status) != 0) {
        problem = "ffmpeg ended with exit code " + std::to_string(WEXITSTATUS(status));
    } else if (waited == child_ && WIFSIGNALED(status)) {
        problem = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
    } else {
        problem = "ffmpeg stopped reading what it was given";
    }
    return false;
}

}  // namespace host
