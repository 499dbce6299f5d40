/*
 * Opens the outputs of a run that are fed while it goes (key recording, video, WAV), arms the
 * moments at which the PC must act for them, and finishes them all when the run is over. The calls
 * go in that order: open creates the writers, arm hooks up whichever of them exist, and finish
 * closes them and settles the exit code. A problem before the run comes back from open as a
 * nonzero code; one during the run asks the PC to exit with 1. Signals are looked at throughout,
 * and their exit code takes precedence at the end.
 */
#include "host/run/run_outputs.hpp"

#include <unistd.h>

#include <cstdio>
#include <ostream>

#include "host/output/program_search.hpp"
#include "host/run/interruption.hpp"
#include "host/run/machine_setup.hpp"
#include "host/shared/time/virtual_seconds.hpp"
#include "host/video/ffmpeg_process.hpp"

namespace host {
namespace {

// The speed is virtual seconds over wall seconds: 60 s of virtual time in 2 s prints 30.0x, and a
// wall time of zero prints 0.0x instead of dividing by it. Without a sound output only this line
// appears.
void print_stats(machine::Tick virtual_ticks, std::chrono::duration<double> wall,
                 const AudioOutput* sound) {
    const double seconds = static_cast<double>(virtual_ticks) / machine::TICKS_PER_SECOND;
    std::fprintf(stderr, "frostwick: %.2f s of virtual time in %.3f s (%.1fx real time)\n", seconds,
                 wall.count(), wall.count() > 0 ? seconds / wall.count() : 0.0);
    if (sound == nullptr) return;
    const AudioStats stats = sound->stats();
    std::fprintf(stderr,
                 "frostwick: picture to sound offset over %zu pictures: median %.2f ms, 99th "
                 "percentile %.2f ms\n",
                 stats.pictures, stats.offset_median_ms, stats.offset_p99_ms);
    // Drift is the last tenth less the first, so 40 ms growing to 45 ms prints +5.0.
    std::fprintf(stderr,
                 "frostwick: sound queue %.1f to %.1f ms; first tenth %.1f ms, last tenth %.1f "
                 "ms (drift %+.1f ms)\n",
                 stats.queue_min_ms, stats.queue_max_ms, stats.queue_early_ms, stats.queue_late_ms,
                 stats.queue_late_ms - stats.queue_early_ms);
}

// A failed open's exit code: a FIFO nobody reads yet holds the open until a signal ends the
// wait, and then the signal's.
int failed_open() {
    return interrupting_signal() != 0 ? interrupted_exit_code() : 1;
}

}  // namespace

RunOutputs::RunOutputs(const HostOptions& options, std::ostream& errors)
    : options_(options), errors_(errors), recorder_(options, errors) {}

// Returns 0, or the exit code to leave with at the first output that fails; later ones are then
// not opened.
int RunOutputs::open(SinkGroup& sinks, RunInput& input, WindowInput* window) {
    std::string problem;
    if (options_.record_keys_file) {
        keys_ = KeyRecording::create(*options_.record_keys_file, options_.start_time, problem);
        if (!keys_) {
            errors_ << "frostwick: " << problem << "\n";
            return 1;
        }
        // The callback keeps this object's address and runs from the input's poll, so this object
        // must stay in place while the input can still be polled.
        input.record_keys([this](machine::Tick when, uint16_t code) { keys_->record(when, code); });
        if (window != nullptr) window->show_recording(true);
    }
    if (options_.video_file) {
        // Looked for before the trial run below, so that a missing program is reported without
        // that wait.
        const auto ffmpeg = frostwick_output::find_program("ffmpeg");
        if (!ffmpeg) {
            errors_ << "frostwick: --video needs the ffmpeg program (Debian package ffmpeg)\n";
            return 1;
        }
        const Progress progress = ::isatty(STDERR_FILENO) ? Progress::shown : Progress::hidden;
        // The expected length is worked out only when standard error is a terminal; otherwise 0 is
        // passed on.
        const machine::Tick expected =
            progress == Progress::shown ? expected_run_ticks(options_) : 0;
        // A signal during that trial run comes before any output is opened: nothing to finish.
        if (interrupting_signal() != 0) {
            errors_ << "frostwick: stopped by a signal before the run; nothing was written\n";
            return interrupted_exit_code();
        }
        video_ = VideoRecorder::start({*options_.video_file, options_.video_size, *ffmpeg, progress,
                                       options_.video_fps, expected, options_.look},
                                      errors_, problem);
        if (!video_) {
            errors_ << "frostwick: " << problem << "\n";
            return failed_open();
        }
        sinks.add(*video_);
    }
    if (options_.wav_file) {
        wav_ = WavWriter::create(*options_.wav_file, problem);
        if (!wav_) {
            errors_ << "frostwick: " << problem << "\n";
            return failed_open();
        }
        sinks.add(*wav_);
    }
    return 0;
}

// The callbacks armed here hold references to this object and to the PC, so both must last until
// the run ends. Writers are hooked up only if open has made them.
void RunOutputs::arm(machine::Machine& pc) {
    // A file the recorder cannot write ends the run with exit code 1.
    for (const Recorder::Moment& moment : recorder_.moments()) {
        // The request is copied into the callback, which runs long after this loop's variable is
        // gone.
        pc.at(moment.when, [this, &pc, request = moment.request] {
            if (!recorder_.at_moment(request, pc.vga().frame())) pc.request_exit(1);
        });
    }
    // A stream that fails ends the run there; its one line says why.
    const auto on_stream_failure = [this, &pc](const std::string& problem) {
        errors_ << "frostwick: " << problem << "\n";
        // Kept for finish, which hands it to the recorder.
        stream_failed_ = true;
        pc.request_exit(1);
    };
    if (wav_) wav_->on_failure(on_stream_failure);
    if (video_) video_->on_failure(on_stream_failure);
    // Armed last, so that a key or a dump due at the bound itself still happens.
    if (options_.time_bound) {
        // Keys are armed by RunInput::arm, so for a key due at the bound that call has to come
        // before this one.
        const machine::Tick bound = *options_.time_bound;
        pc.at(bound, [this, &pc, bound] {
            if (video_) video_->clear_progress();
            errors_ << "frostwick: stopped at the time bound of " << format_virtual_seconds(bound)
                    << " of virtual time\n";
            // Reaching the bound counts as a normal end, hence 0.
            pc.request_exit(0);
        });
    }
}

// Takes the run's own exit code and returns it only if every output was finished; a run that ended
// with 0 but whose WAV failed returns 1.
int RunOutputs::finish(machine::Machine& pc, int exit_code, std::chrono::duration<double> wall,
                       const AudioOutput* sound) {
    if (video_) video_->clear_progress();
    if (interrupting_signal() != 0) {
        errors_ << "frostwick: stopped by " << interrupting_signal_name() << " at "
                << format_virtual_seconds(pc.now())
                << " of virtual time; finishing the outputs there\n";
    }
    const bool recorded = recorder_.finish(pc.now(), pc.vga().frame(), stream_failed_);
    std::string problem;
    // An output that was not asked for counts as written. Each result gets a variable of its own,
    // so that one failure does not keep the outputs after it from being finished.
    const bool sound_written = !wav_ || wav_->finish(problem);
    problem.clear();
    const bool video_written = !video_ || video_->finish(problem);
    if (!problem.empty()) errors_ << "frostwick: " << problem << "\n";
    if (options_.stats) print_stats(pc.now(), wall, sound);
    problem.clear();
    const bool keys_written = !keys_ || keys_->finish(problem);
    if (!keys_written) errors_ << "frostwick: " << problem << "\n";
    // A run ended by a signal says so in its exit code, whatever its outputs did.
    if (interrupting_signal() != 0) return interrupted_exit_code();
    return recorded && sound_written && video_written && keys_written ? exit_code : 1;
}

}  // namespace host
