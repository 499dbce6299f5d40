#include "machine/pit.hpp"

#include <algorithm>

namespace machine {

Pit::Pit(Scheduler& scheduler, IrqLine& irq0)
    : scheduler_(scheduler),
      irq0_(irq0),
      irq0_timer_(scheduler, Timer::member<&Pit::on_irq0_edge>(this)) {
    counters_[2].gate = false;  // port 61h bit 0 starts clear
}

void Pit::program(uint8_t counter, uint8_t mode, uint32_t count) {
    const auto select = static_cast<uint8_t>(counter << CONTROL_COUNTER_SHIFT);
    const auto access = static_cast<uint8_t>(ACCESS_LOW_THEN_HIGH << CONTROL_ACCESS_SHIFT);
    port_write(PORT_CONTROL, static_cast<uint8_t>(select | access | (mode << CONTROL_MODE_SHIFT)));
    port_write(static_cast<uint16_t>(PORT_COUNTER0 + counter), static_cast<uint8_t>(count));
    port_write(static_cast<uint16_t>(PORT_COUNTER0 + counter), static_cast<uint8_t>(count >> 8));
}

uint8_t Pit::port_read(uint16_t port) {
    if (port == PORT_SYSTEM_CONTROL) {
        const Tick now = scheduler_.now();
        uint8_t value = port61_ & PORT61_WRITTEN_BITS;
        if (((now / REFRESH_TOGGLE_TICKS) & 1) != 0) value |= PORT61_REFRESH_TOGGLE;
        if (output_high(2, now)) value |= PORT61_COUNTER2_OUTPUT;
        return value;
    }
    if (port == PORT_CONTROL) return 0xFF;  // the control register cannot be read
    const uint8_t index = static_cast<uint8_t>(port - PORT_COUNTER0);
    Counter& c = counters_[index];
    const uint16_t value = c.latched ? c.latch : count_now(index);
    uint8_t result = 0;
    if (c.access == ACCESS_LOW_BYTE) {
        result = static_cast<uint8_t>(value);
        c.latched = false;
    } else if (c.access == ACCESS_HIGH_BYTE) {
        result = static_cast<uint8_t>(value >> 8);
        c.latched = false;
    } else {
        result = c.read_high_next ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
        if (c.read_high_next) c.latched = false;
        c.read_high_next = !c.read_high_next;
    }
    return result;
}

void Pit::port_write(uint16_t port, uint8_t value) {
    // Port 61h, counter 2's count and its control words are what the speaker line follows: its
    // watcher measures up to now with the state the line had, then the line takes its new one.
    if (port == PORT_COUNTER0 + 2 && counter2_takes_pulse_widths_) {
        // A sample player's pulse width, at every sample: one byte is a whole count.
        line_changing(scheduler_.now());
        load_pulse_width(value);
        return;
    }
    write_port(port, value);
}

void Pit::load_pulse_width(uint8_t value) {
    // load_count and update_speaker_line for a counter in mode 0, where a new count always
    // starts afresh: the output goes low and rises at the terminal count, one clock for the
    // load and `reload` clocks of counting later, if the gate lets it count.
    Counter& c = counters_[2];
    const Tick now = scheduler_.now();
    const uint32_t reload = value == 0 ? 0x10000 : value;  // 0 counts 65536, as in load_count
    c.reload = reload;
    c.anchor = now + 1;
    c.first_edge = c.anchor + reload;
    c.elapsed_before = 0;
    c.output_when_stopped = false;
    c.counting = c.gate;
    const bool rises = c.gate && (port61_ & PORT61_SPEAKER_DATA) != 0;
    set_step(rises ? c.first_edge : NEVER);
}

void Pit::write_port(uint16_t port, uint8_t value) {
    if (port == PORT_COUNTER0 + 2) {
        line_changing(scheduler_.now());
        write_count(2, value);
        update_speaker_line();
        return;
    }
    if (port == PORT_SYSTEM_CONTROL) {
        line_changing(scheduler_.now());
        port61_ = value;
        set_gate(2, (value & PORT61_COUNTER2_GATE) != 0);
        update_speaker_line();
        return;
    }
    if (port == PORT_CONTROL) {
        const bool counter2 = (value >> CONTROL_COUNTER_SHIFT) == 2;
        if (counter2) line_changing(scheduler_.now());
        write_control(value);
        if (counter2) update_speaker_line();
        return;
    }
    write_count(static_cast<uint8_t>(port - PORT_COUNTER0), value);
}

void Pit::write_control(uint8_t value) {
    const uint8_t index = value >> CONTROL_COUNTER_SHIFT;
    if (index == READ_BACK_COMMAND) return;  // read-back command: not used by anything here
    Counter& c = counters_[index];
    const uint8_t access = (value >> CONTROL_ACCESS_SHIFT) & CONTROL_ACCESS_BITS;
    // The counter latch command; a second latch before the read is ignored.
    if (access == ACCESS_LATCH) {
        if (!c.latched) {
            c.latch = count_now(index);
            c.latched = true;
            c.read_high_next = false;
        }
        return;
    }
    c.access = access;
    c.mode = (value >> CONTROL_MODE_SHIFT) & CONTROL_MODE_BITS;
    if (c.mode > 5) c.mode = static_cast<uint8_t>(c.mode - 4);  // 6 and 7 alias 2 and 3
    c.write_high_next = false;
    c.read_high_next = false;
    c.latched = false;
    // A control word stops the counter until a count is written; mode 0 sets the output low,
    // every other mode high.
    c.counting = false;
    c.reload = 0;
    c.output_when_stopped = c.mode != 0;
    if (index == 0) {
        irq0_timer_.cancel();
        irq0_period_ = 0;
        irq0_.lower();
    }
    if (index == 2) counter2_takes_pulse_widths_ = c.access == ACCESS_LOW_BYTE && c.mode == 0;
}

void Pit::write_count(uint8_t index, uint8_t value) {
    Counter& c = counters_[index];
    if (c.access == ACCESS_LOW_BYTE) {
        load_count(index, value);
    } else if (c.access == ACCESS_HIGH_BYTE) {
        load_count(index, static_cast<uint32_t>(value) << 8);
    } else if (!c.write_high_next) {
        c.pending_low = value;
        c.write_high_next = true;
        if (c.mode == 0) {  // mode 0: the first byte stops the count and drives the output low
            c.counting = false;
            c.output_when_stopped = false;
        }
    } else {
        c.write_high_next = false;
        load_count(index, c.pending_low | (static_cast<uint32_t>(value) << 8));
    }
}

void Pit::load_count(uint8_t index, uint32_t count) {
    Counter& c = counters_[index];
    const uint32_t reload = count == 0 ? 0x10000 : count;
    const Tick now = scheduler_.now();
    if (c.mode != 0 && c.counting && c.reload != 0) {
        // A periodic count written while the counter runs is taken at the end of the running
        // period, so the output keeps its rhythm. (Until then the level is approximated as high.)
        const int64_t phase = phase_at(c, now);
        c.first_edge = phase < 0 ? c.first_edge : now + (c.reload - static_cast<Tick>(phase));
        c.reload = reload;
        if (index == 0) schedule_irq0();
        return;
    }
    c.reload = reload;
    c.anchor = now + 1;  // the count reaches the counting element on the next clock
    c.first_edge = c.anchor + reload;
    c.elapsed_before = 0;
    c.output_when_stopped = c.mode != 0;
    c.counting = c.gate;
    if (index == 0) schedule_irq0();
}

int64_t Pit::phase_at(const Counter& c, Tick t) const {
    if (t >= c.first_edge) {
        // Every known edge is first_edge plus whole periods, so the phase from it is the same.
        if (c.known_edge_first == c.first_edge && c.known_edge_reload == c.reload &&
            t >= c.known_edge) {
            const Tick since = t - c.known_edge;
            if (since < c.reload) return static_cast<int64_t>(since);
            if (since < 2 * Tick{c.reload}) {
                c.known_edge += c.reload;
                return static_cast<int64_t>(since - c.reload);
            }
        }
        const Tick phase = (t - c.first_edge) % c.reload;
        c.known_edge = t - phase;
        c.known_edge_first = c.first_edge;
        c.known_edge_reload = c.reload;
        return static_cast<int64_t>(phase);
    }
    const Tick before = c.first_edge - t;
    if (before > c.reload) return -1;
    return static_cast<int64_t>(c.reload - before);
}

void Pit::set_gate(uint8_t index, bool gate) {
    Counter& c = counters_[index];
    if (c.gate == gate) return;
    const Tick now = scheduler_.now();
    c.gate = gate;
    if (c.reload == 0) return;
    if (c.mode == 0) {
        if (!gate && c.counting) {
            // Suspend: remember how far it counted; the output keeps its level.
            c.elapsed_before += now >= c.anchor ? now - c.anchor : 0;
            c.output_when_stopped = c.elapsed_before >= c.reload;
            c.counting = false;
        } else if (gate && !c.counting) {
            c.anchor = std::max(now, c.anchor);  // a count written just now loads next clock
            c.counting = true;
        }
        return;
    }
    // Modes 2 and 3: a low gate forces the output high; its rise restarts the count.
    c.counting = gate;
    c.output_when_stopped = true;
    if (gate) {
        c.anchor = now + 1;
        c.first_edge = c.anchor + c.reload;
    }
    if (index == 0) schedule_irq0();
}

uint16_t Pit::count_now(uint8_t index) const {
    const Counter& c = counters_[index];
    if (c.reload == 0) return 0;
    const Tick now = scheduler_.now();
    if (c.mode == 0) {
        Tick elapsed = c.elapsed_before;
        if (c.counting && now >= c.anchor) elapsed += now - c.anchor;
        return static_cast<uint16_t>(c.reload - (elapsed & 0xFFFF));
    }
    const int64_t signed_phase = c.counting ? phase_at(c, now) : -1;
    if (signed_phase < 0) return static_cast<uint16_t>(c.reload);
    const auto phase = static_cast<Tick>(signed_phase);
    if (c.mode == 3) {
        // The element counts down by two, through each half of the period in turn.
        const Tick half = (c.reload + 1) / 2;
        const Tick in_half = phase < half ? phase : phase - half;
        return static_cast<uint16_t>((c.reload & ~1u) - 2 * in_half);
    }
    return static_cast<uint16_t>(c.reload - phase);
}

bool Pit::output_high(uint8_t index, Tick t) const {
    const Counter& c = counters_[index];
    if (c.reload == 0) return c.output_when_stopped;
    if (c.mode == 0) {
        if (!c.counting) return c.output_when_stopped;
        const Tick elapsed = c.elapsed_before + (t >= c.anchor ? t - c.anchor : 0);
        return elapsed >= c.reload;  // high from the terminal count on, N + 1 clocks after write
    }
    const int64_t signed_phase = c.counting ? phase_at(c, t) : -1;
    if (signed_phase < 0) return true;
    const auto phase = static_cast<Tick>(signed_phase);
    if (c.mode == 2) return phase != c.reload - 1;
    return phase < (c.reload + 1) / 2;  // mode 3: high for the first half (the longer one)
}

Tick Pit::output_high_ticks(uint8_t index, Tick from, Tick to) const {
    if (to <= from) return 0;
    const Counter& c = counters_[index];
    if (c.mode == 0 && c.counting && c.reload != 0) {
        // A sample player's pulse, at every sample: low until the terminal count, high after.
        const Tick remaining = c.reload > c.elapsed_before ? c.reload - c.elapsed_before : 0;
        const Tick rise = c.anchor + remaining;
        return to > rise ? to - std::max(from, rise) : 0;
    }
    if (c.reload == 0 || (!c.counting && c.mode == 0)) {
        return (c.reload == 0 || !c.counting) && c.output_when_stopped ? to - from : 0;
    }
    if (!c.counting) return to - from;
    return periodic_high_ticks(index, from, to);
}

Tick Pit::periodic_high_ticks(uint8_t index, Tick from, Tick to) const {
    Tick high = 0;
    for (Tick t = from; t < to; ++t) high += output_high(index, t) ? 1 : 0;
    return high;
}

void Pit::update_speaker_line() {
    // The same cases as output_high_ticks, each turned into where the line rises.
    const Counter& c = counters_[2];
    if ((port61_ & PORT61_SPEAKER_DATA) == 0) {
        set_step(NEVER);
    } else if (c.mode == 0 && c.counting && c.reload != 0) {
        const Tick remaining = c.reload > c.elapsed_before ? c.reload - c.elapsed_before : 0;
        set_step(c.anchor + remaining);
    } else if (c.reload == 0 || (!c.counting && c.mode == 0)) {
        set_step(c.output_when_stopped ? 0 : NEVER);
    } else if (!c.counting) {
        set_step(0);
    } else {
        set_periodic();
    }
}

Tick Pit::period_start(uint8_t index, Tick t) const {
    const Counter& c = counters_[index];
    if ((c.mode != 2 && c.mode != 3) || c.reload == 0 || !c.counting) return NEVER;
    const int64_t phase = phase_at(c, t);
    return phase < 0 ? NEVER : t - static_cast<Tick>(phase);
}

void Pit::schedule_irq0() {
    const Counter& c = counters_[0];
    irq0_timer_.cancel();
    irq0_period_ = 0;
    if (c.reload == 0 || !c.counting) return;
    const Tick now = scheduler_.now();
    if (c.mode == 0) {
        // One rising edge, at the terminal count.
        const Tick rise = c.anchor + (c.reload - std::min<Tick>(c.reload, c.elapsed_before));
        if (rise >= now) irq0_timer_.arm_at(rise);
        return;
    }
    // Modes 2 and 3: one rising edge per period, at each period boundary.
    irq0_period_ = c.reload;
    Tick next = c.first_edge;
    if (next < now) next += ((now - next + c.reload - 1) / c.reload) * c.reload;
    irq0_timer_.arm_at(next);
}

void Pit::on_irq0_edge() {
    // The output's rising edge, and its fall within the period: what the edge-triggered
    // controller latches.
    irq0_.raise();
    irq0_.lower();
    if (irq0_period_ != 0) irq0_timer_.arm_at(scheduler_.now() + irq0_period_);
}

}  // namespace machine
