#include "machine/machine.hpp"

#include <algorithm>
#include <type_traits>

namespace machine {

Machine::Machine(const MachineConfig& config, HostSink* sink, HostInput* input)
    : sink_(sink != nullptr ? *sink : default_sink_),
      input_(input),
      cpu_(memory_),
      pit_(scheduler_, pic_.line(0)),
      vga_(memory_, scheduler_, sink_, [this] { ask_input(); }),
      keyboard_(memory_),
      bios_(memory_, cpu_, *this, vga_, keyboard_),
      dos_(memory_, cpu_, *this, config.current_directory),
      dma_(memory_),
      audio_stream_(sink_, sink != nullptr ? config.sound_output : SoundOutput::off),
      speaker_(pit_, audio_stream_.add_input()) {
    speaker_.render_through(scheduler_);
    // The board's wiring: who answers which ports.
    ports_.claim(0x20, 0x21, pic_);
    ports_.claim(0x40, 0x43, pit_);
    ports_.claim(0x61, 0x61, pit_);
    ports_.claim(0x3C0, 0x3DF, vga_);
    ports_.claim(0x00, 0x0F, dma_);  // the 8237 and its page registers
    ports_.claim(0x81, 0x83, dma_);
    ports_.claim(0x87, 0x87, dma_);
    if (config.sound_card == SoundCard::sound_blaster_pro) {
        const uint16_t base = config.sound_blaster_port;
        sound_blaster_ = std::make_unique<SoundBlaster>(
            base, scheduler_, pic_.line(config.sound_blaster_irq), dma_.channel(1),
            audio_stream_.add_input(), config.dsp_reset);
        ports_.claim(base, static_cast<uint16_t>(base + SoundBlaster::PORT_COUNT - 1),
                     *sound_blaster_);
    }
    // What makes sound, and last the stream that mixes it (when it has anything to do). The
    // speaker, always there, renders first and is called straight (render_streams).
    if (sound_blaster_) add_stream(*sound_blaster_);
    if (audio_stream_.output() == SoundOutput::resampled) add_stream(audio_stream_);

    bios_.power_on();
    bios_.set_tick_count(config.start_bios_ticks);
}

Machine::~Machine() {
    if (platform::bound_or_null() == this) platform::bind(nullptr);
    // The host's actions let go last armed first: a long key script is armed latest moment
    // first, so each goes from the front of the queue, where leaving costs nothing, and a run
    // that ends with a million keys still to come ends at once.
    while (!host_actions_.empty()) host_actions_.pop_back();
}

void Machine::bind() {
    address_space = memory_.data();
    data_segment = layout_.data_segment;
    platform::bind(this);
}

void Machine::load_program(const platform::ProgramImage& image) {
    image_ = &image;
    layout_ = dos_.load_program(image);
    cpu_.set_program_code(layout_.code_segment, image.code_bytes);
    bind();
    if (image.initialise_data != nullptr) image.initialise_data();
    platform::CpuRegisters& registers = cpu_.registers();
    registers.ds = layout_.psp;
    registers.es = layout_.psp;
    registers.ss = layout_.stack_segment;
    registers.sp = layout_.stack_pointer;
}

int Machine::run() {
    bind();
    running_ = true;
    // DOS starts a program with interrupts enabled.
    cpu_.set_interrupt_flag(true);
    int code = 0;
    try {
        check_exit();
        if (image_ != nullptr && image_->entry != nullptr) image_->entry();
        // Falling off the end of the entry is a return to DOS with code 0.
        dos_.terminate(0);
    } catch (const platform::ProgramExit& exit) {
        code = exit.code;
    }
    running_ = false;
    // The sound up to the last moment of the run, the resampler's tail included (and the
    // speaker's last pulse, which ends there).
    sync_streams();
    speaker_.finish(scheduler_.now());
    audio_stream_.finish(scheduler_.now());
    return code;
}

void Machine::request_exit(uint8_t code) {
    if (exit_requested_) return;
    exit_requested_ = true;
    requested_exit_code_ = code;
}

void Machine::throw_exit() const {
    throw platform::ProgramExit{requested_exit_code_};
}

void Machine::ask_input() {
    if (input_ == nullptr) return;
    // While the host holds the pause, time stands still here and the host is asked again.
    do {
        input_report_.clear();
        input_->poll(scheduler_.now(), input_report_);
        for (const uint16_t key : input_report_.keys) keyboard_.push(key);
        if (input_report_.quit) request_exit(*input_report_.quit);
    } while (input_report_.paused && !exit_requested_);
}

void Machine::at(Tick when, std::function<void()> action) {
    auto timer = std::make_unique<Timer>(scheduler_, std::move(action));
    timer->arm_at(when);
    host_actions_.push_back(std::move(timer));
}

// --- time and interrupts ------------------------------------------------------------------------

void Machine::render_streams() {
    const Tick t = scheduler_.now();
    streams_synced_at_ = t;
    if (speaker_.render_due(t)) speaker_.render_until(t);
    Tick soonest = speaker_.render_from();
    for (StreamingDevice* stream : streams_) {
        if (stream->render_due(t)) stream->render_until(t);
        soonest = std::min(soonest, stream->render_from());
    }
    // Each device's tick as its rendering left it; a change after this asks for itself.
    scheduler_.set_render_wanted_at(soonest);
}

void Machine::take_interrupts() {
    while (interrupt_due()) {
        sync_streams();
        cpu_.external_interrupt(pic_.acknowledge());
    }
}

void Machine::run_until(Tick target) {
    take_interrupts();
    while (Timer* timer = scheduler_.take_due(target)) {
        sync_streams();
        Scheduler::fire(*timer);
        check_exit();
        take_interrupts();
    }
    scheduler_.set_now(target);
    check_exit();
}

void Machine::idle() {
    // Nothing can change until the next device event, so jump straight to it. The frame timer
    // always runs, so there is always a next event.
    const Tick due = scheduler_.next_due();
    if (due == NEVER) {
        run_until(scheduler_.now() + TICKS_PER_SECOND / 1000);
        return;
    }
    run_until(std::max(due, scheduler_.now()));
}

uint8_t Machine::in(uint16_t port) {
    sync_streams();
    const uint8_t value = ports_.read(port);
    spend(PORT_ACCESS_TICKS);
    return value;
}

void Machine::out(uint16_t port, uint8_t value) {
    sync_streams();
    ports_.write(port, value);
    spend(PORT_ACCESS_TICKS);
}

// --- the platform
// ---------------------------------------------------------------------------------

uint8_t Machine::port_in(uint16_t port) {
    return in(port);
}

void Machine::port_out(uint16_t port, uint8_t value) {
    out(port, value);
}

void Machine::enable_interrupts() {
    cpu_.set_interrupt_flag(true);
    take_interrupts();
    check_exit();
}

void Machine::load_stack(uint16_t segment, uint16_t pointer) {
    cpu_.registers().ss = segment;
    cpu_.registers().sp = pointer;
}

platform::FarPtr Machine::code_address(platform::Handler handler) {
    return cpu_.code_address(handler);
}

// Every BIOS and DOS call is written the one way: the firmware's work, then the call's time.
template <typename Work>
auto Machine::firmware_call(Tick cost, Work work) {
    if constexpr (std::is_void_v<decltype(work())>) {
        work();
        spend(cost);
    } else {
        auto result = work();
        spend(cost);
        return result;
    }
}

void Machine::bios_set_video_mode(uint8_t mode) {
    firmware_call(BIOS_CALL_TICKS, [&] { bios_.set_video_mode(mode); });
}

void Machine::bios_toggle_blink(uint8_t selector) {
    firmware_call(BIOS_CALL_TICKS, [&] { bios_.toggle_blink(selector); });
}

uint16_t Machine::bios_read_key() {
    return firmware_call(BIOS_CALL_TICKS, [&] { return bios_.read_key(); });
}

platform::KeyPeek Machine::bios_peek_key() {
    // Nothing waiting: nothing can change before the next device event.
    if (!keyboard_.key_waiting()) {
        idle();
        return platform::KeyPeek{};
    }
    return firmware_call(BIOS_CALL_TICKS, [&] { return bios_.peek_key(); });
}

platform::DosResult<uint16_t> Machine::dos_resize_block(uint16_t segment, uint16_t paragraphs) {
    return firmware_call(DOS_CALL_TICKS, [&] { return dos_.resize_block(segment, paragraphs); });
}

platform::DosResult<uint16_t> Machine::dos_allocate(uint16_t paragraphs) {
    return firmware_call(DOS_CALL_TICKS, [&] { return dos_.allocate(paragraphs); });
}

uint16_t Machine::dos_free(uint16_t segment) {
    return firmware_call(DOS_CALL_TICKS, [&] { return dos_.free(segment); });
}

platform::DosResult<uint16_t> Machine::dos_open(platform::FarPtr name, uint8_t access) {
    return firmware_call(DOS_CALL_TICKS, [&] { return dos_.open(name, access); });
}

uint16_t Machine::dos_close(uint16_t handle) {
    return firmware_call(DOS_CALL_TICKS, [&] { return dos_.close(handle); });
}

platform::DosResult<uint16_t> Machine::dos_read(uint16_t handle, platform::FarPtr buffer,
                                                uint16_t count) {
    return firmware_call(DOS_CALL_TICKS, [&] { return dos_.read(handle, buffer, count); });
}

platform::DosResult<uint32_t> Machine::dos_seek(uint16_t handle, platform::SeekOrigin origin,
                                                int32_t offset) {
    return firmware_call(DOS_CALL_TICKS, [&] { return dos_.seek(handle, origin, offset); });
}

uint16_t Machine::dos_find_first(platform::FarPtr name, uint16_t attributes) {
    return firmware_call(DOS_CALL_TICKS, [&] { return dos_.find_first(name, attributes); });
}

platform::FarPtr Machine::dos_get_dta() {
    return firmware_call(DOS_CALL_TICKS, [&] { return dos_.dta(); });
}

platform::DosTime Machine::dos_get_time() {
    return firmware_call(DOS_CALL_TICKS, [&] { return dos_.time(); });
}

platform::FarPtr Machine::dos_get_vector(uint8_t vector) {
    return firmware_call(DOS_CALL_TICKS, [&] { return dos_.get_vector(vector); });
}

void Machine::dos_set_vector(uint8_t vector, platform::FarPtr handler) {
    firmware_call(DOS_CALL_TICKS, [&] { dos_.set_vector(vector, handler); });
}

void Machine::dos_exit(uint8_t code) {
    dos_.terminate(code);
    throw platform::ProgramExit{code};
}

}  // namespace machine
