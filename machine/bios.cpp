#include "machine/bios.hpp"

namespace machine {

// Placeholder bodies: the full BIOS is built in its own change.
Bios::Bios(Memory& memory, Cpu& cpu, SystemBus& bus, Vga& vga, Keyboard& keyboard)
    : memory_(memory), cpu_(cpu), bus_(bus), vga_(vga), keyboard_(keyboard) {}

void Bios::power_on() {
    keyboard_.reset();
    for (unsigned vector = 0; vector < 256; ++vector) {
        memory_.write_far(platform::FarPtr(0, static_cast<uint16_t>(vector * 4)), DEFAULT_HANDLER);
    }
    memory_.write_far(platform::FarPtr(0, 0x08 * 4), TIMER_HANDLER);
    cpu_.place_code(TIMER_HANDLER, [this] { timer_interrupt(); });
    bus_.out(0x43, 0x36);
    bus_.out(0x40, 0x00);
    bus_.out(0x40, 0x00);
}

void Bios::set_tick_count(uint32_t ticks) { memory_.write32(TICK_COUNT, ticks); }

void Bios::set_video_mode(uint8_t mode) { vga_.set_mode(mode); }

void Bios::toggle_blink(uint8_t selector) { vga_.set_bright_backgrounds(selector == 0); }

uint16_t Bios::read_key() {
    for (;;) {
        if (auto key = keyboard_.pop()) return *key;
        bus_.idle();
    }
}

platform::KeyPeek Bios::peek_key() {
    const auto key = keyboard_.peek();
    return key ? platform::KeyPeek{true, *key} : platform::KeyPeek{};
}

void Bios::timer_interrupt() {
    uint32_t ticks = memory_.read32(TICK_COUNT) + 1;
    if (ticks >= TICKS_PER_DAY) {
        ticks = 0;
        memory_.write8(MIDNIGHT_FLAG, 1);
    }
    memory_.write32(TICK_COUNT, ticks);
    bus_.out(0x20, 0x20);
}

}  // namespace machine
