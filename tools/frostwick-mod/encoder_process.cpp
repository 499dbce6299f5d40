/*
 * Runs ffmpeg as a child fed through a pipe, with its error output collected in a temporary file.
 * start() sets up the descriptors and hands the surviving ones to the object, write() feeds the
 * pipe, and finish() or stop() ends the child. Both go through end_and_wait(), which closes the
 * pipe, reaps the child and sets the flag that keeps the destructor from stopping it again.
 */
#include "tools/frostwick-mod/encoder_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/output/encoder_report.hpp"
#include "host/output/encoder_spawn.hpp"

namespace frostwick_mod {

std::unique_ptr<EncoderProcess> EncoderProcess::start(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments,
                                                      int output, std::string& problem) {
    int input[2] = {-1, -1};
    // Close-on-exec keeps the write end out of the started program; a child holding its own copy
    // would never see its input end.
    if (::pipe2(input, O_CLOEXEC) != 0) {
        problem = std::string("cannot set up the pipe to ffmpeg: ") + std::strerror(errno);
        return nullptr;
    }
    // The report, in a file of its own that nothing names.
    FILE* report = std::tmpfile();
    // The duplicate keeps the unnamed file alive after fclose, which would otherwise delete it.
    const int errors = report != nullptr ? ::dup(::fileno(report)) : -1;
    if (report != nullptr) std::fclose(report);
    if (errors < 0) {
        ::close(input[0]);
        ::close(input[1]);
        problem = "cannot make a file for ffmpeg's report";
        return nullptr;
    }
    pid_t child = 0;
    // The parent's copy of the read end is closed next, started or not: while it stayed open, a
    // write after the child's death would fill the pipe and wait instead of failing.
    const int spawned = frostwick_output::spawn_encoder(
        program, arguments, {.input = input[0], .output = output, .report = errors}, child);
    ::close(input[0]);
    if (spawned != 0) {
        ::close(input[1]);
        ::close(errors);
        problem = std::string("cannot start ffmpeg: ") + std::strerror(spawned);
        return nullptr;
    }
    return std::unique_ptr<EncoderProcess>(new EncoderProcess(child, input[1], errors));
}

EncoderProcess::~EncoderProcess() {
    if (!finished_) stop();
    if (errors_ >= 0) ::close(errors_);
}

bool EncoderProcess::write(const void* bytes, std::size_t count) {
    const auto* from = static_cast<const char*>(bytes);
    while (count > 0 && input_ >= 0) {
        const ssize_t written = ::write(input_, from, count);
        if (written > 0) {
            // A pipe may take only part: if 4096 of 10000 bytes go, the next round offers the
            // remaining 5904.
            from += written;
            count -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            if (stop_flag_ != nullptr && *stop_flag_ != 0) return false;
        } else {
            return false;  // a broken pipe: it has gone
        }
    }
    return count == 0;
}

std::string EncoderProcess::reported_error() const {
    return frostwick_output::first_reported_line(errors_);
}

int EncoderProcess::end_and_wait() {
    // Closing comes before waiting, since the child reads until end of file and both sides would
    // otherwise wait for each other. The -1 makes later writes of any bytes return false.
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    finished_ = true;
    return status;
}

bool EncoderProcess::finish(std::string& problem) {
    const int status = end_and_wait();
    // The exit code alone decides success, so warnings in the report do not fail a run that ended
    // with 0.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const std::string reported = reported_error();
    if (!reported.empty()) {
        problem = "ffmpeg: " + reported;
    } else if (WIFEXITED(status)) {
        problem = "ffmpeg ended with exit code " + std::to_string(WEXITSTATUS(status));
    } else {
        problem = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
    }
    return false;
}

void EncoderProcess::stop() {
    // Once reaped, the process number may belong to another process, so it must not be signalled.
    if (finished_) return;
    ::kill(child_, SIGKILL);
    end_and_wait();
}

}  // namespace frostwick_mod
