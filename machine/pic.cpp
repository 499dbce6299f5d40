#include "machine/pic.hpp"

#include <bit>

namespace machine {

Pic::Pic() {
    for (uint8_t line = 0; line < inputs_.size(); ++line) inputs_[line] = Input(this, line);
}

uint8_t Pic::port_read(uint16_t port) {
    if ((port & 1) != 0) return mask_;
    return read_in_service_ ? in_service_ : request_;
}

void Pic::port_write(uint16_t port, uint8_t value) {
    // The non-specific end of interrupt that ends nearly every handler: the highest level in
    // service, the lowest set bit, ends.
    if ((port & 1) == 0 && value == NONSPECIFIC_EOI) {
        end_highest_in_service();
    } else {
        write_register(port, value);
    }
    update_pending();
}

void Pic::write_register(uint16_t port, uint8_t value) {
    if ((port & 1) != 0) {
        if (init_step_ == 0) {
            mask_ = value;  // OCW1
            return;
        }
        // Initialisation words: ICW2 sets the vector base, ICW3 and ICW4 are taken as given.
        if (init_step_ == 3) vector_base_ = value & 0xF8;
        init_step_ = init_step_ == 1 ? 0 : static_cast<uint8_t>(init_step_ - 1);
        return;
    }
    if ((value & 0x10) != 0) {  // ICW1: start again, mask cleared, ICW2 to ICW4 follow
        mask_ = 0;
        request_ = 0;
        in_service_ = 0;
        init_step_ = 3;
        return;
    }
    if ((value & 0x18) == 0x08) {  // OCW3
        if ((value & 0x02) != 0) read_in_service_ = (value & 0x01) != 0;
        return;
    }
    // OCW2: end of interrupt commands.
    const uint8_t command = value & 0xE0;
    if (command == NONSPECIFIC_EOI || command == 0xA0) {
        end_highest_in_service();  // non-specific, and rotating taken as it
    } else if (command == 0x60 || command == 0xE0) {
        in_service_ = static_cast<uint8_t>(in_service_ & ~(1u << (value & 7)));
    }
}

void Pic::set_line_level(uint8_t line, bool high) {
    const uint8_t bit = static_cast<uint8_t>(1u << (line & 7));
    const bool was_high = (line_levels_ & bit) != 0;
    // Edge-triggered: only a rising edge makes a request.
    if (high && !was_high) request_ |= bit;
    line_levels_ = high ? (line_levels_ | bit) : static_cast<uint8_t>(line_levels_ & ~bit);
    update_pending();
}

}  // namespace machine
