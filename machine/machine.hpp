// The virtual PC: one object that owns every unit and wires them together, and that is the
// platform the DOS program runs on.
//
// Time moves only when the program spends it: each platform call costs a small fixed time, and
// while time moves the due device events run in order and, when the interrupt flag is set and
// the interrupt controller has a request, the handler runs right there, inside the call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "machine/audio_stream.hpp"
#include "machine/bios.hpp"
#include "machine/cpu.hpp"
#include "machine/dma.hpp"
#include "machine/dos.hpp"
#include "machine/host_input.hpp"
#include "machine/host_sink.hpp"
#include "machine/keyboard.hpp"
#include "machine/memory.hpp"
#include "machine/pic.hpp"
#include "machine/pit.hpp"
#include "machine/port_bus.hpp"
#include "machine/scheduler.hpp"
#include "machine/sound_blaster.hpp"
#include "machine/speaker.hpp"
#include "machine/stream.hpp"
#include "machine/system_bus.hpp"
#include "machine/vga.hpp"
#include "system/platform.hpp"

namespace machine {

// What a platform call costs in virtual time.
inline constexpr Tick PORT_ACCESS_TICKS = 1;  // an ISA bus cycle, about a microsecond
inline constexpr Tick PAUSE_TICKS = 1;
inline constexpr Tick BIOS_CALL_TICKS = 12;  // about 10 microseconds
inline constexpr Tick DOS_CALL_TICKS = 60;   // about 50 microseconds

enum class SoundCard : uint8_t { sound_blaster_pro, none };

struct MachineConfig {
    // The host folder that stands for the current directory.
    std::filesystem::path current_directory = ".";
    // The BIOS tick count at power-on: the time of day the run starts at (midnight by default).
    uint32_t start_bios_ticks = 0;
    // The sound card: a Sound Blaster Pro on DMA channel 1 at a base port (210h-260h) and an
    // interrupt line (2-7), or none, which leaves the PC speaker. 220h and line 7 are the
    // card's factory setting.
    SoundCard sound_card = SoundCard::sound_blaster_pro;
    uint16_t sound_blaster_port = 0x220;
    uint8_t sound_blaster_irq = 7;
    DspReset dsp_reset = DspReset::answers;  // never_answers: a dead DSP, for tests
    // Whether the sound is mixed and resampled for the host. Without a sink nobody listens,
    // and the machine skips it whatever this says.
    SoundOutput sound_output = SoundOutput::resampled;
};

class Machine final : public platform::Platform, private SystemBus {
  public:
    // The host's two seams: the sink the frames and the sound go to, and the input asked once
    // per retrace. Either may be null: nobody watches, nobody types.
    explicit Machine(const MachineConfig& config = {}, HostSink* sink = nullptr,
                     HostInput* input = nullptr);
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Loads a program image (and binds this machine as the program's platform).
    void load_program(const platform::ProgramImage& image);
    const ProgramLayout& program_layout() const { return layout_; }
    // Makes this machine the one the program's platform calls reach.
    void bind();
    // Runs the loaded program from its entry until it exits; returns its exit code.
    int run();
    // Ends the running program at the next moment time moves (the window was closed, a time
    // bound was reached): `run` then returns `code`.
    void request_exit(uint8_t code);
    bool exit_requested() const { return exit_requested_; }

    // Runs `action` when virtual time reaches `when` (key scripts, screenshots, time bounds).
    void at(Tick when, std::function<void()> action);
    // What the host has to say (keys, an end, a pause), asked at each retrace and, by a host
    // whose input has a moment of its own (a scripted key's), at that moment too.
    void ask_input();
    // Lets time pass outside the program (tests): due events run, interrupts are taken, and
    // the sound devices have fetched everything that fell due by the end.
    void run_for(Tick ticks) {
        spend(ticks);
        sync_streams();
    }
    void add_stream(StreamingDevice& stream) {
        streams_.push_back(&stream);
        stream.render_through(scheduler_);
        streams_synced_at_ = NEVER;
    }

    Tick now() const override { return scheduler_.now(); }
    Memory& memory() { return memory_; }
    Scheduler& scheduler() { return scheduler_; }
    Cpu& cpu() { return cpu_; }
    PortBus& ports() { return ports_; }
    Pic& pic() { return pic_; }
    Pit& pit() { return pit_; }
    Vga& vga() { return vga_; }
    Keyboard& keyboard() { return keyboard_; }
    Bios& bios() { return bios_; }
    Dos& dos() { return dos_; }
    Dma& dma() { return dma_; }
    Speaker& speaker() { return speaker_; }
    SoundBlaster* sound_blaster() { return sound_blaster_.get(); }  // null when there is none
    AudioStream& audio_stream() { return audio_stream_; }

    // --- the platform -------------------------------------------------------------------------
    uint8_t port_in(uint16_t port) override;
    void port_out(uint16_t port, uint8_t value) override;
    void disable_interrupts() override { cpu_.set_interrupt_flag(false); }
    void enable_interrupts() override;
    bool interrupts_enabled() const override { return cpu_.interrupt_flag(); }
    platform::CpuRegisters registers() const override { return cpu_.registers(); }
    void load_data_segment(uint16_t segment) override { cpu_.registers().ds = segment; }
    void load_stack(uint16_t segment, uint16_t pointer) override;
    platform::FarPtr code_address(platform::Handler handler) override;
    void chain_to(platform::FarPtr code) override { cpu_.run_code(code); }
    void pause() override { spend(PAUSE_TICKS); }
    void bios_set_video_mode(uint8_t mode) override;
    void bios_toggle_blink(uint8_t selector) override;
    uint16_t bios_read_key() override;
    platform::KeyPeek bios_peek_key() override;
    platform::DosResult<uint16_t> dos_resize_block(uint16_t segment, uint16_t paragraphs) override;
    platform::DosResult<uint16_t> dos_allocate(uint16_t paragraphs) override;
    uint16_t dos_free(uint16_t segment) override;
    platform::DosResult<uint16_t> dos_open(platform::FarPtr name, uint8_t access) override;
    uint16_t dos_close(uint16_t handle) override;
    platform::DosResult<uint16_t> dos_read(uint16_t handle, platform::FarPtr buffer,
                                           uint16_t count) override;
    platform::DosResult<uint32_t> dos_seek(uint16_t handle, platform::SeekOrigin origin,
                                           int32_t offset) override;
    uint16_t dos_find_first(platform::FarPtr name, uint16_t attributes) override;
    platform::FarPtr dos_get_dta() override;
    platform::DosTime dos_get_time() override;
    platform::FarPtr dos_get_vector(uint8_t vector) override;
    void dos_set_vector(uint8_t vector, platform::FarPtr handler) override;
    [[noreturn]] void dos_exit(uint8_t code) override;

  private:
    // --- the firmware's view (SystemBus) -------------------------------------------------------
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;
    void spend(Tick ticks) override { run_until(scheduler_.now() + ticks); }
    void idle() override;
    // A firmware call: does its work, then spends its cost, and gives back what the work gave.
    template <typename Work>
    auto firmware_call(Tick cost, Work work);

    // Lets time run to `target` (not before now): the interrupts due now are taken, then each
    // timer due by then fires in turn with the interrupts it brings.
    void run_until(Tick target);
    // Whether the CPU takes an interrupt now: the flag set and the controller asking.
    bool interrupt_due() const { return cpu_.interrupt_flag() && pic_.interrupt_pending(); }
    // Takes every interrupt due now, each with the streams rendered up to its moment.
    void take_interrupts();
    // Lets every stream render up to now. Asked before every port access, timer and
    // interrupt, but only a step of time gives a stream anything new to render: at the tick
    // it last rendered to, it has nothing to add; and none has anything before the tick the
    // scheduler holds as the streams' soonest wish.
    void sync_streams() {
        const Tick now = scheduler_.now();
        if (now != streams_synced_at_ && now >= scheduler_.render_wanted_at()) render_streams();
    }
    void render_streams();
    void check_exit() {
        if (exit_requested_ && running_) throw_exit();
    }
    [[noreturn]] void throw_exit() const;

    HostSink default_sink_;
    HostSink& sink_;
    HostInput* input_;
    InputReport input_report_;
    Memory memory_;
    Scheduler scheduler_;
    Cpu cpu_;
    PortBus ports_;
    Pic pic_;
    Pit pit_;
    Vga vga_;
    Keyboard keyboard_;
    Bios bios_;
    Dos dos_;
    Dma dma_;
    AudioStream audio_stream_;
    Speaker speaker_;
    std::unique_ptr<SoundBlaster> sound_blaster_;

    std::vector<StreamingDevice*> streams_;  // after the speaker, in the order they render
    Tick streams_synced_at_ = NEVER;         // the tick every stream has rendered up to
    std::vector<std::unique_ptr<Timer>> host_actions_;
    const platform::ProgramImage* image_ = nullptr;
    ProgramLayout layout_{};
    bool running_ = false;
    bool exit_requested_ = false;
    uint8_t requested_exit_code_ = 0;
};

}  // namespace machine
