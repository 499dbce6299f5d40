#include "web/page_run.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "demo/program.hpp"
#include "host/virtual_seconds.hpp"

namespace web {
namespace {

constexpr uint32_t GRAPHICS_MEMORY = 0xA0000;
constexpr uint32_t TEXT_MEMORY = 0xB8000;
constexpr size_t GRAPHICS_BYTES = size_t{host::GRAPHICS_WIDTH} * host::GRAPHICS_HEIGHT;
constexpr size_t TEXT_BYTES = size_t{host::TEXT_COLUMNS} * host::TEXT_ROWS * 2;
constexpr size_t BYTES_PER_FRAME = 4;  // left and right, 16 bits each

machine::MachineConfig machine_config(const PageOptions& options,
                                      const std::filesystem::path& songs, ClockTime local_time) {
    machine::MachineConfig config;
    config.current_directory = songs;
    const ClockTime start = options.clock.value_or(local_time);
    config.start_bios_ticks =
        machine::bios_ticks_for_time(start.hour, start.minute, start.second, 0);
    config.sound_card =
        options.sound_blaster ? machine::SoundCard::sound_blaster_pro : machine::SoundCard::none;
    return config;
}

}  // namespace

std::string hex_digits(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::vector<uint8_t> screen_dump_bytes(machine::Machine& machine) {
    const uint8_t* memory = machine.memory().data();
    if (machine.vga().mode() != machine::VideoMode::graphics) {
        return {memory + TEXT_MEMORY, memory + TEXT_MEMORY + TEXT_BYTES};
    }
    std::vector<uint8_t> bytes(memory + GRAPHICS_MEMORY, memory + GRAPHICS_MEMORY + GRAPHICS_BYTES);
    for (unsigned index = 0; index < 256; ++index) {
        const auto entry = machine.vga().dac_entry(static_cast<uint8_t>(index));
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    return bytes;
}

uint64_t frames_before(machine::Tick tick) {
    constexpr uint64_t RATE_HZ = machine::AudioStream::OUTPUT_RATE_HZ;
    return (tick / machine::TICKS_PER_SECOND) * RATE_HZ +
           (tick % machine::TICKS_PER_SECOND) * RATE_HZ / machine::TICKS_PER_SECOND;
}

PageRun::PageRun(const PageOptions& options, const std::filesystem::path& songs,
                 ClockTime local_time, PageDisplay& display)
    : options_(options),
      display_(display),
      machine_(machine_config(options, songs, local_time), this) {
    kept_bytes_.resize(GRAPHICS_BYTES);
    machine_.load_program(frostwick_program_image());
    // In the command line's order: keys, then dumps, then the stop, so that what is due at the
    // same tick happens in that order.
    for (const host::ScriptedKey& key : options_.keys) {
        machine_.at(key.when, [this, code = key.code] { machine_.keyboard().push(code); });
    }
    for (const Moment& dump : options_.dumps) {
        machine_.at(dump.tick, [this, &dump] {
            const std::vector<uint8_t> bytes = screen_dump_bytes(machine_);
            Fnv1a64 hash;
            hash.add(bytes.data(), bytes.size());
            display_.log("dump " + dump.text + " " + hex_digits(hash.value()));
        });
    }
    if (options_.sound) sound_frames_wanted_ = frames_before(options_.sound->tick);
    if (options_.stop) {
        machine_.at(options_.stop->tick, [this] { machine_.request_exit(0); });
    }
}

int PageRun::run() {
    const int exit_code = machine_.run();
    if (unshown_) show_kept();
    const machine::Tick end = machine_.now();
    for (const Moment& dump : options_.dumps) {
        if (dump.tick > end) {
            display_.log("dump " + dump.text + " unreached: the run ended at " +
                         host::format_virtual_seconds(end));
        }
    }
    if (options_.sound && !sound_logged_) {
        display_.log("sound " + options_.sound->text + " unreached: the run ended at " +
                     host::format_virtual_seconds(end));
    }
    display_.log("done");
    return exit_code;
}

void PageRun::present(const machine::Picture& picture) {
    keys_.clear();
    display_.take_keys(keys_);
    // A full buffer drops the key, as the BIOS does.
    for (const uint16_t code : keys_) machine_.keyboard().push(code);
    if (picture_changed(picture)) {
        keep(picture);
        unshown_ = true;
    }
    if (unshown_ && display_.wants_picture()) show_kept();
    display_.wait_until(picture.tick);
}

void PageRun::show_kept() {
    machine::Picture picture = kept_;
    const bool graphics = picture.mode == machine::VideoMode::graphics;
    picture.pixels = graphics ? kept_bytes_.data() : nullptr;
    picture.cells = graphics ? nullptr : kept_bytes_.data();
    host::render_picture(picture, image_);
    display_.show(image_, picture.tick);
    unshown_ = false;
}

bool PageRun::picture_changed(const machine::Picture& picture) const {
    if (!have_kept_) return true;
    const machine::Picture& last = kept_;
    if (picture.mode != last.mode || picture.palette != last.palette) return true;
    if (picture.mode == machine::VideoMode::graphics) {
        return std::memcmp(picture.pixels, kept_bytes_.data(), GRAPHICS_BYTES) != 0;
    }
    return picture.bright_backgrounds != last.bright_backgrounds ||
           picture.blink_visible != last.blink_visible ||
           picture.cursor_visible != last.cursor_visible ||
           picture.cursor_column != last.cursor_column || picture.cursor_row != last.cursor_row ||
           picture.cursor_start_line != last.cursor_start_line ||
           picture.cursor_end_line != last.cursor_end_line ||
           std::memcmp(picture.cells, kept_bytes_.data(), TEXT_BYTES) != 0;
}

void PageRun::keep(const machine::Picture& picture) {
    kept_ = picture;
    kept_.pixels = nullptr;
    kept_.cells = nullptr;
    if (picture.mode == machine::VideoMode::graphics) {
        std::memcpy(kept_bytes_.data(), picture.pixels, GRAPHICS_BYTES);
    } else {
        std::memcpy(kept_bytes_.data(), picture.cells, TEXT_BYTES);
    }
    have_kept_ = true;
}

void PageRun::audio(const int16_t* frames, size_t frame_count, machine::Tick tick) {
    if (options_.sound && !sound_logged_) {
        const uint64_t take =
            std::min<uint64_t>(frame_count, sound_frames_wanted_ - sound_frames_hashed_);
        sound_hash_.add(reinterpret_cast<const uint8_t*>(frames),
                        static_cast<size_t>(take) * BYTES_PER_FRAME);
        sound_frames_hashed_ += take;
        if (sound_frames_hashed_ == sound_frames_wanted_) {
            sound_logged_ = true;
            display_.log("sound " + options_.sound->text + " " + hex_digits(sound_hash_.value()));
        }
    }
    display_.play(frames, frame_count, tick);
}

}  // namespace web
