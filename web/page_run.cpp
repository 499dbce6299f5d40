/*
 * Connects the machine to the display for one run. The constructor schedules the keys, dumps and
 * stop; during the run the machine calls back with frames, sound and requests for input, and these
 * are passed on or answered from the display. The kept frame and the sound hash carry over between
 * those calls, and once the machine returns, the run shows a frame still owed and logs the moments
 * that were not reached.
 */
#include "web/page_run.hpp"

#include <algorithm>

#include "demo/program.hpp"
#include "host/shared/picture/screen_dump.hpp"
#include "host/shared/time/virtual_seconds.hpp"
#include "machine/vga.hpp"

namespace web {
namespace {

constexpr size_t BYTES_PER_FRAME = 4;  // left and right, 16 bits each

machine::MachineConfig machine_config(const PageOptions& options,
                                      const std::filesystem::path& songs,
                                      host::TimeOfDay local_time) {
    machine::MachineConfig config;
    config.current_directory = songs;
    const host::TimeOfDay start = options.clock.value_or(local_time);
    config.start_bios_ticks =
        machine::bios_ticks_for_time(start.hour, start.minute, start.second, start.hundredths);
    config.sound_card =
        options.sound_blaster ? machine::SoundCard::sound_blaster_pro : machine::SoundCard::none;
    return config;
}

}  // namespace

// Whole seconds and the remainder are scaled apart, so a large tick is never multiplied by the
// rate, which could overflow. The remainder rounds down: 1.5 seconds gives 48000 + 24000 = 72000
// frames.
uint64_t frames_before(machine::Tick tick) {
    constexpr uint64_t RATE_HZ = machine::AudioStream::OUTPUT_RATE_HZ;
    return (tick / machine::TICKS_PER_SECOND) * RATE_HZ +
           (tick % machine::TICKS_PER_SECOND) * RATE_HZ / machine::TICKS_PER_SECOND;
}

PageRun::PageRun(const PageOptions& options, const std::filesystem::path& songs,
                 host::TimeOfDay local_time, PageDisplay& display)
    : options_(options),
      display_(display),
      machine_(machine_config(options, songs, local_time), this, this),
      keys_(options_.keys) {
    machine_.load_program(frostwick_program_image());
    // In the command line's order: keys, then dumps, then the stop, so that what is due at the
    // same tick happens in that order.
    keys_.arm(machine_);
    // Each callback holds a reference into options_.dumps, so that vector must not change, nor
    // this object move, while the machine can still call it.
    for (const Moment& dump : options_.dumps) {
        machine_.at(dump.tick, [this, &dump] {
            const machine::FramePtr now = machine_.vga().frame();
            const host::ScreenDump bytes = host::screen_dump(*now);
            Fnv1a64 hash;
            hash.add(bytes.screen.data(), bytes.screen.size());
            hash.add(bytes.dac.data(), bytes.dac.size());
            display_.log("dump " + dump.text + " " + hex_digits(hash.value()));
        });
    }
    // A moment too early for one whole frame gives 0; the first audio call then logs the hash of
    // no bytes.
    if (options_.sound) sound_frames_wanted_ = frames_before(options_.sound->tick);
    if (options_.stop) {
        machine_.at(options_.stop->tick, [this] { machine_.request_exit(0); });
    }
}

int PageRun::run() {
    const int exit_code = machine_.run();
    // The display may have declined the last change, so it is shown before the closing lines.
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

void PageRun::present(machine::FrameOffer& offer) {
    const machine::FramePtr& frame = offer.frame();
    // An unchanged picture leaves the older frame, and its tick, in place. unshown_ outlasts the
    // call, so a change the display declines is offered again at a later retrace unless a newer
    // one replaces it.
    if (!kept_ || machine::shows_differently(*frame, *kept_)) {
        kept_ = frame;
        unshown_ = true;
    }
    if (unshown_ && display_.wants_frame()) show_kept();
    display_.wait_until(offer.tick());
}

void PageRun::poll(machine::Tick tick, machine::InputReport& report) {
    // A full buffer drops a key, as the BIOS does. Keys typed first, as they came before this
    // moment; then the script's due keys.
    display_.take_keys(report.keys);
    keys_.take_due(tick, report.keys);
    report.paused = display_.held();
}

void PageRun::show_kept() {
    display_.show(kept_);
    unshown_ = false;
}

void PageRun::audio(const int16_t* frames, size_t frame_count, machine::Tick tick) {
    if (options_.sound && !sound_logged_) {
        // Only frames before the moment are hashed: with 72000 wanted and 71500 done, a block of
        // 1000 adds 500 frames, or 2000 bytes, and the line is logged. The cap also keeps the
        // subtraction from wrapping below zero. The whole block is still played.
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
