// Everything a run writes besides the window: the recorder's pictures, --record-keys, --video
// and --wav. Opened before the run, in the order that says the first problem; armed on the
// machine's clock (the recorder's moments, the time bound, a stream's failure ending the run);
// and finished in one place, however the run ended: at its end, at a failure, or at a signal,
// where every output is finished as the run stood.
#pragma once

#include <chrono>
#include <iosfwd>
#include <memory>

#include "host/record/recorder.hpp"
#include "host/run/key_recording.hpp"
#include "host/run/options.hpp"
#include "host/run/run_input.hpp"
#include "host/run/sink_group.hpp"
#include "host/sound/audio_output.hpp"
#include "host/sound/wav_writer.hpp"
#include "host/video/video_recorder.hpp"
#include "host/window/window_input.hpp"
#include "machine/machine.hpp"

namespace host {

class RunOutputs {
  public:
    RunOutputs(const HostOptions& options, std::ostream& errors);

    Recorder& recorder() { return recorder_; }
    // Opens --record-keys (every key `input` hands the PC, the window's title saying so),
    // --video and --wav, each added to `sinks`; 0, or the exit code to leave with after the
    // one line that says why not.
    int open(SinkGroup& sinks, RunInput& input, WindowInput* window);
    // The recorder's moments, the streams' failures and the time bound, on `pc`'s clock.
    void arm(machine::Machine& pc);
    // After `pc.run()` returned `exit_code` in `wall` seconds: every output finished, --stats
    // printed (with the sound's figures from `sound` in the window), and the run's exit code.
    int finish(machine::Machine& pc, int exit_code, std::chrono::duration<double> wall,
               const AudioOutput* sound);

  private:
    const HostOptions& options_;
    std::ostream& errors_;
    Recorder recorder_;
    std::unique_ptr<KeyRecording> keys_;
    std::unique_ptr<VideoRecorder> video_;
    std::unique_ptr<WavWriter> wav_;
    bool stream_failed_ = false;
};

}  // namespace host
