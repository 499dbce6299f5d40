// What the output engines' tests share: a machine with the program loaded, a recorder of the
// port traffic on the ports of interest, and a scripted DSP for cards the machine does not
// model (one that answers a wrong byte first, one that fails a later reset, one that stays
// busy).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "machine/machine.hpp"
#include "player/player.hpp"
#include "player/sound_output.hpp"
#include "tests/support/program_machine.hpp"

namespace sound_test {

struct PortAccess {
    uint16_t port = 0;
    uint8_t value = 0;
    bool write = false;
    friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

// Sits on ports in front of the device that owns them (or of nothing: an empty bus) and writes
// down every access in order.
class PortRecorder final : public machine::PortDevice {
  public:
    explicit PortRecorder(machine::Machine& pc) : pc_(pc) {}

    void watch(uint16_t first, uint16_t last, machine::PortDevice* owner) {
        for (uint32_t port = first; port <= last; ++port)
            owners_[static_cast<uint16_t>(port)] = owner;
        pc_.ports().claim(first, last, *this);
    }
    uint8_t port_read(uint16_t port) override {
        machine::PortDevice* owner = owners_[port];
        const uint8_t value = owner != nullptr ? owner->port_read(port) : 0xFF;
        accesses.push_back({port, value, false});
        return value;
    }
    void port_write(uint16_t port, uint8_t value) override {
        accesses.push_back({port, value, true});
        if (machine::PortDevice* owner = owners_[port]) owner->port_write(port, value);
    }

    std::vector<uint8_t> writes_to(uint16_t port) const {
        std::vector<uint8_t> values;
        for (const PortAccess& access : accesses) {
            if (access.write && access.port == port) values.push_back(access.value);
        }
        return values;
    }
    size_t accesses_between(uint16_t first, uint16_t last) const {
        size_t count = 0;
        for (const PortAccess& access : accesses)
            count += access.port >= first && access.port <= last;
        return count;
    }
    size_t reads_of(uint16_t port) const {
        size_t count = 0;
        for (const PortAccess& access : accesses) count += !access.write && access.port == port;
        return count;
    }
    // The writes to the given ports, in order.
    std::vector<PortAccess> writes_among(std::initializer_list<uint16_t> ports) const {
        std::vector<PortAccess> found;
        for (const PortAccess& access : accesses) {
            if (!access.write) continue;
            for (uint16_t port : ports) {
                if (access.port == port) found.push_back(access);
            }
        }
        return found;
    }

    std::vector<PortAccess> accesses;

  private:
    machine::Machine& pc_;
    std::map<uint16_t, machine::PortDevice*> owners_;
};

// A DSP that follows a script: each reset is answered with the next list of bytes (an empty
// list: no answer), the write status reads busy for `busy_reads` reads after each byte, and
// F2h raises `irq` until base+0Eh is read.
class ScriptedDsp final : public machine::PortDevice {
  public:
    ScriptedDsp(machine::Machine& pc, uint16_t base, uint8_t irq)
        : pc_(pc), base_(base), irq_(irq) {
        pc_.ports().claim(base, static_cast<uint16_t>(base + 0x0F), *this);
    }
    std::deque<std::vector<uint8_t>> reset_answers;
    uint32_t busy_reads = 0;
    bool always_busy = false;
    std::vector<uint8_t> written;

    uint8_t port_read(uint16_t port) override {
        switch (port - base_) {
            case 0x0A:
                if (!queue_.empty()) {
                    last_ = queue_.front();
                    queue_.pop_front();
                }
                return last_;
            case 0x0C:
                if (always_busy || busy_left_ > 0) {
                    if (busy_left_ > 0) --busy_left_;
                    return 0xFF;
                }
                return 0x7F;
            case 0x0E:
                pc_.pic().line(irq_).lower();
                return queue_.empty() ? 0x7F : 0xFF;
            default:
                return 0xFF;
        }
    }
    void port_write(uint16_t port, uint8_t value) override {
        if (port - base_ == 0x06 && value == 0 && !reset_answers.empty()) {
            queue_.assign(reset_answers.front().begin(), reset_answers.front().end());
            reset_answers.pop_front();
        } else if (port - base_ == 0x0C) {
            written.push_back(value);
            busy_left_ = busy_reads;
            if (value == 0xF2) pc_.pic().line(irq_).raise();
        }
    }

  private:
    machine::Machine& pc_;
    uint16_t base_;
    uint8_t irq_;
    std::deque<uint8_t> queue_;
    uint8_t last_ = 0;
    uint32_t busy_left_ = 0;
};

inline machine::MachineConfig card_at(uint16_t port, uint8_t irq) {
    machine::MachineConfig config;
    config.sound_blaster_port = port;
    config.sound_blaster_irq = irq;
    return config;
}

inline machine::MachineConfig no_card() {
    machine::MachineConfig config;
    config.sound_card = machine::SoundCard::none;
    return config;
}

// A machine with the program loaded and interrupts on, as the demo has it when it starts a
// scene; the player's state as loaded.
class SoundTest : public ::testing::Test {
  protected:
    void boot(const machine::MachineConfig& config = {}) {
        machine_ = std::make_unique<test_support::ProgramMachine>(config);
        recorder_ = std::make_unique<PortRecorder>(pc());
    }
    machine::Machine& pc() { return machine_->pc(); }
    PortRecorder& recorder() { return *recorder_; }
    PlayerState& state() { return player_state(); }

    // Puts the recorder in front of the card's ports (whatever holds them), the DMA controller,
    // the interrupt controller and the timer.
    void record_everything(uint16_t first_card_port = 0x210, uint16_t last_card_port = 0x26F) {
        machine::PortDevice* card = pc().sound_blaster();
        for (uint32_t base = first_card_port; base <= last_card_port; base += 0x10) {
            const bool ours = card != nullptr && pc().sound_blaster()->base_port() == base;
            recorder().watch(static_cast<uint16_t>(base), static_cast<uint16_t>(base + 0x0F),
                             ours ? card : nullptr);
        }
        recorder().watch(0x00, 0x0F, &pc().dma());
        recorder().watch(0x83, 0x83, &pc().dma());
        recorder().watch(0x20, 0x21, &pc().pic());
        recorder().watch(0x40, 0x43, &pc().pit());
        recorder().watch(0x61, 0x61, &pc().pit());
    }

    platform::FarPtr vector(uint8_t number) {
        return pc().memory().read_far(platform::FarPtr(0, static_cast<uint16_t>(number * 4)));
    }

    std::unique_ptr<test_support::ProgramMachine> machine_;
    std::unique_ptr<PortRecorder> recorder_;
};

}  // namespace sound_test
