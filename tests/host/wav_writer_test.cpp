#include "host/sound/wav_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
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

// A file not yet finished is not under its name (a run cut short leaves nothing half-made);
// written in place to an output that can seek (here standard output sent to a file), it still
// reads as a valid WAV up to its last full second; and a writer dropped unfinished leaves no
// temporary.
TEST(WavWriter, AFileLeftOpenStillReadsAsAValidWavUpToItsLastFullSecond) {
    test_support::TemporaryFolder folder;
    const auto path = folder.path() / "cut.wav";
    const auto in_place = folder.path() / "stdout.wav";
    const std::vector<int16_t> block(2 * 4800, 100);
    std::string problem;
    {
        auto wav = WavWriter::create(path, problem);
        ASSERT_TRUE(wav) << problem;
        for (uint64_t frame = 0; frame < 72000; frame += 4800) {
            wav->audio(block.data(), 4800, tick_of(frame));
        }
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int file = open(in_place.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    dup2(file, STDOUT_FILENO);
    close(file);
    auto wav = WavWriter::create("-", problem);
    std::vector<uint8_t> before_sound;
    std::vector<uint8_t> bytes;
    if (wav) {
        before_sound = read_file(in_place);
        for (uint64_t frame = 0; frame < 72000; frame += 4800) {
            wav->audio(block.data(), 4800, tick_of(frame));
        }
        bytes = read_file(in_place);
    }
    dup2(saved, STDOUT_FILENO);
    close(saved);
    ASSERT_TRUE(wav) << problem;
    // Before any sound: a valid empty file.
    ASSERT_EQ(before_sound.size(), 44u);
    EXPECT_EQ(u32(before_sound, 40), 0u);
    // The writer has not finished (the run was cut short): the header covers a whole second
    // and the file holds at least that much.
    ASSERT_GE(bytes.size(), 44u);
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
