// Sound Blaster Pro: the DSP (ports base+6, +0Ah, +0Ch, +0Eh) and the mixer's index and data
// ports (base+4, +5), on a base port and an interrupt line of the machine's choosing, fed by
// an 8-bit DMA channel.
//
// DSP commands: 10h direct DAC, 14h single-cycle and 1Ch auto-initialised 8-bit DMA output,
// 40h time constant, 48h block length, D0h halt and D4h continue DMA, D1h and D3h speaker on
// and off, DAh end auto-initialised output after the block, E1h version (3.02), F2h raise the
// interrupt. Mixer registers: 00h reset and 0Eh (bit 1 stereo, bit 5 output filter bypass).
//
// Time: the reset's AAh answer, the write-busy time after each byte and the block-end
// interrupts all follow from virtual time. During DMA output byte k of a run is due at
// base + k x (256 - time constant) / 1,000,000 s, in exact integers. The card is a streaming
// device: bytes are fetched from the DMA channel, with memory as it is at that moment, only
// when the machine renders; the one scheduled event is the end of the running block (and the
// reset answer and the F2h request), so an idle stretch costs nothing.
//
// Stereo: with mixer bit 1 set the bytes go alternately to the left and the right channel,
// the first byte after a DSP reset or a write to register 0Eh to the left. (Some cards are
// said to swallow or swap the first byte; the program here does not depend on it, so no such
// quirk is modelled.) Direct DAC bytes go to both channels. The output filter is not modelled.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "machine/audio_stream.hpp"
#include "machine/dma.hpp"
#include "machine/irq_line.hpp"
#include "machine/port_bus.hpp"
#include "machine/scheduler.hpp"
#include "machine/stream.hpp"

namespace machine {

// How the card's DSP meets a reset.
enum class DspReset : uint8_t {
    answers,        // AAh, RESET_ANSWER_TICKS after the reset ends
    never_answers,  // a dead DSP: it never leaves reset, answers nothing, always reads busy
};

class SoundBlaster final : public PortDevice, public StreamingDevice {
  public:
    static constexpr uint8_t RESET_ANSWER = 0xAA;
    static constexpr Tick RESET_ANSWER_TICKS = 24;  // about 20 us after the reset ends
    static constexpr Tick WRITE_BUSY_TICKS = 3;     // about 2.5 us to take a byte
    static constexpr Tick IRQ_REQUEST_TICKS = 12;   // F2h: about 10 us
    static constexpr uint8_t VERSION_MAJOR = 3;
    static constexpr uint8_t VERSION_MINOR = 2;
    static constexpr uint16_t PORT_COUNT = 16;
    // The clock the DSP counts its time constant in: a byte every 256 - constant microseconds.
    static constexpr uint32_t DSP_CLOCK_HZ = 1000000;

    SoundBlaster(uint16_t base_port, Scheduler& scheduler, IrqLine& irq, DmaChannel& dma,
                 AudioStream::Input& output, DspReset reset = DspReset::answers);

    uint8_t port_read(uint16_t port) override;
    void port_write(uint16_t port, uint8_t value) override;
    void render_until(Tick now) override;

    uint16_t base_port() const { return base_port_; }
    // Sees every byte the DSP takes from DMA, with the tick it plays at (tests, tools).
    void set_byte_tap(std::function<void(Tick, uint8_t)> tap) { tap_ = std::move(tap); }
    // The DSP's byte clock in force: ticks per byte as a fraction.
    RationalPeriod byte_period() const { return byte_period_; }
    bool stereo() const { return (mixer_output_ & MIXER_STEREO) != 0; }
    bool speaker_on() const { return speaker_on_; }
    bool dma_running() const { return dma_mode_ != DmaMode::none && !dma_paused_; }

  private:
    static constexpr uint8_t MIXER_STEREO = 0x02;
    static constexpr uint8_t MIXER_FILTER_BYPASS = 0x20;

    enum class DmaMode : uint8_t { none, single_cycle, auto_initialised };

    void reset_begin();
    void reset_end();
    void answer_reset();
    void write_dsp(uint8_t value);
    void run_command(uint8_t command);
    void start_dma(DmaMode mode, uint32_t block_bytes);
    void restart_byte_clock();
    void plan_block_end();
    void on_block_end_timer();
    // The DAC takes each byte of a run at its tick (both sides, or the next side in stereo).
    void play(const Tick* due, const uint8_t* bytes, size_t count);
    void set_dac(Tick at, uint8_t left, uint8_t right);
    void queue_output(uint8_t value);
    void write_mixer(uint8_t index, uint8_t value);
    uint8_t read_mixer(uint8_t index) const;

    uint16_t base_port_;
    Scheduler& scheduler_;
    IrqLine& irq_;
    DmaChannel& dma_;
    AudioStream::Input& output_;
    DspReset reset_kind_;
    std::function<void(Tick, uint8_t)> tap_;
    Timer reset_timer_;
    Timer block_end_timer_;
    Timer irq_request_timer_;

    // The DSP.
    bool in_reset_ = false;
    bool answering_reset_ = false;
    Tick busy_until_ = 0;
    std::array<uint8_t, 16> output_queue_{};  // bytes for the program at base+0Ah
    uint8_t output_head_ = 0;
    uint8_t output_count_ = 0;
    uint8_t last_output_ = 0;
    uint8_t command_ = 0;  // the command collecting its argument bytes, 0 = none
    uint8_t arguments_needed_ = 0;
    std::array<uint8_t, 2> arguments_{};
    uint8_t argument_count_ = 0;
    bool speaker_on_ = false;
    uint8_t time_constant_ = 0;
    RationalPeriod byte_period_{uint64_t{TICKS_PER_SECOND} * 256, DSP_CLOCK_HZ};
    uint32_t block_bytes_ = 0x800;  // 48h: the auto-initialised block
    DmaMode dma_mode_ = DmaMode::none;
    bool dma_paused_ = false;
    bool exit_after_block_ = false;  // DAh
    uint32_t block_remaining_ = 0;
    Tick clock_base_ = 0;  // byte k of the run is due at byte_period_.at(base, k)
    uint64_t next_byte_ = 1;
    Tick next_due_ = 0;  // the tick of byte next_byte_
    // next_byte_ x the period's numerator, modulo its denominator: next_due_ moves on by a
    // whole step and this share, so no byte costs a division.
    uint64_t next_due_share_ = 0;
    Tick step_whole_ = 0;  // the period's numerator / denominator, and the rest
    uint64_t step_share_ = 0;

    // The DAC and the stereo switch.
    uint8_t dac_left_ = 0x80;
    uint8_t dac_right_ = 0x80;
    bool next_byte_right_ = false;

    // The mixer.
    uint8_t mixer_index_ = 0;
    uint8_t mixer_output_ = 0;  // register 0Eh
};

}  // namespace machine
