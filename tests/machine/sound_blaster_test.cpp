/*
 * Drives the sound card through its I/O ports as a program would, and checks what comes back: port
 * values, the ticks at which bytes are fetched, interrupt requests and the sound that reaches the
 * host. CardBench holds the machine and the port sequences. Playback needs the DMA channel set up,
 * the DSP reset, the mixer and time constant written, and the start command last. A byte tap logs
 * each fetch with its tick, so timing is compared exactly, while the sound cases average the
 * samples a RecordingSink collects.
 */
#include "machine/sound_blaster.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "machine/machine.hpp"

namespace machine {
namespace {

constexpr uint16_t BASE = 0x220;
constexpr uint16_t RESET = BASE + 0x06;
constexpr uint16_t READ_DATA = BASE + 0x0A;
constexpr uint16_t WRITE = BASE + 0x0C;
constexpr uint16_t READ_STATUS = BASE + 0x0E;
// Split by program_dma into page 02h and offset 3000h. The buffer ends at 236DFh, inside one 64 KB
// page, which the controller's 16-bit address cannot leave.
constexpr uint32_t BUFFER = 0x23000;  // physical address of the test's DMA buffer
constexpr uint16_t BUFFER_BYTES = 1760;

struct RecordingSink final : HostSink {
    std::vector<int16_t> samples;  // left, right interleaved
    void audio(const int16_t* frames, size_t frame_count, Tick) override {
        samples.insert(samples.end(), frames, frames + frame_count * 2);
    }
};

// A whole machine without a program: the test plays the program's part at the ports, each
// access costing its microsecond, exactly as the program's accesses do.
struct CardBench {
    Machine pc;
    std::vector<std::pair<Tick, uint8_t>> fetched;

