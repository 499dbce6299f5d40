#include "host/sound/wav_writer.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/program_machine.hpp"

namespace host {
namespace {

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// The tick of output frame n, as the machine stamps its blocks.
machine::Tick tick_of(uint64_t frame) {
    return machine::RationalPeriod{machine::TICKS_PER_SECOND, 48000}.at(0, frame);
}

TEST(WavWriter, WritesAPcmHeaderAndTheFramesOnTheVirtualTimeLine) {
    test_support::TemporaryFolder folder;
    const auto path = folder.path() / "out.wav";
    std::string problem;
    auto wav = WavWriter::create(path, problem);
    ASSERT_TRUE(wav) << problem;
    const std::vector<int16_t> first{1, -1, 0x1234, -0x1234};
    const std::vector<int16_t> later{7, 8};
    wav->audio(first.data(), 2, tick_of(0));
    wav->audio(later.data(), 1, tick_of(5));  // frames 2 to 4 never came: silence
    ASSERT_TRUE(wav->finish(problem)) << problem;

    const auto bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 44u + 6 * 4);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(u32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(bytes, 16), 16u);
    EXPECT_EQ(u16(bytes, 20), 1);  // PCM
    EXPECT_EQ(u16(bytes, 22), 2);  // stereo
    EXPECT_EQ(u32(bytes, 24), 48000u);
    EXPECT_EQ(u32(bytes, 28), 48000u * 4);
    EXPECT_EQ(u16(bytes, 32), 4);
    EXPECT_EQ(u16(bytes, 34), 16);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(u32(bytes, 40), 24u);
    const std::vector<uint16_t> samples{1, 0xFFFF, 0x1234, 0xEDCC, 0, 0, 0, 0, 0, 0, 7, 8};
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(u16(bytes, 44 + 2 * i), samples[i]) << i;
}

TEST(WavWriter, AFileLeftOpenStillReadsAsAValidWavUpToItsLastFullSecond) {
    test_support::TemporaryFolder folder;
    const auto path = folder.path() / "cut.wav";
    std::string problem;
    auto wav = WavWriter::create(path, problem);
    ASSERT_TRUE(wav) << problem;
    // Before any sound: a valid empty file.
    EXPECT_EQ(u32(read_file(path), 40), 0u);
    const std::vector<int16_t> block(2 * 4800, 100);
    for (uint64_t frame = 0; frame < 72000; frame += 4800) {
        wav->audio(block.data(), 4800, tick_of(frame));
    }
    // The writer has not finished (the run was cut short): the header covers a whole second
    // and the file holds at least that much.
    const auto bytes = read_file(path);
    const uint32_t data = u32(bytes, 40);
    EXPECT_EQ(data, 48000u * 4);
    EXPECT_EQ(u32(bytes, 4), 36 + data);
    EXPECT_GE(bytes.size(), 44 + data);
}

TEST(WavWriter, AFailedWriteIsReportedOnceAndFinishSaysSo) {
    test_support::TemporaryFolder folder;
    std::string problem;
    EXPECT_FALSE(WavWriter::create(folder.path() / "missing" / "x.wav", problem));
    EXPECT_NE(problem.find("cannot write"), std::string::npos) << problem;

    auto wav = WavWriter::create(folder.path() / "small.wav", problem);
    ASSERT_TRUE(wav) << problem;
    std::vector<std::string> reports;
    wav->on_failure([&](const std::string& message) { reports.push_back(message); });
    // A file size limit makes the disk refuse the rest, as a full disk would.
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::vector<int16_t> block(2 * 4800, 5);
    for (uint64_t frame = 0; frame < 96000; frame += 4800) {
        wav->audio(block.data(), 4800, tick_of(frame));
    }
    const bool finished = wav->finish(problem);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(wav->failed());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(problem, reports[0]);
    EXPECT_NE(problem.find("small.wav"), std::string::npos) << problem;
}

}  // namespace
}  // namespace host
