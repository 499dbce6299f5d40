// --record-keys: the keys pressed in a session, written as a key script that replays it. The
// file starts with the run's clock line and gets each key as it is pressed, by the rules of
// every output (host/output): it takes its name when the run ends, however it ends, short of a
// second Ctrl+C, which leaves nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "host/output/output_file.hpp"
#include "host/run/options.hpp"
#include "machine/scheduler.hpp"

namespace host {

class KeyRecording {
  public:
    // Opens `file` (a file there is replaced when the run ends) and writes the clock line;
    // nothing, and why in `problem`, when it cannot be written.
    static std::unique_ptr<KeyRecording> create(const std::filesystem::path& file,
                                                const TimeOfDay& start, std::string& problem);

    void record(machine::Tick when, uint16_t code);
    // True when every line reached the file and it took its name; else why not in `problem`.
    bool finish(std::string& problem);

  private:
    explicit KeyRecording(std::filesystem::path file) : file_(std::move(file)) {}
    void write_line(const std::string& line);

    std::filesystem::path file_;
    frostwick_output::OutputFile output_;
};

}  // namespace host
