// --record-keys: the keys pressed in a session, written as a key script that replays it. The
// file starts with the run's clock line and gets each key as it is pressed, so that a session
// that ends any way at all leaves every key before its end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/options.hpp"
#include "machine/scheduler.hpp"

namespace host {

class KeyRecording {
  public:
    // Creates `file` (replacing it) with the clock line; nothing, and why in `problem`, when
    // it cannot be written.
    static std::unique_ptr<KeyRecording> create(const std::filesystem::path& file,
                                                const TimeOfDay& start, std::string& problem);

    void record(machine::Tick when, uint16_t code);
    // True when every line reached the file; else why not in `problem`.
    bool finish(std::string& problem);

  private:
    KeyRecording(std::filesystem::path file, std::ofstream stream)
        : file_(std::move(file)), stream_(std::move(stream)) {}

    std::filesystem::path file_;
    std::ofstream stream_;
};

}  // namespace host
