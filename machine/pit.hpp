// Intel 8253/8254 interval timer (ports 40h-43h) and the timer bits of port 61h.
//
// Each counter's count and output are computed from the current tick when asked; only the
// edges that cause something are scheduled: the rising edges of counter 0's output, which
// raise IRQ 0. Counter 2's gate is bit 0 of port 61h, and its output, ANDed with bit 1, drives
// the PC speaker. Modes 0, 2 and 3 are modelled; the others act as mode 0. BCD counting is not
// modelled (the count is taken as binary).
#pragma once

#include <array>
#include <cstdint>

#include "machine/irq_line.hpp"
#include "machine/port_bus.hpp"
#include "machine/scheduler.hpp"
#include "machine/speaker_line.hpp"

namespace machine {

class Pit final : public PortDevice, public SpeakerLine {
  public:
    static constexpr uint16_t PORT_COUNTER0 = 0x40;
    static constexpr uint16_t PORT_CONTROL = 0x43;
    static constexpr uint16_t PORT_SYSTEM_CONTROL = 0x61;
    // RAM refresh from counter 1 toggles bit 4 of port 61h every 18 input ticks (15.09 us).
    static constexpr Tick REFRESH_TOGGLE_TICKS = 18;

    // Port 61h: the low four bits read back as written; bits 4 and 5 are inputs.
    static constexpr uint8_t PORT61_COUNTER2_GATE = 0x01;
    static constexpr uint8_t PORT61_SPEAKER_DATA = 0x02;  // lets counter 2's output through
    static constexpr uint8_t PORT61_WRITTEN_BITS = 0x0F;
    static constexpr uint8_t PORT61_REFRESH_TOGGLE = 0x10;
    static constexpr uint8_t PORT61_COUNTER2_OUTPUT = 0x20;

    // The control word: counter in bits 7-6 (3: read-back), access in bits 5-4, mode in 3-1.
    static constexpr unsigned CONTROL_COUNTER_SHIFT = 6;
    static constexpr unsigned CONTROL_ACCESS_SHIFT = 4;
    static constexpr unsigned CONTROL_MODE_SHIFT = 1;
    static constexpr uint8_t CONTROL_ACCESS_BITS = 0x03;
    static constexpr uint8_t CONTROL_MODE_BITS = 0x07;
    static constexpr uint8_t READ_BACK_COMMAND = 3;
    static constexpr uint8_t ACCESS_LATCH = 0;
    static constexpr uint8_t ACCESS_LOW_BYTE = 1;
    static constexpr uint8_t ACCESS_HIGH_BYTE = 2;
    static constexpr uint8_t ACCESS_LOW_THEN_HIGH = 3;

    Pit(Scheduler& scheduler, IrqLine& irq0);

    uint8_t port_read(uint16_t port) override;
    void port_write(uint16_t port, uint8_t value) override;

    // Programs a counter as the BIOS does at power-on (control word, then the count).
    void program(uint8_t counter, uint8_t mode, uint32_t count);

    struct CounterView {
        uint8_t mode = 0;
        uint32_t reload = 0;  // 1..65536; 0 until a count is written
        bool counting = false;
    };
    CounterView counter(uint8_t index) const {
        const Counter& c = counters_[index];
        return CounterView{c.mode, c.reload, c.counting};
    }
    // The level of a counter's output at tick t (t not before the last change to the counter).
    bool output_high(uint8_t index, Tick t) const;
    // How many ticks of [from, to) a counter's output is high, for the state it now has.
    Tick output_high_ticks(uint8_t index, Tick from, Tick to) const;
    // For a counter running periodically (modes 2 and 3): the rising edge of its output that
    // began the period holding tick t. NEVER when the counter is not running periodically.
    Tick period_start(uint8_t index, Tick t) const;
    // The speaker's input: counter 2's output gated by bit 1 of port 61h.
    bool speaker_high(Tick t) const {
        return (port61_ & PORT61_SPEAKER_DATA) != 0 && output_high(2, t);
    }
    Tick speaker_high_ticks(Tick from, Tick to) const {
        return (port61_ & PORT61_SPEAKER_DATA) != 0 ? output_high_ticks(2, from, to) : 0;
    }
    uint8_t system_control() const { return port61_; }

  private:
    struct Counter {
        uint8_t mode = 0;
        uint8_t access = 3;  // 1 LSB, 2 MSB, 3 LSB then MSB
        bool write_high_next = false;
        bool read_high_next = false;
        bool latched = false;
        uint16_t latch = 0;
        uint16_t pending_low = 0;  // first byte of a two-byte count
        uint32_t reload = 0;       // count in force, 1..65536; 0 = none written yet
        bool counting = false;     // a count is loaded and the gate lets it run
        bool gate = true;
        bool output_when_stopped = true;
        Tick anchor = 0;          // mode 0: tick at which the element held the reload value
        Tick elapsed_before = 0;  // mode 0: ticks counted before the gate last closed
        Tick first_edge = 0;      // modes 2, 3: a period boundary (a rising edge of OUT)
        // Modes 2, 3: the last period boundary found, for the first_edge and reload it was
        // found with. A caller that follows the clock asks for period after period, and the
        // next boundary is one reload on from the last, with no division.
        mutable Tick known_edge = NEVER;
        mutable Tick known_edge_first = NEVER;
        mutable uint32_t known_edge_reload = 0;
    };

    // Every port write but a one-byte count for counter 2, a sample player's pulse.
    void write_port(uint16_t port, uint8_t value);
    void write_control(uint8_t value);
    void write_count(uint8_t index, uint8_t value);
    void load_count(uint8_t index, uint32_t count);
    // A one-byte count for counter 2 in mode 0, a sample player's pulse width.
    void load_pulse_width(uint8_t value);
    uint16_t count_now(uint8_t index) const;
    // Modes 2 and 3: where tick t lies in the period, or -1 while the count is still loading.
    int64_t phase_at(const Counter& c, Tick t) const;
    // output_high_ticks for a running counter in mode 2 or 3, tick by tick.
    Tick periodic_high_ticks(uint8_t index, Tick from, Tick to) const;
    void set_gate(uint8_t index, bool gate);
    // Tells the speaker line the shape counter 2 and port 61h now give it.
    void update_speaker_line();
    Tick periodic_line_high_ticks(Tick from, Tick to) const override {
        return speaker_high_ticks(from, to);
    }
    void schedule_irq0();
    void on_irq0_edge();

    Scheduler& scheduler_;
    IrqLine& irq0_;
    Timer irq0_timer_;
    std::array<Counter, 3> counters_{};
    uint8_t port61_ = 0;
    // Counter 2 takes one byte as a whole count, in mode 0: a byte written to it is a pulse.
    bool counter2_takes_pulse_widths_ = false;
    // Counter 0's period while it runs periodically (modes 2 and 3), as schedule_irq0 last
    // found it, so that each edge arms the next with no more questions; 0 otherwise.
    Tick irq0_period_ = 0;
};

}  // namespace machine
