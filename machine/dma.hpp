// Intel 8237A DMA controller, the first one (8-bit channels 0-3, ports 00h-0Fh) with its page
// registers (81h, 82h, 83h, 87h).
//
// Every channel keeps its base and current address and count, its mode and its mask, and the
// controller keeps the one byte-pointer flip-flop that all address and count ports share. Only
// channel 1 has a device on this board (the sound card); it reaches the channel through the
// `DmaChannel` wire and pulls one byte per request. The other channels are registers that
// read back what was written and never transfer.
//
// The count is not computed from time: it moves only when the device pulls a byte. Streaming
// devices render every byte whose time has passed before any port access, so a read of the
// current count always shows where the transfer really stands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

#include "machine/memory.hpp"
#include "machine/port_bus.hpp"

namespace machine {

// What a device sees of its DMA channel: DREQ and DACK as one call.
class DmaChannel {
  public:
    static constexpr uint64_t UNLIMITED = std::numeric_limits<uint64_t>::max();

    virtual ~DmaChannel() = default;
    // One memory-to-device transfer. False when the channel cannot serve it (masked, the
    // controller disabled); the byte is then left as it was.
    virtual bool transfer(uint8_t& byte) = 0;
    // Up to `count` transfers in a row into `bytes`, as many calls of transfer() would make
    // them; stops where the channel stops serving. Returns how many it made.
    virtual size_t transfer_run(uint8_t* bytes, size_t count) {
        size_t made = 0;
        while (made < count && transfer(bytes[made])) ++made;
        return made;
    }
    // How many transfers in a row the channel will serve as it stands: UNLIMITED in
    // auto-initialise mode, the rest of the count in single mode, 0 while masked.
    virtual uint64_t transfers_available() const = 0;
    // Called after every program access that may change the answers above, so the device can
    // plan again (its own state is already up to date: it rendered before the access).
    virtual void on_change(std::function<void()> listener) = 0;
};

class Dma final : public PortDevice {
  public:
    static constexpr uint16_t PORT_STATUS_COMMAND = 0x08;
    static constexpr uint16_t PORT_REQUEST = 0x09;
    static constexpr uint16_t PORT_SINGLE_MASK = 0x0A;
    static constexpr uint16_t PORT_MODE = 0x0B;
    static constexpr uint16_t PORT_CLEAR_FLIP_FLOP = 0x0C;
    static constexpr uint16_t PORT_MASTER_CLEAR = 0x0D;
    static constexpr uint16_t PORT_CLEAR_MASKS = 0x0E;
    static constexpr uint16_t PORT_WRITE_MASKS = 0x0F;
    // Page registers of channels 0-3 (the PC/AT's odd order).
    static constexpr std::array<uint16_t, 4> PAGE_PORTS{0x87, 0x83, 0x81, 0x82};

    explicit Dma(Memory& memory);

    uint8_t port_read(uint16_t port) override;
    void port_write(uint16_t port, uint8_t value) override;

    // The wire of channel `index` (0-3) for the device attached to it.
    DmaChannel& channel(uint8_t index) { return channels_[index & 3]; }

    struct ChannelView {
        uint16_t base_address = 0;
        uint16_t current_address = 0;
        uint16_t base_count = 0;
        uint16_t current_count = 0;
        uint8_t page = 0;
        uint8_t mode = 0;
        bool masked = true;
    };
    ChannelView view(uint8_t index) const;
    bool flip_flop_high() const { return flip_flop_high_; }

  private:
    class Channel final : public DmaChannel {
      public:
        bool transfer(uint8_t& byte) override;
        size_t transfer_run(uint8_t* bytes, size_t count) override;
        uint64_t transfers_available() const override;
        void on_change(std::function<void()> listener) override { listener_ = std::move(listener); }

        void changed() const {
            if (listener_) listener_();
        }

        Dma* controller = nullptr;
        uint8_t index = 0;
        uint16_t base_address = 0;
        uint16_t current_address = 0;
        uint16_t base_count = 0;
        uint16_t current_count = 0;
        uint8_t page = 0;
        uint8_t mode = 0;
        bool masked = true;  // every channel is masked after a reset

      private:
        std::function<void()> listener_;
    };

    // One byte of a 16-bit register through the flip-flop; the flip-flop then toggles.
    uint8_t read_half(uint16_t value);
    void write_half(uint16_t& base, uint16_t& current, uint8_t value);
    void set_mask(uint8_t index, bool masked);
    void master_clear();

    Memory& memory_;
    std::array<Channel, 4> channels_{};
    bool flip_flop_high_ = false;
    uint8_t command_ = 0;
    uint8_t status_ = 0;  // bits 0-3: terminal count reached, cleared by a read
    uint8_t request_ = 0;
};

}  // namespace machine
