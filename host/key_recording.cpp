/*
 * Opens a key script with its clock line, appends one flushed line per key, and at the end turns
 * the stream's state into a verdict.
 */
#include "host/key_recording.hpp"

#include <cerrno>
#include <cstring>

namespace host {

std::unique_ptr<KeyRecording> KeyRecording::create(const std::filesystem::path& file,
                                                   const TimeOfDay& start, std::string& problem) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    // Flushing here makes a failed first write show in the same check as a failed open.
    if (stream) stream << key_file_clock_line(start) << '\n' << std::flush;
    if (!stream) {
        problem = "--record-keys: cannot write '" + file.string() + "': " + std::strerror(errno);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<KeyRecording>(new KeyRecording(file, std::move(stream)));
}

void KeyRecording::record(machine::Tick when, uint16_t code) {
    stream_ << key_script_entry(when, code) << '\n' << std::flush;
}

bool KeyRecording::finish(std::string& problem) {
    // A failed write in record leaves the stream failed and close does not clear that, so one test
    // covers them all.
    stream_.close();
    if (stream_) return true;
    problem = "--record-keys: could not write all of '" + file_.string() + "'";
    return false;
}

}  // namespace host
