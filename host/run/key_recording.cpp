/*
 * Writes a key script one line at a time into an OutputFile: create puts the clock line first,
 * record adds a line per key, and finish commits the file.
 */
#include "host/run/key_recording.hpp"

namespace host {

std::unique_ptr<KeyRecording> KeyRecording::create(const std::filesystem::path& file,
                                                   const TimeOfDay& start, std::string& problem) {
    std::unique_ptr<KeyRecording> recording(new KeyRecording(file));
    if (const auto failure = recording->output_.open(file)) {
        problem = "--record-keys: cannot write '" + file.string() + "': " + *failure;
        return nullptr;
    }
    recording->write_line(key_file_clock_line(start));
    // write_line passes no result back, so a failed first write is asked for here.
    if (recording->output_.failed()) {
        problem =
            "--record-keys: cannot write '" + file.string() + "': " + recording->output_.error();
        return nullptr;
    }
    return recording;
}

// Nothing is reported from here; the caller learns of trouble in finish.
void KeyRecording::record(machine::Tick when, uint16_t code) {
    write_line(key_script_entry(when, code));
}

void KeyRecording::write_line(const std::string& line) {
    const std::string text = line + '\n';
    output_.write(text.data(), text.size());
}

bool KeyRecording::finish(std::string& problem) {
    const auto failure = output_.commit();
    if (!failure) return true;
    problem = "--record-keys: could not write all of '" + file_.string() + "': " + *failure;
    return false;
}

}  // namespace host
