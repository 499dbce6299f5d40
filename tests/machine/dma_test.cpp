#include "machine/dma.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace machine {
namespace {

struct DmaBench {
    Memory memory;
    Dma dma{memory};
    DmaChannel& channel = dma.channel(1);

    // Channel 1 as a sound program sets it up: mask, flip-flop, address, page, count, mode.
    void program(uint32_t physical, uint16_t count, uint8_t mode) {
        dma.port_write(0x0A, 0x05);
        dma.port_write(0x0C, 0x00);
        dma.port_write(0x02, static_cast<uint8_t>(physical));
        dma.port_write(0x02, static_cast<uint8_t>(physical >> 8));
        dma.port_write(0x83, static_cast<uint8_t>(physical >> 16));
        dma.port_write(0x03, static_cast<uint8_t>(count));
        dma.port_write(0x03, static_cast<uint8_t>(count >> 8));
        dma.port_write(0x0B, mode);
        dma.port_write(0x0A, 0x01);
    }
    uint16_t read_count() {
        const uint8_t low = dma.port_read(0x03);
        return static_cast<uint16_t>(low | (dma.port_read(0x03) << 8));
    }
};

TEST(Dma, OneFlipFlopOrdersTheBytesOfEveryAddressAndCountPort) {
    DmaBench bench;
    bench.dma.port_write(0x0C, 0);
    bench.dma.port_write(0x02, 0x34);
    bench.dma.port_write(0x02, 0x12);
    EXPECT_EQ(bench.dma.view(1).base_address, 0x1234);
    // The flip-flop is shared: a lone access to another register leaves it pointing high, so
    // a count written without clearing it first comes out with its bytes swapped.
    bench.dma.port_write(0x00, 0x99);
    bench.dma.port_write(0x03, 0xDF);
    bench.dma.port_write(0x03, 0x06);
    EXPECT_EQ(bench.dma.view(1).base_count, 0xDF00 | 0x06);
    bench.dma.port_write(0x0C, 0);
    bench.dma.port_write(0x03, 0xDF);
    bench.dma.port_write(0x03, 0x06);
    EXPECT_EQ(bench.dma.view(1).base_count, 0x06DF);
    // Reads go through the same flip-flop.
    bench.dma.port_write(0x0C, 0);
    EXPECT_EQ(bench.dma.port_read(0x02), 0x34);
    EXPECT_EQ(bench.dma.port_read(0x02), 0x12);
    EXPECT_FALSE(bench.dma.flip_flop_high());
}

TEST(Dma, AutoInitialiseCountsDownToZeroAndReloadsWithoutShowingFFFFh) {
    DmaBench bench;
    for (uint16_t i = 0; i < 4; ++i) bench.memory.write8(0x21000u + i, static_cast<uint8_t>(i + 1));
    bench.program(0x21000, 3, 0x59);
    std::vector<uint16_t> counts;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 6; ++i) {
        uint8_t byte = 0;
        ASSERT_TRUE(bench.channel.transfer(byte));
        bytes.push_back(byte);
        counts.push_back(bench.read_count());
    }
    EXPECT_EQ(counts, (std::vector<uint16_t>{2, 1, 0, 3, 2, 1}));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4, 1, 2}));
    EXPECT_EQ(bench.channel.transfers_available(), DmaChannel::UNLIMITED);
    EXPECT_EQ(bench.dma.port_read(0x08) & 0x02, 0x02);  // terminal count seen...
    EXPECT_EQ(bench.dma.port_read(0x08) & 0x02, 0x00);  // ...and cleared by the read
}

TEST(Dma, SingleCycleStopsMaskedWithTheCountAtFFFFh) {
    DmaBench bench;
    bench.program(0x30000, 1, 0x49);
    EXPECT_EQ(bench.channel.transfers_available(), 2u);
    uint8_t byte = 0;
    EXPECT_TRUE(bench.channel.transfer(byte));
    EXPECT_TRUE(bench.channel.transfer(byte));
    EXPECT_FALSE(bench.channel.transfer(byte));
    EXPECT_EQ(bench.read_count(), 0xFFFF);
    EXPECT_TRUE(bench.dma.view(1).masked);
    EXPECT_EQ(bench.dma.view(1).current_address, 2);
    EXPECT_EQ(bench.channel.transfers_available(), 0u);
}

TEST(Dma, ThePageRegisterPlacesTheBufferAndTheAddressWrapsInsideItsPage) {
    DmaBench bench;
    bench.memory.write8(0x5FFFF, 0xAB);
    bench.memory.write8(0x50000, 0xCD);
    bench.memory.write8(0x60000, 0xEE);  // the next page, which the transfer must not reach
    bench.program(0x5FFFF, 9, 0x59);
    EXPECT_EQ(bench.dma.port_read(0x83), 0x05);
    uint8_t first = 0;
    uint8_t second = 0;
    bench.channel.transfer(first);
    bench.channel.transfer(second);
    EXPECT_EQ(first, 0xAB);
    EXPECT_EQ(second, 0xCD);
}