    explicit CardBench(const MachineConfig& config = {}, HostSink* host = nullptr)
        : pc(config, host) {
        // There is no card to tap when the configuration leaves it out. The tap keeps this bench's
        // address, so the bench must stay where it was built.
        if (pc.sound_blaster() != nullptr) {
            pc.sound_blaster()->set_byte_tap([this](Tick t, uint8_t b) {
                fetched.push_back({t, b});
            });
        }
    }
    uint8_t in(uint16_t port) { return pc.port_in(port); }
    void out(uint16_t port, uint8_t value) { pc.port_out(port, value); }
    // Holds the reset for the time of four reads, releases it, then polls up to 100 times for AAh.
    // The data port is read only once bit 7 of the status says a byte waits. Returns false if the
    // answer does not come.
    bool reset_dsp() {
        out(RESET, 1);
        for (int i = 0; i < 4; ++i) in(RESET);
        out(RESET, 0);
        for (int poll = 0; poll < 100; ++poll) {
            if ((in(READ_STATUS)&0x80) != 0 && in(READ_DATA) == 0xAA) return true;
        }
        return false;
    }
    // Waits for bit 7 of the write port to drop before sending. The wait has no limit, so the DSP
    // must be one that has answered a reset.
    void dsp_write(uint8_t value) {
        while ((in(WRITE)&0x80) != 0) {
        }
        out(WRITE, value);
    }
    // Takes the number of bytes less one, as the controller counts. The channel is masked while it
    // changes, and the write to 0Ch resets the low/high byte toggle so that each pair of writes
    // lands low byte first. For 1759 (6DFh) those are DFh, then 06h. Mode 59h has the channel
    // reload its address and count at the end, so the buffer repeats.
    void program_dma(uint16_t count) {
        out(0x0A, 0x05);
        out(0x0C, 0x00);
        out(0x02, static_cast<uint8_t>(BUFFER));
        out(0x02, static_cast<uint8_t>(BUFFER >> 8));
        out(0x83, static_cast<uint8_t>(BUFFER >> 16));
        out(0x03, static_cast<uint8_t>(count));
        out(0x03, static_cast<uint8_t>(count >> 8));
        out(0x0B, 0x59);
        out(0x0A, 0x01);
    }
    // Auto-initialised output of the 1760-byte buffer in blocks of 880; returns the tick of
    // the start command.
    Tick start_playback(uint8_t time_constant, uint8_t mixer_output = 0x22) {
        program_dma(BUFFER_BYTES - 1);
        EXPECT_TRUE(reset_dsp());
        // The first write picks the mixer register, the second gives its value: 22h for stereo,
        // 20h for mono.
        out(BASE + 4, 0x0E);
        out(BASE + 5, mixer_output);
        dsp_write(0xD1);
        dsp_write(0x40);
        dsp_write(time_constant);
        // The block length follows low byte first and less one: 036Fh is 879, for 880 bytes.
        dsp_write(0x48);
        dsp_write(0x6F);
        dsp_write(0x03);
        // The wait is written out here, not left to dsp_write, because its reads move the clock:
        // the start tick must be taken after the last of them and just before the command goes
        // out.
        while ((in(WRITE)&0x80) != 0) {
        }
        const Tick start = pc.now();
        out(WRITE, 0x1C);
        return start;
    }
    // Relies on the byte toggle standing at low, where program_dma and this method's own paired
    // reads leave it. The low byte gets its own statement because the order of two reads within
    // one expression is not fixed.
    uint16_t dma_count() {
        const uint8_t low = in(0x03);
        return static_cast<uint16_t>(low | (in(0x03) << 8));
    }
    // Does nothing if the clock is already at or past t, as happens when port reads such as the
    // two in dma_count have carried it there.
    void run_to(Tick t) {
        if (t > pc.now()) pc.run_for(t - pc.now());
    }
    bool irq_requested(uint8_t line) const {
        return (const_cast<Machine&>(pc).pic().requests() & (1u << line)) != 0;
    }
    // What taking the interrupt does to the controller (the line itself stays as it is).
    void clear_irq_request(uint8_t line) {
        const uint8_t mask = pc.pic().mask();
        // A masked request would not be acknowledged, so the line is unmasked for the moment. The
        // 20h that follows ends the interrupt, or the line would stay in service and hold back
        // later ones; then the old mask returns.
        pc.pic().port_write(0x21, static_cast<uint8_t>(mask & ~(1u << line)));
        pc.pic().acknowledge();
        pc.pic().port_write(0x20, 0x20);
        pc.pic().port_write(0x21, mask);
    }
};

TEST(SoundBlaster, ResetAnswersAaAfterAShortDelayWhileTheWritePortReadsBusy) {
    CardBench bench;
    bench.out(RESET, 1);
    EXPECT_EQ(bench.in(WRITE), 0xFF);
    bench.out(RESET, 0);
    const Tick reset_end = bench.pc.now() - 1;  // the tick the 00h was written at
    EXPECT_EQ(bench.in(WRITE), 0xFF);
    Tick first_data = NEVER;
    while (first_data == NEVER) {
        // Noted before the read, which itself moves the clock. Polls come one tick apart, so the
        // answer is caught on its exact tick.
        const Tick at = bench.pc.now();
        if ((bench.in(READ_STATUS)&0x80) != 0) first_data = at;
        ASSERT_LT(at, reset_end + 1000);
    }
    EXPECT_EQ(first_data, reset_end + SoundBlaster::RESET_ANSWER_TICKS);
    EXPECT_EQ(bench.in(WRITE), 0x7F);
    EXPECT_EQ(bench.in(READ_DATA), 0xAA);
    EXPECT_EQ(bench.in(READ_STATUS), 0x7F);  // nothing more to read; other bits read as 1
    EXPECT_EQ(bench.in(READ_DATA), 0xAA);    // an empty queue repeats the last byte
}

TEST(SoundBlaster, EveryByteWrittenLeavesTheDspBusyForAMoment) {
    CardBench bench;
    ASSERT_TRUE(bench.reset_dsp());
    bench.out(WRITE, 0xD1);  // written at now - 1
    const Tick written = bench.pc.now() - 1;
    std::vector<uint8_t> status;
    // The reads fall 1, 2, 3 and 4 ticks after the write: two find the DSP busy and two find it
    // free.
    while (bench.pc.now() < written + SoundBlaster::WRITE_BUSY_TICKS + 2) {
        status.push_back(bench.in(WRITE));
    }
    EXPECT_EQ(status, (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0x7F}));
}

TEST(SoundBlaster, TimeConstantSetsTheByteClockExactlyInMonoAndStereo) {
    struct Case {
        uint8_t time_constant;
        uint8_t mixer_output;
        uint64_t bytes_in_a_second;
    };
    // 1000000 / (256 - tc) bytes a second; stereo halves the frames, not the bytes.
    for (const Case& c : {Case{0xEA, 0x22, 45454}, Case{0xD3, 0x20, 22222}}) {
        // EAh is 234, so 1000000 / 22 gives 45454 bytes a second; D3h is 211, so 1000000 / 45
        // gives 22222.
        CardBench bench;
        const Tick start = bench.start_playback(c.time_constant, c.mixer_output);
        bench.run_to(start + TICKS_PER_SECOND);
        ASSERT_GT(bench.fetched.size(), 1u);
        EXPECT_NEAR(static_cast<double>(bench.fetched.size()), c.bytes_in_a_second, 1.0);
        const RationalPeriod period{uint64_t{TICKS_PER_SECOND} * (256u - c.time_constant), 1000000};
        for (size_t k = 0; k < bench.fetched.size(); ++k) {
            // The first byte falls one period after the start command, hence k + 1. Each tick is
            // worked out from the start, so rounding cannot build up.
            ASSERT_EQ(bench.fetched[k].first, period.at(start, k + 1)) << k;
        }
    }
}

TEST(SoundBlaster, BlockEndRaisesTheLineWhichOnlyAReadOfBasePlus0EhDrops) {
    CardBench bench;
    const Tick start = bench.start_playback(0xEA);
    const RationalPeriod period = bench.pc.sound_blaster()->byte_period();
    const Tick first_end = period.at(start, 880);
    bench.run_to(first_end - 1);
    EXPECT_FALSE(bench.irq_requested(7));
    // One tick before the block's end 879 of its 880 bytes have gone.
    EXPECT_EQ(bench.dma_count(), 1759 - 879);
    bench.run_to(first_end);
    EXPECT_TRUE(bench.irq_requested(7));
    // The count shows the transfer where it stands: the first half is done.
    EXPECT_EQ(bench.dma_count(), 879);
    // Clears the request in the controller only; the card still holds its line up.
    bench.clear_irq_request(7);
    // Not acknowledged: the line is still up at the next block's end, so there is no new edge.
    bench.run_to(period.at(start, 1760) + 5);
    EXPECT_FALSE(bench.irq_requested(7));
    bench.in(READ_STATUS);
    bench.run_to(period.at(start, 2640) - 1);
    EXPECT_FALSE(bench.irq_requested(7));
    bench.run_to(period.at(start, 2640));
    EXPECT_TRUE(bench.irq_requested(7));
    // Output carried on through the interrupt nobody acknowledged, and past the end of the
    // 1760-byte buffer into its second round.
    EXPECT_EQ(bench.fetched.size(), 2640u);
    // A reset stops the output.
    ASSERT_TRUE(bench.reset_dsp());
    const size_t after_reset = bench.fetched.size();
    // Time enough for some 380 more bytes at this rate, had the output gone on.
    bench.run_to(bench.pc.now() + 10000);
    EXPECT_EQ(bench.fetched.size(), after_reset);
}

TEST(SoundBlaster, BytesAreFetchedFromMemoryAsItStandsWhenTheyFallDue) {
    CardBench bench;
    for (uint32_t i = 0; i < BUFFER_BYTES; ++i) bench.pc.memory().write8(BUFFER + i, 0x80);
    const Tick start = bench.start_playback(0xEA);
    const RationalPeriod period = bench.pc.sound_blaster()->byte_period();
    // Bytes 0 to 9 have been fetched by now. A card that read its whole block ahead would miss the
    // later change to byte 20.
    bench.run_to(period.at(start, 10));
    bench.pc.memory().write8(BUFFER + 5, 0x11);   // already played
    bench.pc.memory().write8(BUFFER + 20, 0x22);  // still to come
    bench.run_to(period.at(start, 30));
    ASSERT_EQ(bench.fetched.size(), 30u);
    EXPECT_EQ(bench.fetched[5].second, 0x80);
    EXPECT_EQ(bench.fetched[20].second, 0x22);
}

TEST(SoundBlaster, F2hRaisesTheLineSoonAndE1hGivesTheVersion) {
    MachineConfig config;
    config.sound_blaster_irq = 5;
    CardBench bench(config);
    ASSERT_TRUE(bench.reset_dsp());
    bench.dsp_write(0xF2);
    // The command was the last port access, one tick ago. The two checks below close in on the
    // exact tick of the request.
    const Tick asked = bench.pc.now() - 1;
    bench.run_to(asked + SoundBlaster::IRQ_REQUEST_TICKS - 1);
    EXPECT_FALSE(bench.irq_requested(5));
    bench.run_to(asked + SoundBlaster::IRQ_REQUEST_TICKS);
    EXPECT_TRUE(bench.irq_requested(5));
    bench.dsp_write(0xE1);
    EXPECT_EQ(bench.in(READ_STATUS)&0x80, 0x80);
    EXPECT_EQ(bench.in(READ_DATA), 3);
    EXPECT_EQ(bench.in(READ_DATA), 2);
    EXPECT_EQ(bench.in(READ_STATUS)&0x80, 0x00);
}

TEST(SoundBlaster, AnAbsentCardReadsFFhAndADeadDspNeverAnswers) {
    MachineConfig absent;
    absent.sound_card = SoundCard::none;
    CardBench none(absent);
    EXPECT_EQ(none.pc.sound_blaster(), nullptr);
    for (uint16_t port : {RESET, READ_DATA, WRITE, READ_STATUS}) EXPECT_EQ(none.in(port), 0xFF);
    // The absent card's status of FFh has bit 7 set, so each poll goes on to read data, but gets
    // FFh and not AAh.
    EXPECT_FALSE(none.reset_dsp());

    MachineConfig dead;
    dead.dsp_reset = DspReset::never_answers;
    dead.sound_blaster_port = 0x240;
    CardBench broken(dead);
    // Written out by hand because the bench's own helpers are fixed to base 220h. The status then
    // shows no data and the write port stays busy.
    broken.out(0x246, 1);
    broken.out(0x246, 0);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(broken.in(0x24E), 0x7F);
        ASSERT_EQ(broken.in(0x24C), 0xFF);
    }
}

