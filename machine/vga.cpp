#include "machine/vga.hpp"

namespace machine {

// Placeholder bodies: the full chip is built in its own change.
Vga::Vga(Memory& memory, Scheduler& scheduler, HostSink& sink)
    : memory_(memory),
      scheduler_(scheduler),
      sink_(sink),
      retrace_timer_(scheduler, [this] { on_retrace(); }) {
    retrace_timer_.arm_at(FRAME_PERIOD.at(first_frame_, 1));
}

uint8_t Vga::port_read(uint16_t) { return 0xFF; }
void Vga::port_write(uint16_t, uint8_t) {}
void Vga::set_mode(uint8_t mode) { mode_ = mode == 0x13 ? VideoMode::graphics : VideoMode::text; }
void Vga::set_bright_backgrounds(bool bright) { bright_backgrounds_ = bright; }
void Vga::set_cursor(uint8_t column, uint8_t row) {
    cursor_column_ = column;
    cursor_row_ = row;
}
std::array<uint8_t, 3> Vga::dac_entry(uint8_t index) const {
    return {dac_[index * 3u], dac_[index * 3u + 1], dac_[index * 3u + 2]};
}
Picture Vga::picture() const {
    Picture picture;
    picture.tick = scheduler_.now();
    picture.frame_number = frame_number_;
    picture.mode = mode_;
    picture.pixels = memory_.data() + 0xA0000;
    picture.cells = memory_.data() + 0xB8000;
    return picture;
}
void Vga::on_retrace() {
    ++frame_number_;
    sink_.present(picture());
    retrace_timer_.arm_at(FRAME_PERIOD.at(first_frame_, frame_number_ + 1));
}

}  // namespace machine