TEST(Dma, MaskedChannelsRefuseAndEveryMaskPortActs) {
    DmaBench bench;
    bench.program(0x10000, 100, 0x59);
    uint8_t byte = 0;
    struct Case {
        uint16_t port;
        uint8_t value;
        bool masked_after;
    };
    const Case cases[] = {
        {0x0A, 0x05, true},  {0x0A, 0x01, false}, {0x0F, 0x02, true}, {0x0E, 0x00, false},
        {0x0F, 0x0D, false}, {0x0D, 0x00, true},  {0x0A, 0x00, true},  // 0Ah: channel 0 only
    };
    for (const Case& c : cases) {
        bench.dma.port_write(c.port, c.value);
        EXPECT_EQ(bench.channel.transfer(byte), !c.masked_after) << c.port << " " << +c.value;
        EXPECT_EQ(bench.channel.transfers_available() == 0, c.masked_after);
    }
}

TEST(Dma, TheDeviceHearsOfEveryChangeToItsChannelAndOtherChannelsStayApart) {
    DmaBench bench;
    int changes = 0;
    bench.channel.on_change([&] { ++changes; });
    bench.program(0x10000, 100, 0x59);
    EXPECT_GE(changes, 6);  // mask, address, count, mode, unmask
    const int before = changes;
    // Channel 0 and 2 registers read back what was written and do not touch channel 1.
    bench.dma.port_write(0x0C, 0);
    bench.dma.port_write(0x04, 0x11);
    bench.dma.port_write(0x04, 0x22);
    bench.dma.port_write(0x0B, 0x48);
    bench.dma.port_write(0x87, 0x07);
    bench.dma.port_write(0x0C, 0);
    EXPECT_EQ(bench.dma.port_read(0x04), 0x11);
    EXPECT_EQ(bench.dma.port_read(0x04), 0x22);
    EXPECT_EQ(bench.dma.port_read(0x87), 0x07);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(bench.dma.view(1).base_address, 0x0000);
    EXPECT_EQ(bench.dma.view(1).mode, 0x59);
    // Write-only registers read as a floating bus.
    EXPECT_EQ(bench.dma.port_read(0x0B), 0xFF);
    // The disable bit of the command register stops every channel.
    bench.dma.port_write(0x08, 0x04);
    EXPECT_EQ(bench.channel.transfers_available(), 0u);
    EXPECT_GT(changes, before);
}

TEST(Dma, ARunOfTransfersIsExactlyThatManySingleTransfers) {
    // Runs across the page's end (up and down), across terminal counts in both modes, from
    // above the first megabyte and in verify mode: bytes, counters and status alike.
    struct Case {
        uint32_t physical;
        uint16_t count;
        uint8_t mode;
        size_t run;
    };
    const Case cases[] = {
        {0x2FFF0, 40, 0x59, 100},  // auto-initialise, reading up over the page's end
        {0x20010, 40, 0x79, 100},  // auto-initialise, reading down over the page's start
        {0x21000, 30, 0x49, 100},  // single cycle: stops masked after the terminal count
        {0x1F0000, 20, 0x59, 50},  // above the first megabyte: the floating bus
        {0x21000, 20, 0x41, 50},   // verify: counters run, no data
        {0x21000, 0xFFFF, 0x59, 70000},
    };
    for (const Case& c : cases) {
        DmaBench one;
        DmaBench run;
        for (uint32_t i = 0; i < 0x20000; ++i) {
            one.memory.write8(0x10000 + i, static_cast<uint8_t>(i * 7 + (i >> 8)));
            run.memory.write8(0x10000 + i, static_cast<uint8_t>(i * 7 + (i >> 8)));
        }
        one.program(c.physical, c.count, c.mode);
        run.program(c.physical, c.count, c.mode);
        std::vector<uint8_t> singly;
        uint8_t byte = 0;
        while (singly.size() < c.run && one.channel.transfer(byte)) singly.push_back(byte);
        // In pieces of uneven size, as a device pulls them.
        std::vector<uint8_t> in_runs(c.run);
        size_t made = 0;
        for (size_t piece = 1; made < c.run; piece = piece * 3 + 1) {
            const size_t got =
                run.channel.transfer_run(in_runs.data() + made, std::min(piece, c.run - made));
            made += got;
            if (got == 0) break;
        }
        in_runs.resize(made);
        EXPECT_EQ(in_runs, singly) << std::hex << c.physical << " mode " << int{c.mode};
        const Dma::ChannelView a = one.dma.view(1);
        const Dma::ChannelView b = run.dma.view(1);
        EXPECT_EQ(a.current_address, b.current_address) << std::hex << c.physical;
        EXPECT_EQ(a.current_count, b.current_count) << std::hex << c.physical;
        EXPECT_EQ(one.channel.transfers_available(), run.channel.transfers_available());
        EXPECT_EQ(one.dma.port_read(0x08), run.dma.port_read(0x08));  // status, terminal counts
    }
}

}  // namespace
}  // namespace machine