// Plays a buffer of alternating bytes for a fifth of a second and returns the resampled
// output's mean left and right level after it has settled.
std::pair<double, double> settled_output(uint8_t mixer_output, uint8_t even, uint8_t odd,
                                         uint8_t speaker_command = 0xD1) {
    // Declared before the bench, which keeps a pointer to it, so it is destroyed after the bench.
    RecordingSink sink;
    CardBench bench({}, &sink);
    for (uint32_t i = 0; i < BUFFER_BYTES; ++i) {
        bench.pc.memory().write8(BUFFER + i, (i % 2) == 0 ? even : odd);
    }
    const Tick start = bench.start_playback(0xEA, mixer_output);
    // Sent once playback is running: D1h repeats the setting already made, D3h switches the
    // speaker off.
    bench.dsp_write(speaker_command);
    bench.run_to(start + TICKS_PER_SECOND / 5);
    bench.pc.audio_stream().finish(bench.pc.now());
    double left = 0;
    double right = 0;
    size_t frames = 0;
    // Skip the start (the resampler settling) and the end (its tail at the cut).
    for (size_t i = 2 * 2400; i + 2 * 2400 < sink.samples.size(); i += 2) {
        left += sink.samples[i];
        right += sink.samples[i + 1];
        ++frames;
        EXPECT_NEAR(sink.samples[i], sink.samples[2 * 2400], 2.0) << i;
    }
    EXPECT_GT(frames, 4000u);
    return {left / frames, right / frames};
}

TEST(SoundBlaster, StereoSendsTheFirstByteLeftAndTheSpeakerSwitchMutes) {
    // A byte's level is its distance from 80h times 256: C0h gives 64 x 256 = 16384 and 40h gives
    // -16384.
    const auto stereo = settled_output(0x22, 0xC0, 0x40);
    EXPECT_NEAR(stereo.first, 16384, 2);
    EXPECT_NEAR(stereo.second, -16384, 2);
    // In mono successive bytes follow each other in time on both sides, so equal ones are needed
    // for a steady level: 32 x 256 = 8192.
    const auto mono = settled_output(0x20, 0xA0, 0xA0);
    EXPECT_NEAR(mono.first, 8192, 2);
    EXPECT_NEAR(mono.second, 8192, 2);
    const auto muted = settled_output(0x22, 0xC0, 0x40, 0xD3);
    EXPECT_NEAR(muted.first, 0, 1);
    EXPECT_NEAR(muted.second, 0, 1);
}

}  // namespace
}  // namespace machine
