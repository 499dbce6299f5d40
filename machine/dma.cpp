#include "machine/dma.hpp"

#include <algorithm>

namespace machine {

namespace {

constexpr uint8_t MODE_TRANSFER_TYPE = 0x0C;
constexpr uint8_t TRANSFER_READ = 0x08;  // memory to device
constexpr uint8_t MODE_AUTO_INITIALISE = 0x10;
constexpr uint8_t MODE_DECREMENT = 0x20;
constexpr uint8_t COMMAND_DISABLE = 0x04;
constexpr uint8_t MASK_SET = 0x04;

}  // namespace

Dma::Dma(Memory& memory) : memory_(memory) {
    for (uint8_t i = 0; i < channels_.size(); ++i) {
        channels_[i].controller = this;
        channels_[i].index = i;
    }
}

// --- the device's side -------------------------------------------------------------------------

bool Dma::Channel::transfer(uint8_t& byte) {
    if (masked || (controller->command_ & COMMAND_DISABLE) != 0) return false;
    if ((mode & MODE_TRANSFER_TYPE) == TRANSFER_READ) {
        const uint32_t physical = (uint32_t{page} << 16) | current_address;
        // Nothing answers above the first megabyte; the data lines float high.
        byte = physical < Memory::SIZE_BYTES ? controller->memory_.read8(physical) : 0xFF;
    } else {
        // Verify and write cycles run the counters but move no data; a device that expects to
        // be given bytes sees the floating bus, and memory is left alone.
        byte = 0xFF;
    }
    // The address counter is 16 bits wide and wraps inside its page: the page never advances.
    current_address = static_cast<uint16_t>((mode & MODE_DECREMENT) != 0 ? current_address - 1
                                                                         : current_address + 1);
    const bool terminal_count = current_count == 0;
    current_count = static_cast<uint16_t>(current_count - 1);
    if (terminal_count) {
        controller->status_ |= static_cast<uint8_t>(1u << index);
        if ((mode & MODE_AUTO_INITIALISE) != 0) {
            current_address = base_address;
            current_count = base_count;
        } else {
            masked = true;  // the count now reads FFFFh and the channel rests
        }
    }
    return true;
}

size_t Dma::Channel::transfer_run(uint8_t* bytes, size_t count) {
    size_t made = 0;
    while (made < count) {
        if (masked || (controller->command_ & COMMAND_DISABLE) != 0) break;
        // A stretch inside the page, up to the terminal count, moved at once.
        const bool down = (mode & MODE_DECREMENT) != 0;
        const size_t to_terminal = size_t{current_count} + 1;
        const size_t in_page =
            down ? size_t{current_address} + 1 : 0x10000 - size_t{current_address};
        const size_t n = std::min({count - made, to_terminal, in_page});
        const uint32_t physical = (uint32_t{page} << 16) | current_address;
        uint8_t* out = bytes + made;
        if ((mode & MODE_TRANSFER_TYPE) != TRANSFER_READ || physical >= Memory::SIZE_BYTES) {
            // Verify and write cycles, or nothing answering above the first megabyte: the
            // floating bus.
            std::fill(out, out + n, uint8_t{0xFF});
        } else if (!down) {
            const uint8_t* from = controller->memory_.data() + physical;
            std::copy(from, from + n, out);
        } else {
            const uint8_t* from = controller->memory_.data() + physical;
            for (size_t i = 0; i < n; ++i) out[i] = *(from - i);
        }
        current_address = static_cast<uint16_t>(down ? current_address - n : current_address + n);
        current_count = static_cast<uint16_t>(current_count - n);
        made += n;
        if (n == to_terminal) {
            controller->status_ |= static_cast<uint8_t>(1u << index);
            if ((mode & MODE_AUTO_INITIALISE) != 0) {
                current_address = base_address;
                current_count = base_count;
            } else {
                masked = true;  // the count now reads FFFFh and the channel rests
            }
        }
    }
    return made;
}

uint64_t Dma::Channel::transfers_available() const {
    if (masked || (controller->command_ & COMMAND_DISABLE) != 0) return 0;
    if ((mode & MODE_AUTO_INITIALISE) != 0) return UNLIMITED;
    return uint64_t{current_count} + 1;
}

// --- the program's side ------------------------------------------------------------------------

uint8_t Dma::read_half(uint16_t value) {
    const uint8_t half =
        flip_flop_high_ ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
    flip_flop_high_ = !flip_flop_high_;
    return half;
}

void Dma::write_half(uint16_t& base, uint16_t& current, uint8_t value) {
    if (flip_flop_high_) {
        base = static_cast<uint16_t>((base & 0x00FF) | (value << 8));
    } else {
        base = static_cast<uint16_t>((base & 0xFF00) | value);
    }
    // Writing programs the base and the current register together.
    current = base;
    flip_flop_high_ = !flip_flop_high_;
}

uint8_t Dma::port_read(uint16_t port) {
    if (port >= 0x80) {
        for (uint8_t i = 0; i < PAGE_PORTS.size(); ++i) {
            if (PAGE_PORTS[i] == port) return channels_[i].page;
        }
        return 0xFF;
    }
    if (port < 0x08) {
        const Channel& c = channels_[port >> 1];
        return read_half((port & 1) != 0 ? c.current_count : c.current_address);
    }
    if (port == PORT_STATUS_COMMAND) {
        const uint8_t status = status_;
        status_ = 0;  // the terminal-count bits clear on read
        return status;
    }
    if (port == PORT_MASTER_CLEAR) return 0;  // the temporary register: no memory-to-memory
    return 0xFF;                              // the remaining registers are write-only
}

void Dma::port_write(uint16_t port, uint8_t value) {
    if (port >= 0x80) {
        for (uint8_t i = 0; i < PAGE_PORTS.size(); ++i) {
            if (PAGE_PORTS[i] == port) channels_[i].page = value;
        }
        return;
    }
    if (port < 0x08) {
        Channel& c = channels_[port >> 1];
        if ((port & 1) != 0) {
            write_half(c.base_count, c.current_count, value);
        } else {
            write_half(c.base_address, c.current_address, value);
        }
        c.changed();
        return;
    }
    switch (port) {
        case PORT_STATUS_COMMAND:
            command_ = value;
            for (const Channel& c : channels_) c.changed();
            break;
        case PORT_REQUEST:
            request_ = value;  // software requests: no channel here transfers memory to memory
            break;
        case PORT_SINGLE_MASK:
            set_mask(value & 3, (value & MASK_SET) != 0);
            break;
        case PORT_MODE:
            channels_[value & 3].mode = value;
            channels_[value & 3].changed();
            break;
        case PORT_CLEAR_FLIP_FLOP:
            flip_flop_high_ = false;
            break;
        case PORT_MASTER_CLEAR:
            master_clear();
            break;
        case PORT_CLEAR_MASKS:
            for (uint8_t i = 0; i < channels_.size(); ++i) set_mask(i, false);
            break;
        case PORT_WRITE_MASKS:
            for (uint8_t i = 0; i < channels_.size(); ++i) set_mask(i, ((value >> i) & 1) != 0);
            break;
        default:
            break;
    }
}

void Dma::set_mask(uint8_t index, bool masked) {
    Channel& c = channels_[index];
    if (c.masked == masked) return;
    c.masked = masked;
    c.changed();
}

void Dma::master_clear() {
    command_ = 0;
    status_ = 0;
    request_ = 0;
    flip_flop_high_ = false;
    for (uint8_t i = 0; i < channels_.size(); ++i) set_mask(i, true);
}

Dma::ChannelView Dma::view(uint8_t index) const {
    const Channel& c = channels_[index & 3];
    return ChannelView{c.base_address, c.current_address, c.base_count, c.current_count, c.page,
                       c.mode,         c.masked};
}

}  // namespace machine
