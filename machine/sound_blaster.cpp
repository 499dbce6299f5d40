#include "machine/sound_blaster.hpp"

#include <algorithm>
#include <array>

namespace machine {

namespace {

constexpr uint16_t MIXER_INDEX = 0x04;
constexpr uint16_t MIXER_DATA = 0x05;
constexpr uint16_t DSP_RESET = 0x06;
constexpr uint16_t DSP_READ_DATA = 0x0A;
constexpr uint16_t DSP_WRITE = 0x0C;
constexpr uint16_t DSP_READ_STATUS = 0x0E;

constexpr uint8_t STATUS_SET = 0xFF;  // bit 7 set; the other bits read as 1 on real cards
constexpr uint8_t STATUS_CLEAR = 0x7F;

constexpr uint8_t MIXER_RESET = 0x00;
constexpr uint8_t MIXER_OUTPUT = 0x0E;
constexpr uint8_t MIXER_OUTPUT_READ_BITS = 0x11;  // register 0Eh's fixed bits read as set

// DSP commands.
constexpr uint8_t DIRECT_DAC = 0x10;
constexpr uint8_t DMA_SINGLE_CYCLE = 0x14;
constexpr uint8_t DMA_AUTO_INITIALISED = 0x1C;
constexpr uint8_t SET_TIME_CONSTANT = 0x40;
constexpr uint8_t SET_BLOCK_LENGTH = 0x48;
constexpr uint8_t HALT_DMA = 0xD0;
constexpr uint8_t SPEAKER_ON = 0xD1;
constexpr uint8_t SPEAKER_OFF = 0xD3;
constexpr uint8_t CONTINUE_DMA = 0xD4;
constexpr uint8_t EXIT_AUTO_INITIALISED = 0xDA;
constexpr uint8_t VERSION = 0xE1;
constexpr uint8_t RAISE_IRQ = 0xF2;

uint8_t arguments_of(uint8_t command) {
    switch (command) {
        case DIRECT_DAC:
        case SET_TIME_CONSTANT:
            return 1;
        case DMA_SINGLE_CYCLE:
        case SET_BLOCK_LENGTH:
            return 2;
        default:
            return 0;
    }
}

int32_t dac_level(uint8_t value) {
    return (int32_t{value} - 0x80) * 256;
}

}  // namespace

SoundBlaster::SoundBlaster(uint16_t base_port, Scheduler& scheduler, IrqLine& irq, DmaChannel& dma,
                           AudioStream::Input& output, DspReset reset)
    : base_port_(base_port),
      scheduler_(scheduler),
      irq_(irq),
      dma_(dma),
      output_(output),
      reset_kind_(reset),
      reset_timer_(scheduler, [this] { answer_reset(); }),
      block_end_timer_(scheduler, [this] { on_block_end_timer(); }),
      irq_request_timer_(scheduler, [this] { irq_.raise(); }) {
    dma_.on_change([this] { plan_block_end(); });
}

// --- ports
// ----------------------------------------------------------------------------------------

uint8_t SoundBlaster::port_read(uint16_t port) {
    const Tick now = scheduler_.now();
    switch (static_cast<uint16_t>(port - base_port_)) {
        case MIXER_DATA:
            return read_mixer(mixer_index_);
        case DSP_READ_DATA:
            if (output_count_ != 0) {
                last_output_ = output_queue_[output_head_];
                output_head_ = static_cast<uint8_t>((output_head_ + 1) % output_queue_.size());
                --output_count_;
            }
            return last_output_;  // with nothing queued, the last byte again
        case DSP_WRITE: {
            const bool busy = reset_kind_ == DspReset::never_answers || in_reset_ ||
                              answering_reset_ || now < busy_until_;
            return busy ? STATUS_SET : STATUS_CLEAR;
        }
        case DSP_READ_STATUS:
            irq_.lower();  // reading this port acknowledges the DSP's 8-bit interrupt
            return output_count_ != 0 ? STATUS_SET : STATUS_CLEAR;
        default:
            return 0xFF;  // the FM chips and the mixer's index port are not read here
    }
}

void SoundBlaster::port_write(uint16_t port, uint8_t value) {
    switch (static_cast<uint16_t>(port - base_port_)) {
        case MIXER_INDEX:
            mixer_index_ = value;
            break;
        case MIXER_DATA:
            write_mixer(mixer_index_, value);
            break;
        case DSP_RESET:
            if ((value & 1) != 0 && !in_reset_) {
                reset_begin();
            } else if ((value & 1) == 0 && in_reset_) {
                reset_end();
            }
            break;
        case DSP_WRITE:
            write_dsp(value);
            break;
        default:
            break;
    }
}

// --- reset
// ------------------------------------------------------------------------------------------

void SoundBlaster::reset_begin() {
    const Tick now = scheduler_.now();
    render_until(now);
    in_reset_ = true;
    answering_reset_ = false;
    reset_timer_.cancel();
    // Everything stops: DMA output, a pending interrupt, the queues, the speaker.
    dma_mode_ = DmaMode::none;
    dma_paused_ = false;
    exit_after_block_ = false;
    block_end_timer_.cancel();
    irq_request_timer_.cancel();
    irq_.lower();
    output_count_ = 0;
    output_head_ = 0;
    arguments_needed_ = 0;
    argument_count_ = 0;
    set_dac(now, 0x80, 0x80);
    speaker_on_ = false;
    next_byte_right_ = false;
}

void SoundBlaster::reset_end() {
    in_reset_ = false;
    if (reset_kind_ == DspReset::never_answers) return;
    answering_reset_ = true;
    reset_timer_.arm_at(scheduler_.now() + RESET_ANSWER_TICKS);
}

void SoundBlaster::answer_reset() {
    answering_reset_ = false;
    queue_output(RESET_ANSWER);
}

void SoundBlaster::queue_output(uint8_t value) {
    if (output_count_ == output_queue_.size()) return;  // a full queue drops the byte
    output_queue_[(output_head_ + output_count_) % output_queue_.size()] = value;
    ++output_count_;
}

// --- commands
// ---------------------------------------------------------------------------------------

void SoundBlaster::write_dsp(uint8_t value) {
    if (reset_kind_ == DspReset::never_answers || in_reset_ || answering_reset_) return;
    busy_until_ = scheduler_.now() + WRITE_BUSY_TICKS;
    if (arguments_needed_ != 0) {
        arguments_[argument_count_++] = value;
        if (argument_count_ == arguments_needed_) {
            arguments_needed_ = 0;
            run_command(command_);
        }
        return;
    }
    command_ = value;
    argument_count_ = 0;
    arguments_needed_ = arguments_of(value);
    if (arguments_needed_ == 0) run_command(value);
}

void SoundBlaster::run_command(uint8_t command) {
    const Tick now = scheduler_.now();
    switch (command) {
        case DIRECT_DAC:
            render_until(now);
            set_dac(now, arguments_[0], arguments_[0]);
            break;
        case DMA_SINGLE_CYCLE:
            start_dma(DmaMode::single_cycle, (arguments_[0] | (uint32_t{arguments_[1]} << 8)) + 1);
            break;
        case DMA_AUTO_INITIALISED:
            start_dma(DmaMode::auto_initialised, block_bytes_);
            break;
        case SET_TIME_CONSTANT:
            render_until(now);
            time_constant_ = arguments_[0];
            byte_period_ =
                RationalPeriod{uint64_t{TICKS_PER_SECOND} * (256u - time_constant_), DSP_CLOCK_HZ};
            if (dma_running()) restart_byte_clock();
            plan_block_end();
            break;
        case SET_BLOCK_LENGTH:
            block_bytes_ = (arguments_[0] | (uint32_t{arguments_[1]} << 8)) + 1;
            break;
        case HALT_DMA:
            render_until(now);
            if (dma_mode_ != DmaMode::none) dma_paused_ = true;
            plan_block_end();
            break;
        case CONTINUE_DMA:
            if (dma_mode_ != DmaMode::none && dma_paused_) {
                dma_paused_ = false;
                restart_byte_clock();
            }
            plan_block_end();
            break;
        case SPEAKER_ON:
        case SPEAKER_OFF:
            render_until(now);
            speaker_on_ = command == SPEAKER_ON;
            break;
        case EXIT_AUTO_INITIALISED:
            exit_after_block_ = true;
            break;
        case VERSION:
            queue_output(VERSION_MAJOR);
            queue_output(VERSION_MINOR);
            break;
        case RAISE_IRQ:
            irq_request_timer_.arm_at(now + IRQ_REQUEST_TICKS);
            break;
        default:
            break;  // not a command this card is asked for
    }
}

// --- DMA output
// -------------------------------------------------------------------------------------

void SoundBlaster::start_dma(DmaMode mode, uint32_t block_bytes) {
    render_until(scheduler_.now());
    dma_mode_ = mode;
    dma_paused_ = false;
    exit_after_block_ = false;
    block_remaining_ = block_bytes;
    restart_byte_clock();
    plan_block_end();
}

void SoundBlaster::restart_byte_clock() {
    // The first byte is fetched one byte time after the start, then one per byte time.
    clock_base_ = scheduler_.now();
    next_byte_ = 1;
    next_due_ = byte_period_.at(clock_base_, next_byte_);
    step_whole_ = byte_period_.numerator / byte_period_.denominator;
    step_share_ = byte_period_.numerator % byte_period_.denominator;
    next_due_share_ = step_share_;
}

void SoundBlaster::plan_block_end() {
    block_end_timer_.cancel();
    if (!dma_running() || block_remaining_ == 0) return;
    // A block the channel cannot serve in full as it stands does not end; the channel says
    // when it changes, and the plan is made again.
    if (dma_.transfers_available() < block_remaining_) return;
    block_end_timer_.arm_at(byte_period_.at(clock_base_, next_byte_ + block_remaining_ - 1));
}

void SoundBlaster::on_block_end_timer() {
    render_until(scheduler_.now());
    plan_block_end();
}

void SoundBlaster::render_until(Tick now) {
    // The bytes due by `now` go in runs: the slots' ticks first, up to the block's end (where
    // the line rises and the transfer may stop), then the channel moves the run's bytes at
    // once.
    constexpr size_t RUN = 256;
    std::array<Tick, RUN> due;  // only the slots a run fills are read
    std::array<uint8_t, RUN> bytes;
    while (dma_running() && next_due_ <= now) {
        const size_t most = block_remaining_ == 0
                                ? RUN
                                : static_cast<size_t>(std::min<uint64_t>(RUN, block_remaining_));
        // byte_period_.at(clock_base_, next_byte_), step by step.
        Tick due_at = next_due_;
        uint64_t share = next_due_share_;
        size_t slots = 0;
        while (slots < most && due_at <= now) {
            due[slots++] = due_at;
            due_at += step_whole_;
            share += step_share_;
            if (share >= byte_period_.denominator) {
                share -= byte_period_.denominator;
                ++due_at;
            }
        }
        next_byte_ += slots;
        next_due_ = due_at;
        next_due_share_ = share;
        // Slots the channel does not serve are lost: the DAC holds its last value.
        const size_t got = dma_.transfer_run(bytes.data(), slots);
        if (tap_) {
            for (size_t i = 0; i < got; ++i) tap_(due[i], bytes[i]);
        }
        play(due.data(), bytes.data(), got);
        if (got == 0) continue;
        block_remaining_ -= static_cast<uint32_t>(got);
        if (block_remaining_ == 0) {
            // The line stays up until the program reads base+0Eh; the card does not wait.
            irq_.raise();
            if (dma_mode_ == DmaMode::auto_initialised && !exit_after_block_) {
                block_remaining_ = block_bytes_;
            } else {
                dma_mode_ = DmaMode::none;
            }
        }
    }
    output_.level_until(now, speaker_on_ ? dac_level(dac_left_) : 0,
                        speaker_on_ ? dac_level(dac_right_) : 0);
}

void SoundBlaster::play(const Tick* due, const uint8_t* bytes, size_t count) {
    // Up to byte i's tick the DAC holds what it held before it; from there on the byte, on
    // both sides or, in stereo, on the side whose turn it is.
    // With nobody listening, only where the DAC ends up counts.
    const bool heard = output_.heard();
    const int32_t scale = speaker_on_ ? 256 : 0;
    for (size_t i = 0; i < count; ++i) {
        if (heard) {
            output_.level_until(due[i], (int32_t{dac_left_} - 0x80) * scale,
                                (int32_t{dac_right_} - 0x80) * scale);
        }
        if (!stereo()) {
            dac_left_ = bytes[i];
            dac_right_ = bytes[i];
        } else {
            (next_byte_right_ ? dac_right_ : dac_left_) = bytes[i];
            next_byte_right_ = !next_byte_right_;
        }
    }
}

void SoundBlaster::set_dac(Tick at, uint8_t left, uint8_t right) {
    output_.level_until(at, speaker_on_ ? dac_level(dac_left_) : 0,
                        speaker_on_ ? dac_level(dac_right_) : 0);
    dac_left_ = left;
    dac_right_ = right;
}

// --- the mixer
// ----------------------------------------------------------------------------------------

void SoundBlaster::write_mixer(uint8_t index, uint8_t value) {
    // Either write also restarts the stereo pairing on the left.
    if (index == MIXER_RESET) {
        mixer_output_ = 0;  // mono, output filter in circuit
        next_byte_right_ = false;
    } else if (index == MIXER_OUTPUT) {
        mixer_output_ = value & (MIXER_STEREO | MIXER_FILTER_BYPASS);
        next_byte_right_ = false;
    }
}

uint8_t SoundBlaster::read_mixer(uint8_t index) const {
    if (index == MIXER_OUTPUT) return MIXER_OUTPUT_READ_BITS | mixer_output_;
    return 0xFF;  // the volume registers are not modelled
}

}  // namespace machine
