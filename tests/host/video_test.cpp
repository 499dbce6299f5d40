// --video: the frame scaler, the frame stream, the two-pipe process, the recorder's time line,
// and the frostwick program recording end to end, read back with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "host/run/options.hpp"
#include "host/video/ffmpeg_process.hpp"
#include "host/video/matroska_frames.hpp"
#include "host/video/video_frame_scaler.hpp"
#include "host/video/video_recorder.hpp"
#include "machine/vga.hpp"
#include "tests/host/frostwick_process.hpp"
#include "tests/support/program_machine.hpp"

namespace host_test {
namespace {

using host::VideoFrameScaler;
using host::VideoSize;
using host::YCbCr;
using machine::Rgb;
using machine::Vga;

constexpr double FRAME_SECONDS = double{Vga::DOTS_PER_FRAME} / Vga::DOT_CLOCK_HZ;
constexpr uint64_t FIRST_RETRACE_DOTS = uint64_t{Vga::RETRACE_FIRST_LINE} * Vga::DOTS_PER_LINE;
constexpr double FIRST_RETRACE_SECONDS = double{FIRST_RETRACE_DOTS} / Vga::DOT_CLOCK_HZ;
constexpr YCbCr BLACK{16, 128, 128};

host::RgbaImage image_of(unsigned width, unsigned height, Rgb (*colour)(unsigned, unsigned)) {
    host::RgbaImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const Rgb dot = colour(x, y);
            uint8_t* pixel = &image.bytes[(size_t{y} * width + x) * 4];
            pixel[0] = dot.red;
            pixel[1] = dot.green;
            pixel[2] = dot.blue;
            pixel[3] = 0xFF;
        }
    }
    return image;
}

// The grey whose luma is 16 + `level`: a source position written into the frame's luma.
Rgb grey_for_luma(unsigned level) {
    const auto value = static_cast<uint8_t>(std::lround(level * 255.0 / 219.0));
    return {value, value, value};
}

TEST(VideoColours, AreBt709InLimitedRange) {
    struct Case {
        Rgb colour;
        YCbCr expected;
    };
    // The standard's values for the primaries, VGA's own grey, and the ends of the range.
    const Case cases[] = {
        {{0, 0, 0}, {16, 128, 128}},          {{255, 255, 255}, {235, 128, 128}},
        {{255, 0, 0}, {63, 102, 240}},        {{0, 255, 0}, {173, 42, 26}},
        {{0, 0, 255}, {32, 240, 118}},        {{0xAA, 0xAA, 0xAA}, {162, 128, 128}},
        {{0x55, 0x55, 0x55}, {89, 128, 128}},
    };
    for (const Case& test : cases) {
        const YCbCr got = host::to_ycbcr(test.colour);
        EXPECT_EQ(got, test.expected)
            << int{test.colour.red} << "," << int{test.colour.green} << "," << int{test.colour.blue}
            << " gave " << int{got.luma} << "," << int{got.blue} << "," << int{got.red};
    }
}

TEST(VideoFrameScaler, EachPixelShowsTheSourcePixelUnderItsCentreInACentred43Area) {
    struct Case {
        VideoSize size;
        VideoFrameScaler::Area area;
    };
    const Case cases[] = {
        {{1280, 960}, {0, 0, 1280, 960}},      // the default: the whole frame
        {{1920, 1080}, {240, 0, 1440, 1080}},  // wide: bars left and right
        {{1280, 1024}, {0, 32, 1280, 960}},    // tall: bars above and below
        {{320, 240}, {0, 0, 320, 240}},        // smaller than a text screen
    };
    // A source of 200 x 150 whose luma spells its own column, then one that spells its row.
    constexpr unsigned WIDTH = 200;
    constexpr unsigned HEIGHT = 150;
    for (unsigned level = 0; level < WIDTH; ++level) {
        ASSERT_EQ(host::to_ycbcr(grey_for_luma(level)).luma, 16 + level);
    }
    const host::RgbaImage columns =
        image_of(WIDTH, HEIGHT, [](unsigned x, unsigned) { return grey_for_luma(x); });
    const host::RgbaImage rows =
        image_of(WIDTH, HEIGHT, [](unsigned, unsigned y) { return grey_for_luma(y); });

    for (const Case& test : cases) {
        const std::string context =
            std::to_string(test.size.width) + "x" + std::to_string(test.size.height);
        VideoFrameScaler column_scaler(test.size);
        column_scaler.scale(columns);
        VideoFrameScaler row_scaler(test.size);
        row_scaler.scale(rows);
        const VideoFrameScaler::Area area = column_scaler.picture_area();
        EXPECT_EQ(area.x, test.area.x) << context;
        EXPECT_EQ(area.y, test.area.y) << context;
        EXPECT_EQ(area.width, test.area.width) << context;
        EXPECT_EQ(area.height, test.area.height) << context;
        ASSERT_EQ(column_scaler.frame().size(), size_t{test.size.width} * test.size.height * 3 / 2);

        for (unsigned y = 0; y < test.size.height; ++y) {
            for (unsigned x = 0; x < test.size.width; ++x) {
                const bool inside = x >= area.x && x < area.x + area.width && y >= area.y &&
                                    y < area.y + area.height;
                if (!inside) {
                    ASSERT_EQ(column_scaler.at(x, y), BLACK) << context << " " << x << "," << y;
                    continue;
                }
                // Source pixel s spans [s, s + 1) source units; the frame pixel's centre, in
                // the same units, must lie in it.
                const double centre_x = (x - area.x + 0.5) * WIDTH / area.width;
                const double centre_y = (y - area.y + 0.5) * HEIGHT / area.height;
                const unsigned column = column_scaler.at(x, y).luma - 16u;
                const unsigned row = row_scaler.at(x, y).luma - 16u;
                ASSERT_TRUE(column <= centre_x && centre_x < column + 1)
                    << context << " " << x << "," << y << " shows column " << column;
                ASSERT_TRUE(row <= centre_y && centre_y < row + 1)
                    << context << " " << x << "," << y << " shows row " << row;
            }
        }
    }
}

TEST(VideoFrameScaler, APictureScaledAfterAnotherIsTheFrameAFreshScalerMakes) {
    // Graphics and text sources, each then changed in a few rows (the first, one inside, the
    // last), in turn, into frames where a source column becomes four, two or a fraction of
    // frame columns.
    const host::RgbaImage graphics = image_of(320, 200, [](unsigned x, unsigned y) {
        const unsigned value = (x * 7919 + y * 104729) % 9973;
        return Rgb{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 3),
                   static_cast<uint8_t>(value * 5)};
    });
    const host::RgbaImage text = image_of(720, 400, [](unsigned x, unsigned y) {
        return (x / 9 + y / 16) % 3 == 0 ? Rgb{0xAA, 0xAA, 0xAA} : Rgb{0x00, 0x00, 0xAA};
    });
    host::RgbaImage changed = graphics;
    for (const unsigned row : {0u, 117u, 199u}) {
        for (unsigned x = 0; x < 320; x += 3)
            changed.bytes[(size_t{row} * 320 + x) * 4 + 1] ^= 0x55;
    }
    const host::RgbaImage* pictures[] = {&graphics, &changed, &changed, &text, &graphics};
    for (const VideoSize size :
         {VideoSize{1280, 960}, VideoSize{640, 480}, VideoSize{1920, 1080}, VideoSize{322, 242}}) {
        VideoFrameScaler scaler(size);
        for (size_t step = 0; step < std::size(pictures); ++step) {
            scaler.scale(*pictures[step]);
            VideoFrameScaler fresh(size);
            fresh.scale(*pictures[step]);
            EXPECT_TRUE(scaler.frame() == fresh.frame())
                << size.width << "x" << size.height << ", picture " << step;
        }
    }
}

TEST(VideoFrameScaler, AChromaSampleIsTheMeanOfTheFourPixelsItCovers) {
    const Rgb red{0xAA, 0, 0};
    const Rgb blue{0, 0, 0xAA};
    const YCbCr red_chroma = host::to_ycbcr(red);
    const YCbCr blue_chroma = host::to_ycbcr(blue);
    const auto mean = [](uint8_t first, uint8_t second) {
        return static_cast<uint8_t>((2 * first + 2 * second + 2) / 4);
    };

    // Graphics, 320 x 200 into 960 rows: source row 0 covers frame rows 0 to 4, so the chroma
    // row over frame rows 4 and 5 is half red, half blue.
    VideoFrameScaler rows({1280, 960});
    rows.scale(image_of(320, 200, [](unsigned, unsigned y) {
        return y == 0 ? Rgb{0xAA, 0, 0} : Rgb{0, 0, 0xAA};
    }));
    EXPECT_EQ(rows.at(100, 3).red, red_chroma.red);
    EXPECT_EQ(rows.at(100, 4).red, mean(red_chroma.red, blue_chroma.red));
    EXPECT_EQ(rows.at(100, 4).blue, mean(red_chroma.blue, blue_chroma.blue));
    EXPECT_EQ(rows.at(100, 6).red, blue_chroma.red);
    // Luma stays sharp: row 4 is red, row 5 blue.
    EXPECT_EQ(rows.at(100, 4).luma, red_chroma.luma);
    EXPECT_EQ(rows.at(100, 5).luma, blue_chroma.luma);

    // Text, 720 columns into 1280: source columns 0 to 2 cover frame columns 0 to 4, so the
    // chroma pair over columns 4 and 5 is mixed.
    VideoFrameScaler columns({1280, 960});
    columns.scale(image_of(720, 400, [](unsigned x, unsigned) {
        return x < 3 ? Rgb{0xAA, 0, 0} : Rgb{0, 0, 0xAA};
    }));
    EXPECT_EQ(columns.at(2, 50).blue, red_chroma.blue);
    EXPECT_EQ(columns.at(4, 50).blue, mean(red_chroma.blue, blue_chroma.blue));
    EXPECT_EQ(columns.at(6, 50).blue, blue_chroma.blue);
}

// --- reading files back with ffprobe and ffmpeg -----------------------------------------------

struct Tools {
    std::filesystem::path ffmpeg;
    std::filesystem::path ffprobe;
};

std::optional<Tools> tools() {
    const auto ffmpeg = find_on_path("ffmpeg");
    const auto ffprobe = find_on_path("ffprobe");
    if (!ffmpeg || !ffprobe) return {};
    return Tools{*ffmpeg, *ffprobe};
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream stream(file);
    return {std::istreambuf_iterator<char>(stream), {}};
}

// ffprobe's "key=value" lines for the entries asked, of one stream (or the container).
std::map<std::string, std::string> probe(const Tools& tools, const std::filesystem::path& file,
                                         const std::string& stream, const std::string& entries,
                                         const std::filesystem::path& folder) {
    const std::filesystem::path report = folder / "probe.txt";
    std::vector<std::string> arguments{"-v", "error", "-o", report.string()};
    if (!stream.empty()) arguments.insert(arguments.end(), {"-select_streams", stream});
    arguments.insert(arguments.end(),
                     {"-show_entries", entries, "-of", "default=nw=1", file.string()});
    const Outcome outcome = run_program(tools.ffprobe, arguments, folder);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.errors;
    std::map<std::string, std::string> values;
    std::istringstream lines(read_text(report));
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// The video stream's packet times, in its own time base, in presentation order.
std::vector<uint64_t> packet_times(const Tools& tools, const std::filesystem::path& file,
                                   const std::filesystem::path& folder) {
    const std::filesystem::path report = folder / "packets.txt";
    const Outcome outcome =
        run_program(tools.ffprobe,
                    {"-v", "error", "-o", report.string(), "-select_streams", "v:0",
                     "-show_entries", "packet=pts", "-of", "csv=p=0", file.string()},
                    folder);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.errors;
    std::vector<uint64_t> times;
    std::istringstream lines(read_text(report));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) times.push_back(std::stoull(line));
    }
    std::sort(times.begin(), times.end());
    return times;
}

TEST(MatroskaFrames, FfprobeReadsEachFrameAtItsMoment) {
    const auto found = tools();
    if (!found) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    test_support::TemporaryFolder folder;
    // The VGA's frames from the first retrace on.
    host::MatroskaFrames stream({160, 120}, Vga::DOT_CLOCK_HZ, Vga::DOTS_PER_FRAME,
                                FIRST_RETRACE_DOTS, Vga::DOT_CLOCK_HZ);
    std::string bytes(stream.header().begin(), stream.header().end());
    const std::string frame(stream.frame_bytes(), '\x80');
    // Frame numbers far apart too: a long run's times must not lose precision.
    const uint64_t frames[] = {0, 1, 7, 300, 70086 * 3600};
    for (const uint64_t number : frames) {
        const std::vector<uint8_t>& prefix = stream.frame_prefix(number);
        bytes.append(prefix.begin(), prefix.end());
        bytes += frame;
    }
    const std::filesystem::path file = folder.write("frames.mkv", bytes);

    const auto video =
        probe(*found, file, "v:0", "stream=codec_name,width,height,pix_fmt", folder.path());
    EXPECT_EQ(video.at("codec_name"), "rawvideo");
    EXPECT_EQ(video.at("pix_fmt"), "nv12");
    EXPECT_EQ(video.at("width"), "160");
    EXPECT_EQ(video.at("height"), "120");

    const std::filesystem::path report = folder.path() / "packets.txt";
    const Outcome outcome = run_program(found->ffprobe,
                                        {"-v", "error", "-o", report.string(), "-show_entries",
                                         "packet=pts_time,size", "-of", "csv=p=0", file.string()},
                                        folder.path());
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    std::istringstream lines(read_text(report));
    size_t index = 0;
    for (std::string line; std::getline(lines, line); ++index) {
        ASSERT_LT(index, std::size(frames)) << line;
        const double time = std::stod(line.substr(0, line.find(',')));
        EXPECT_NEAR(time, FIRST_RETRACE_SECONDS + frames[index] * FRAME_SECONDS, 1e-6)
            << "frame " << frames[index];
        EXPECT_EQ(line.substr(line.find(',') + 1), std::to_string(stream.frame_bytes()));
    }
    EXPECT_EQ(index, std::size(frames));
}

// --- the process and the recorder, with stand-ins for ffmpeg ----------------------------------

// A small shell program standing in for ffmpeg, written into `folder`.
std::filesystem::path stand_in(const test_support::TemporaryFolder& folder,
                               const std::string& body) {
    std::filesystem::path file = folder.write("stand-in", "#!/bin/sh\n" + body);
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
}

std::vector<uint8_t> counting_bytes(size_t count, unsigned seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t index = 0; index < count; ++index) {
        bytes[index] = static_cast<uint8_t>((index * 7 + seed) ^ (index >> 9));
    }
    return bytes;
}

TEST(FfmpegProcess, FeedsBothPipesWhicheverTheReaderWaitsOn) {
    test_support::TemporaryFolder folder;
    const std::string path = folder.path().string();
    // As ffmpeg opens its inputs: one frame of video, then the first packet of sound, and only
    // then both as they come.
    const std::filesystem::path program =
        stand_in(folder, "head -c 1000000 > '" + path + "/video1'\nhead -c 4096 <&3 > '" + path +
                             "/audio1'\ncat <&3 > '" + path + "/audio2' &\ncat > '" + path +
                             "/video2'\nwait\n");
    std::string problem;
    constexpr size_t FRAME_BYTES = 1000000;
    auto process = host::FfmpegProcess::start(program, {}, FRAME_BYTES, problem);
    ASSERT_TRUE(process) << problem;
    // Each frame comes with 1 KB of sound: the sound the reader waits for arrives only with
    // the fourth frame, while the reader takes no video.
    const std::vector<uint8_t> video = counting_bytes(12 * FRAME_BYTES, 1);
    const std::vector<uint8_t> audio = counting_bytes(12 * 1024, 2);
    for (size_t frame = 0; frame < 12; ++frame) {
        ASSERT_TRUE(process->write_video(&video[frame * FRAME_BYTES], FRAME_BYTES));
        ASSERT_TRUE(process->write_audio(&audio[frame * 1024], 1024));
    }
    ASSERT_TRUE(process->finish(problem)) << problem;

    std::vector<uint8_t> video_read = read_bytes(folder.path() / "video1");
    const std::vector<uint8_t> video_rest = read_bytes(folder.path() / "video2");
    video_read.insert(video_read.end(), video_rest.begin(), video_rest.end());
    std::vector<uint8_t> audio_read = read_bytes(folder.path() / "audio1");
    const std::vector<uint8_t> audio_rest = read_bytes(folder.path() / "audio2");
    audio_read.insert(audio_read.end(), audio_rest.begin(), audio_rest.end());
    EXPECT_TRUE(video_read == video) << video_read.size() << " of " << video.size();
    EXPECT_TRUE(audio_read == audio) << audio_read.size() << " of " << audio.size();
}

TEST(FfmpegProcess, AFailureEndsTheWritesAndReportsTheFirstErrorLine) {
    test_support::TemporaryFolder folder;
    const std::filesystem::path program =
        stand_in(folder,
                 "echo '[mp4 @ 0x55d0c1a2b3c0] Could not open the output: Permission denied' >&2\n"
                 "echo 'Conversion failed!' >&2\nexit 1\n");
    std::string problem;
    auto process = host::FfmpegProcess::start(program, {}, 1 << 20, problem);
    ASSERT_TRUE(process) << problem;
    // The reader is gone: the writes fail (the writer is not killed by SIGPIPE) once the
    // queue would have to wait.
    const std::vector<uint8_t> frame(1 << 20);
    bool written = true;
    for (int attempt = 0; attempt < 64 && written; ++attempt) {
        written = process->write_video(frame.data(), frame.size());
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(process->finish(problem));
    EXPECT_EQ(problem, "Could not open the output: Permission denied");

    auto silent = host::FfmpegProcess::start(stand_in(folder, "exit 3\n"), {}, 1 << 20, problem);
    ASSERT_TRUE(silent);
    EXPECT_FALSE(silent->finish(problem));
    EXPECT_EQ(problem, "ffmpeg ended with exit code 3");

    // ffmpeg ends well though the end of its output could not be written: a failure too.
    auto unwritten = host::FfmpegProcess::start(
        stand_in(folder,
                 "cat > /dev/null\necho 'Error closing file pipe:1: No space left on "
                 "device' >&2\n"),
        {}, 1 << 20, problem);
    ASSERT_TRUE(unwritten);
    EXPECT_FALSE(unwritten->finish(problem));
    EXPECT_EQ(problem, "Error closing file pipe:1: No space left on device");
}

machine::FramePtr graphics_frame(const std::vector<uint8_t>& pixels, uint64_t frame_number) {
    auto picture = std::make_shared<machine::Frame>();
    picture->mode = machine::VideoMode::graphics;
    std::copy(pixels.begin(), pixels.end(), picture->screen.begin());
    picture->frame_number = frame_number;
    picture->tick = Vga::retrace_start(frame_number - 1);
    for (unsigned index = 0; index < 256; ++index) {
        const auto level = static_cast<uint8_t>(index);
        picture->palette[index] = {level, level, level};
    }
    return picture;
}

TEST(VideoRecorder, SendsChangedFramesAndPutsTheSoundOnTheFramesTimeLine) {
    test_support::TemporaryFolder folder;
    const std::string path = folder.path().string();
    // Keeps what it is given, and writes the output its last argument names.
    const std::filesystem::path program =
        stand_in(folder, "for last; do :; done\ncat <&3 > '" + path + "/audio.raw' &\ncat > '" +
                             path + "/video.mkv'\nwait\necho video > \"${last#file:}\"\n");
    const std::filesystem::path file = folder.path() / "out.mp4";
    std::ostringstream messages;
    std::string problem;
    auto recorder = host::VideoRecorder::start({file, {320, 240}, program, host::Progress::hidden},
                                               messages, problem);
    ASSERT_TRUE(recorder) << problem;

    // Ten retraces; the picture changes at the first and the sixth. The sound comes in blocks
    // of 480 frames from tick 0, each sample its own frame number.
    constexpr uint64_t FRAMES = 10;
    std::vector<uint8_t> pixels(320 * 200, 0x10);
    uint64_t sound_sent = 0;
    const auto send_sound_until = [&](machine::Tick tick) {
        while (sound_sent * machine::TICKS_PER_SECOND < tick * uint64_t{48000}) {
            std::vector<int16_t> block(2 * 480);
            for (size_t frame = 0; frame < 480; ++frame) {
                block[2 * frame] = static_cast<int16_t>(sound_sent + frame);
                block[2 * frame + 1] =
                    static_cast<int16_t>(-static_cast<int64_t>(sound_sent + frame));
            }
            const machine::Tick start = sound_sent * machine::TICKS_PER_SECOND / 48000;
            recorder->audio(block.data(), 480, start);
            sound_sent += 480;
        }
    };
    for (uint64_t frame = 1; frame <= FRAMES; ++frame) {
        if (frame == 6) pixels[1000] = 0xF0;
        send_sound_until(Vga::retrace_start(frame - 1));
        machine::FrameOffer offer(graphics_frame(pixels, frame));
        recorder->present(offer);
    }
    send_sound_until(Vga::retrace_start(FRAMES) + 1000);
    ASSERT_TRUE(recorder->finish(problem)) << problem;
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(recorder->frames(), FRAMES);
    // The two changes, and the last frame again so that the stream reaches it.
    EXPECT_EQ(recorder->frames_sent(), 3u);
    host::MatroskaFrames stream({320, 240}, Vga::DOT_CLOCK_HZ, Vga::DOTS_PER_FRAME,
                                FIRST_RETRACE_DOTS, Vga::DOT_CLOCK_HZ);
    size_t stream_bytes = stream.header().size();
    for (const uint64_t frame : {0, 5, 9}) {
        stream_bytes += stream.frame_prefix(frame).size() + stream.frame_bytes();
    }
    EXPECT_EQ(read_bytes(folder.path() / "video.mkv").size(), stream_bytes);

    // The sound is on the run's time line, as in the WAV: its frame 0 is the machine's frame at
    // tick 0, though the first picture comes at the first retrace (13.09 ms); it ends with the
    // tenth frame, exactly, though more was given.
    const std::vector<uint8_t> sound = read_bytes(folder.path() / "audio.raw");
    const auto expected_frames =
        static_cast<size_t>(std::lround((FIRST_RETRACE_SECONDS + FRAMES * FRAME_SECONDS) * 48000));
    ASSERT_EQ(sound.size(), expected_frames * 4);
    const auto sample = [&sound](size_t frame, size_t channel) {
        return static_cast<int16_t>(sound[frame * 4 + channel * 2] |
                                    sound[frame * 4 + channel * 2 + 1] << 8);
    };
    EXPECT_EQ(sample(0, 0), 0);
    EXPECT_EQ(sample(1, 1), -1);
    EXPECT_EQ(sample(expected_frames - 1, 0), static_cast<int16_t>(expected_frames - 1));
    // Nothing but the output is left: the temporary name is gone.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

TEST(VideoRate, EachFrameShowsTheLastRetraceAtOrBeforeItsMoment) {
    for (const unsigned fps : {30u, 50u, 60u}) {
        const host::VideoRate rate = host::video_rate(fps);
        // Frame k shows the last retrace j whose first frame is at most k; retrace j is at
        // 13.09 ms + j / 70.086 s, frame k at k / fps, and frame 0 shows the first retrace.
        uint64_t retrace = 0;
        EXPECT_EQ(host::first_frame_after_retrace(0, rate), 0u);
        for (uint64_t frame = 0; frame < 3 * 3600 * fps; frame += frame < 1000 ? 1 : 997) {
            while (host::first_frame_after_retrace(retrace + 1, rate) <= frame) ++retrace;
            // In dots times fps, exactly: a retrace may fall on a frame's very moment.
            const uint64_t moment = frame * uint64_t{Vga::DOT_CLOCK_HZ};
            const uint64_t shown = (FIRST_RETRACE_DOTS + retrace * Vga::DOTS_PER_FRAME) * fps;
            const uint64_t next = shown + uint64_t{Vga::DOTS_PER_FRAME} * fps;
            ASSERT_TRUE((shown <= moment || retrace == 0) && moment < next)
                << fps << " fps, frame " << frame;
        }
    }
    // The VGA's own rate is one frame per retrace.
    for (const uint64_t retrace : {0ull, 1ull, 12345ull, 70086ull * 3600}) {
        EXPECT_EQ(host::first_frame_after_retrace(retrace, host::video_rate(0)), retrace);
    }
}

TEST(VideoRecorder, AtALowerRateTheLatestPictureOfAFrameIsTheOneSent) {
    test_support::TemporaryFolder folder;
    const std::string path = folder.path().string();
    const std::filesystem::path program =
        stand_in(folder, "for last; do :; done\ncat <&3 > /dev/null &\ncat > '" + path +
                             "/video.mkv'\nwait\necho video > \"${last#file:}\"\n");
    const std::filesystem::path file = folder.path() / "out.mp4";
    std::ostringstream messages;
    std::string problem;
    auto recorder = host::VideoRecorder::start(
        {file, {320, 240}, program, host::Progress::hidden, 30}, messages, problem);
    ASSERT_TRUE(recorder) << problem;
    // Twelve retraces at 30 frames a second: frame k at k / 30 s shows the last retrace at or
    // before it (retrace j at 13.09 ms + j / 70.086 s), so retraces 5 and 6 both first show in
    // frame 3, which shows retrace 7 (as 6 looks); retrace 11's moment is past the video's last
    // frame (5, showing retrace 10).
    std::vector<uint8_t> pixels(320 * 200, 0x10);
    for (uint64_t frame = 1; frame <= 12; ++frame) {
        if (frame == 6) pixels[0] = 0x50;
        if (frame == 7) pixels[0] = 0x90;
        if (frame == 12) pixels[0] = 0xD0;
        machine::FrameOffer offer(graphics_frame(pixels, frame));
        recorder->present(offer);
    }
    ASSERT_TRUE(recorder->finish(problem)) << problem;
    EXPECT_EQ(recorder->frames(), 6u);  // ceil((13.09 ms + 12 / 70.086 s) x 30)
    // Frame 0, frame 3 with retrace 6's picture, and frame 5 again with that same picture.
    ASSERT_EQ(recorder->frames_sent(), 3u);
    host::MatroskaFrames stream({320, 240}, 30, 1);
    const std::vector<uint8_t> bytes = read_bytes(folder.path() / "video.mkv");
    size_t offset = stream.header().size();
    for (const uint64_t frame : {0, 3, 5}) {
        const std::vector<uint8_t>& prefix = stream.frame_prefix(frame);
        ASSERT_GE(bytes.size(), offset + prefix.size() + stream.frame_bytes());
        ASSERT_TRUE(std::equal(prefix.begin(), prefix.end(), bytes.begin() + offset)) << frame;
        offset += prefix.size();
        // The top left pixel's luma: grey level 10h at first, 90h from retrace 6 on.
        const uint8_t expected =
            host::to_ycbcr(frame == 0 ? Rgb{0x10, 0x10, 0x10} : Rgb{0x90, 0x90, 0x90}).luma;
        EXPECT_EQ(bytes[offset], expected) << "frame " << frame;
        offset += stream.frame_bytes();
    }
    EXPECT_EQ(offset, bytes.size());
}

TEST(VideoProgress, TheLineTellsTimeTotalSpeedAndTimeLeftInAnEightyColumnTerminal) {
    struct Case {
        double done;
        double total;
        double wall;
        const char* expected;
    };
    const Case cases[] = {
        {83.4, 289.8, 2.0, "frostwick: video 1:23 of 4:50 (29%), 41.7x real time, 0:05 left"},
        {83.4, 0, 2.0, "frostwick: video 1:23, 41.7x real time"},
        {0, 289.8, 0, "frostwick: video 0:00 of 4:50 (0%), 0.0x real time"},
        {290.0, 289.8, 7.0, "frostwick: video 4:50 of 4:50 (100%), 41.4x real time, 0:00 left"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(host::progress_line(test.done, test.total, test.wall), test.expected);
    }
    // However large the figures, the line never reaches the last column.
    EXPECT_LE(host::progress_line(1e12, 2e12, 1e-9).size(), 79u);
    EXPECT_LE(host::progress_line(1799.9, 1800, 1e-3).size(), 79u);
}

// --- the frostwick program end to end ---------------------------------------------------------

// The moment in the middle of frame `frame`, in virtual seconds, for --screenshot.
std::string mid_frame_moment(uint64_t frame) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", FIRST_RETRACE_SECONDS + (frame + 0.5) * FRAME_SECONDS);
    return text;
}

// Frame `frame` of `video` at `rate` frames a second, as a player shows it (the last picture at
// or before the frame's moment), as YCbCr 4:4:4 planes, scaled back to `width` x `height` with
// nearest-neighbour sampling.
std::vector<uint8_t> video_frame(const Tools& tools, const std::filesystem::path& video,
                                 uint64_t frame, unsigned width, unsigned height,
                                 const std::filesystem::path& folder,
                                 const std::string& rate = "125875/1796") {
    const std::filesystem::path raw = folder / "frame.yuv";
    const Outcome outcome = run_program(
        tools.ffmpeg,
        {"-v", "error", "-i", video.string(), "-frames:v", "1", "-vf",
         "fps=" + rate + ",select=eq(n\\," + std::to_string(frame) +
             "),scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=neighbor",
         "-pix_fmt", "yuv444p", "-f", "rawvideo", "-y", raw.string()},
        folder);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.errors;
    return read_bytes(raw);
}

// Compares a screenshot with the same moment of the video: every pixel's luma (which 4:2:0
// keeps at full resolution) within a few levels, and the chroma of every pixel whose
// neighbours share its colour (where 4:2:0 does not blend colours).
void expect_frame_matches(const host::RgbaImage& screenshot, const std::vector<uint8_t>& planes,
                          const std::string& context) {
    const unsigned width = screenshot.width;
    const unsigned height = screenshot.height;
    const size_t plane = size_t{width} * height;
    ASSERT_EQ(planes.size(), 3 * plane) << context;
    constexpr int TOLERANCE = 8;
    size_t luma_misses = 0;
    size_t chroma_misses = 0;
    size_t chroma_compared = 0;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const size_t index = size_t{y} * width + x;
            const YCbCr expected = host::to_ycbcr(screenshot.at(x, y));
            if (std::abs(planes[index] - expected.luma) > TOLERANCE) ++luma_misses;
            bool uniform = x > 0 && y > 0 && x + 1 < width && y + 1 < height;
            for (int dy = -1; uniform && dy <= 1; ++dy) {
                for (int dx = -1; uniform && dx <= 1; ++dx) {
                    uniform = screenshot.at(x + dx, y + dy) == screenshot.at(x, y);
                }
            }
            if (!uniform) continue;
            ++chroma_compared;
            if (std::abs(planes[plane + index] - expected.blue) > TOLERANCE ||
                std::abs(planes[2 * plane + index] - expected.red) > TOLERANCE) {
                ++chroma_misses;
            }
        }
    }
    EXPECT_EQ(luma_misses, 0u) << context;
    EXPECT_GT(chroma_compared, plane / 10) << context;
    EXPECT_EQ(chroma_misses, 0u) << context;
}

// Each frame's two channels summed, from 16-bit stereo little-endian bytes.
std::vector<double> summed_channels(const std::vector<uint8_t>& bytes, size_t from) {
    std::vector<double> frames;
    for (size_t at = from; at + 4 <= bytes.size(); at += 4) {
        frames.push_back(static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8) +
                         static_cast<int16_t>(bytes[at + 2] | bytes[at + 3] << 8));
    }
    return frames;
}

// How ffmpeg is to decode the video's sound: as it does by default, or on the file's own time
// line, each sample at its time from 0 on (what a player that places the sound by its times
// plays), whether or not the reader left the encoder's priming out.
enum class Decoding : uint8_t { as_read, on_time_line };

// How many frames at 48000 Hz the video's decoded sound lies behind the WAV of the same run
// (negative: ahead of it): the shift within +-30 ms with the best correlation over one second
// of the music, and that correlation.
std::pair<int, double> sound_lag_behind_wav(const Tools& tools, const std::filesystem::path& video,
                                            const std::filesystem::path& wav,
                                            const std::filesystem::path& folder,
                                            Decoding decoding = Decoding::as_read) {
    const std::filesystem::path raw = folder / "decoded.raw";
    std::vector<std::string> arguments{"-v", "error"};
    if (decoding == Decoding::on_time_line) arguments.push_back("-copyts");
    arguments.insert(arguments.end(), {"-i", video.string()});
    if (decoding == Decoding::on_time_line)
        arguments.insert(arguments.end(), {"-af", "atrim=start=0"});
    arguments.insert(arguments.end(),
                     {"-f", "s16le", "-ac", "2", "-ar", "48000", "-y", raw.string()});
    const Outcome decoded = run_program(tools.ffmpeg, arguments, folder);
    EXPECT_EQ(decoded.exit_code, 0) << decoded.errors;
    const std::vector<double> heard = summed_channels(read_bytes(raw), 0);
    const std::vector<double> written = summed_channels(read_bytes(wav), 44);
    constexpr int MOST = 1440;
    constexpr size_t FROM = 2 * 48000;
    constexpr size_t LENGTH = 48000;
    if (heard.size() < FROM + LENGTH + MOST || written.size() < FROM + LENGTH + MOST) {
        ADD_FAILURE() << "too little sound: " << heard.size() << " and " << written.size();
        return {0, 0.0};
    }
    std::pair<int, double> best{0, -1.0};
    for (int lag = -MOST; lag <= MOST; ++lag) {
        double product = 0;
        double heard_energy = 0;
        double written_energy = 0;
        for (size_t frame = FROM; frame < FROM + LENGTH; ++frame) {
            const double a = heard[frame];
            const double b = written[frame - lag];
            product += a * b;
            heard_energy += a * a;
            written_energy += b * b;
        }
        const double correlation = product / std::sqrt(heard_energy * written_energy + 1);
        if (correlation > best.second) best = {lag, correlation};
    }
    return best;
}

TEST(VideoRecording, AShortRunHasTheVgaRateTheSoundAndTheScreenshotsPictures) {
    const auto found = tools();
    if (!found) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    test_support::TemporaryFolder folder;
    // The intro, Enter at 1 s, and the start of scene one.
    constexpr uint64_t INTRO_FRAME = 34;
    constexpr uint64_t SCENE_FRAME = 244;
    const Outcome outcome = run_frostwick(
        {"--headless", "--keys", "1:enter", "--max-seconds", "4", "--video", "demo.mp4", "--wav",
         "demo.wav", "--screenshot", mid_frame_moment(INTRO_FRAME) + "=intro.png", "--screenshot",
         mid_frame_moment(SCENE_FRAME) + "=scene.png"},
        folder.path());
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "frostwick: stopped at the time bound of 4.00 s of virtual time\n");
    const std::filesystem::path video = folder.path() / "demo.mp4";

    // The time line has a frame for every retrace up to the bound, each at its retrace's moment
    // (13.09 ms, 1648 of the time base, and a frame period of 1796 on); the file holds the
    // pictures that changed, each on its own frame, and the last one again at the end.
    constexpr uint64_t FIRST_RETRACE_TIME = 1648;
    uint64_t frames = 0;
    while (Vga::retrace_start(frames) <= 4 * machine::TICKS_PER_SECOND) ++frames;
    const auto picture = probe(*found, video, "v:0",
                               "stream=codec_name,width,height,r_frame_rate,time_base,nb_frames,"
                               "duration,start_time,pix_fmt,color_space,color_range",
                               folder.path());
    EXPECT_EQ(picture.at("codec_name"), "h264");
    EXPECT_EQ(picture.at("width"), "1280");
    EXPECT_EQ(picture.at("height"), "960");
    EXPECT_EQ(picture.at("r_frame_rate"), "125875/1796");  // 25175000 / 359200
    EXPECT_EQ(picture.at("time_base"), "1/125875");
    const std::vector<uint64_t> times = packet_times(*found, video, folder.path());
    ASSERT_EQ(picture.at("nb_frames"), std::to_string(times.size()));
    // Far fewer than the frames (the intro's cursor blinks every 8), yet each snow step of the
    // scene is there.
    EXPECT_LT(times.size(), frames / 2);
    EXPECT_GT(times.size(), 20u);
    EXPECT_EQ(times.front(), FIRST_RETRACE_TIME);
    EXPECT_EQ(times.back(), FIRST_RETRACE_TIME + (frames - 1) * 1796);
    for (size_t index = 0; index < times.size(); ++index) {
        EXPECT_EQ((times[index] - FIRST_RETRACE_TIME) % 1796, 0u)
            << "picture " << index << " is off the frame grid";
        if (index > 0) {
            EXPECT_LT(times[index - 1], times[index]);
        }
    }
    EXPECT_EQ(picture.at("pix_fmt"), "yuv420p");
    EXPECT_EQ(picture.at("color_space"), "bt709");
    EXPECT_EQ(picture.at("color_range"), "tv");
    const auto sound =
        probe(*found, video, "a:0", "stream=codec_name,sample_rate,channels,duration,start_time",
              folder.path());
    EXPECT_EQ(sound.at("codec_name"), "aac");
    EXPECT_EQ(sound.at("sample_rate"), "48000");
    EXPECT_EQ(sound.at("channels"), "2");
    // Both are on the run's time line: the sound from its start, the picture from the first
    // retrace; they end together, within a millisecond.
    EXPECT_NEAR(std::stod(picture.at("start_time")), FIRST_RETRACE_SECONDS, 1e-6);
    EXPECT_NEAR(std::stod(sound.at("start_time")), 0, 1e-6);
    EXPECT_NEAR(std::stod(picture.at("duration")), frames * FRAME_SECONDS, 1e-3);
    EXPECT_NEAR(std::stod(sound.at("duration")),
                FIRST_RETRACE_SECONDS + std::stod(picture.at("duration")), 1e-3);
    // As heard, the sound is the WAV's at the same moment, within a millisecond: the encoder's
    // priming is left out.
    const auto [lag, correlation] =
        sound_lag_behind_wav(*found, video, folder.path() / "demo.wav", folder.path());
    EXPECT_LE(std::abs(lag), 48) << "the sound is " << lag << " frames behind the WAV";
    EXPECT_GT(correlation, 0.99);

    // The music of scene one is in it: the last second is not silent.
    const std::filesystem::path samples = folder.path() / "sound.raw";
    const Outcome decoded = run_program(found->ffmpeg,
                                        {"-v", "error", "-ss", "3", "-i", video.string(), "-f",
                                         "s16le", "-ac", "1", "-y", samples.string()},
                                        folder.path());
    ASSERT_EQ(decoded.exit_code, 0) << decoded.errors;
    const std::vector<uint8_t> pcm = read_bytes(samples);
    double energy = 0;
    for (size_t index = 0; index + 1 < pcm.size(); index += 2) {
        const auto value = static_cast<int16_t>(pcm[index] | pcm[index + 1] << 8);
        energy += static_cast<double>(value) * value;
    }
    const size_t sample_frames = pcm.size() / 2 + 1;
    EXPECT_GT(std::sqrt(energy / static_cast<double>(sample_frames)), 100.0)
        << "RMS of the last second";

    // The frames of those moments, brought back to the native size, are the screenshots.
    const struct {
        const char* screenshot;
        uint64_t frame;
    } moments[] = {{"intro.png", INTRO_FRAME}, {"scene.png", SCENE_FRAME}};
    for (const auto& moment : moments) {
        const auto screenshot = read_png(folder.path() / moment.screenshot);
        ASSERT_TRUE(screenshot) << moment.screenshot;
        expect_frame_matches(*screenshot,
                             video_frame(*found, video, moment.frame, screenshot->width,
                                         screenshot->height, folder.path()),
                             moment.screenshot);
    }
    // The next picture after the scene's moment has moved on (the snow falls): the comparison
    // sees it.
    const auto next = std::upper_bound(times.begin(), times.end(), SCENE_FRAME * 1796);
    ASSERT_NE(next, times.end());
    const auto screenshot = read_png(folder.path() / "scene.png");
    const std::vector<uint8_t> later =
        video_frame(*found, video, *next / 1796, 320, 200, folder.path());
    size_t moved = 0;
    for (unsigned y = 0; y < 200; ++y) {
        for (unsigned x = 0; x < 320; ++x) {
            moved += std::abs(later[y * 320 + x] - host::to_ycbcr(screenshot->at(x, y)).luma) > 8;
        }
    }
    EXPECT_GT(moved, 0u);

    // Nothing else is left in the folder: no temporary file.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

TEST(VideoRecording, CommonRatesShowEachMomentsPictureWithTheSameSound) {
    const auto found = tools();
    if (!found) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    test_support::TemporaryFolder folder;
    // 30 frames a second over the intro and the start of scene one, frame k at k / 30 s of the
    // run; frame 106 (3.533 s) falls 10 ms after retrace 246, in the falling snow.
    constexpr uint64_t FRAME = 106;
    char moment[32];
    std::snprintf(moment, sizeof moment, "%.6f", FRAME / 30.0 + 0.001);
    const Outcome outcome =
        run_frostwick({"--headless", "--keys", "1:enter", "--max-seconds", "4", "--video",
                       "thirty.mp4", "--video-fps", "30", "--wav", "thirty.wav", "--screenshot",
                       std::string(moment) + "=scene.png"},
                      folder.path());
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    const std::filesystem::path video = folder.path() / "thirty.mp4";
    // The video covers the run up to the retrace after the last (13.09 ms + 280 frame periods:
    // 4.008 s), so 121 frames of 1/30 s.
    const auto picture =
        probe(*found, video, "v:0",
              "stream=r_frame_rate,avg_frame_rate,nb_frames,duration,start_time", folder.path());
    EXPECT_EQ(picture.at("r_frame_rate"), "30/1");
    EXPECT_EQ(picture.at("avg_frame_rate"), "30/1");
    EXPECT_EQ(picture.at("nb_frames"), "121");
    EXPECT_NEAR(std::stod(picture.at("start_time")), 0, 1e-6);
    EXPECT_NEAR(std::stod(picture.at("duration")), 121 / 30.0, 1e-6);
    const auto sound = probe(*found, video, "a:0", "stream=duration", folder.path());
    EXPECT_NEAR(std::stod(sound.at("duration")), 121 / 30.0, 1e-3);
    const auto [lag, correlation] =
        sound_lag_behind_wav(*found, video, folder.path() / "thirty.wav", folder.path());
    EXPECT_LE(std::abs(lag), 48) << "the sound is " << lag << " frames behind the WAV";
    EXPECT_GT(correlation, 0.99);

    const auto screenshot = read_png(folder.path() / "scene.png");
    ASSERT_TRUE(screenshot);
    expect_frame_matches(
        *screenshot, video_frame(*found, video, FRAME, 320, 200, folder.path(), "30"), "frame 106");
    // Two frames on (3.6 s, past retrace 250) the snow has fallen: the comparison would see a
    // wrong moment.
    const std::vector<uint8_t> later =
        video_frame(*found, video, FRAME + 2, 320, 200, folder.path(), "30");
    size_t moved = 0;
    for (unsigned y = 0; y < 200; ++y) {
        for (unsigned x = 0; x < 320; ++x) {
            moved += std::abs(later[y * 320 + x] - host::to_ycbcr(screenshot->at(x, y)).luma) > 8;
        }
    }
    EXPECT_GT(moved, 0u);

    // The other rates: their frame rate and as many frames as fit the same time.
    for (const auto& [rate, frames] : {std::pair{"50", "201"}, std::pair{"60", "241"}}) {
        const Outcome other = run_frostwick(
            {"--headless", "--max-seconds", "4", "--video", "other.mp4", "--video-fps", rate},
            folder.path());
        ASSERT_EQ(other.exit_code, 0) << other.errors;
        const auto probed = probe(*found, folder.path() / "other.mp4", "v:0",
                                  "stream=r_frame_rate,nb_frames", folder.path());
        EXPECT_EQ(probed.at("r_frame_rate"), std::string(rate) + "/1");
        EXPECT_EQ(probed.at("nb_frames"), frames) << rate;
    }
}

// Every packet of a video, in the order read: its stream, time, size and checksum, as ffmpeg
// reads them with the file's own times.
std::vector<std::string> packet_checksums(const Tools& tools, const std::filesystem::path& video,
                                          const std::filesystem::path& folder) {
    const std::filesystem::path report = folder / "packets.md5";
    const Outcome outcome =
        run_program(tools.ffmpeg,
                    {"-v", "error", "-copyts", "-i", video.string(), "-map", "0", "-c", "copy",
                     "-f", "framemd5", "-y", report.string()},
                    folder);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.errors;
    // "stream, dts, pts, duration, size, hash": a duration the file's form decides, and side
    // data after, are left out.
    std::vector<std::string> packets;
    std::istringstream lines(read_text(report));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.front() == '#') continue;
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, ',');) {
            field.erase(0, field.find_first_not_of(' '));
            fields.push_back(field);
        }
        if (fields.size() < 6) {
            ADD_FAILURE() << line;
            continue;
        }
        packets.push_back(fields[0] + " " + fields[2] + " " + fields[4] + " " + fields[5]);
    }
    return packets;
}

TEST(VideoRecording, AStreamedVideoHoldsTheFilesPacketsAtTheSameTimes) {
    const auto found = tools();
    if (!found) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    test_support::TemporaryFolder folder;
    const std::vector<std::string> run = {"--headless", "--keys", "1:enter", "--max-seconds", "4"};
    std::vector<std::string> to_file = run;
    to_file.insert(to_file.end(), {"--video", "file.mp4"});
    ASSERT_EQ(run_frostwick(to_file, folder.path()).exit_code, 0);
    // Standard output, here a file of the test's, is written straight, in fragments.
    std::vector<std::string> streamed = run;
    streamed.insert(streamed.end(), {"--video", "-", "--wav", "run.wav"});
    const Outcome outcome = run_frostwick(streamed, folder.path());
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    const std::filesystem::path video = folder.path() / "streamed.mp4";
    std::ofstream(video, std::ios::binary) << outcome.out;
    const std::filesystem::path file = folder.path() / "file.mp4";
    ASSERT_NE(outcome.out.find("moof"), std::string::npos) << "not fragmented";

    // The same pictures and sound, each packet at the same time: the picture held back to the
    // first retrace, the sound from the run's start, the encoder's priming before it.
    EXPECT_EQ(packet_checksums(*found, video, folder.path()),
              packet_checksums(*found, file, folder.path()));
    const auto picture = probe(*found, video, "v:0", "stream=start_time", folder.path());
    EXPECT_NEAR(std::stod(picture.at("start_time")), FIRST_RETRACE_SECONDS, 1e-6);
    // On the file's time line the sound is the WAV's at the same moment, within a millisecond,
    // in either form.
    for (const auto& mp4 : {video, file}) {
        const auto [lag, correlation] = sound_lag_behind_wav(*found, mp4, folder.path() / "run.wav",
                                                             folder.path(), Decoding::on_time_line);
        EXPECT_LE(std::abs(lag), 48)
            << mp4.filename() << ": the sound is " << lag << " frames behind the WAV";
        EXPECT_GT(correlation, 0.99) << mp4.filename();
    }
}

TEST(VideoRecording, OtherShapesGetBlackBars) {
    const auto found = tools();
    if (!found) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    test_support::TemporaryFolder folder;
    const Outcome outcome = run_frostwick(
        {"--headless", "--max-seconds", "0.6", "--video", "wide.mp4", "--video-size", "640x360"},
        folder.path());
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    const std::filesystem::path video = folder.path() / "wide.mp4";
    const auto picture = probe(*found, video, "v:0", "stream=width,height", folder.path());
    EXPECT_EQ(picture.at("width"), "640");
    EXPECT_EQ(picture.at("height"), "360");
    // The intro's picture is 480 x 360 in the middle; the 80 columns either side are black.
    const std::vector<uint8_t> planes = video_frame(*found, video, 30, 640, 360, folder.path());
    ASSERT_EQ(planes.size(), size_t{640} * 360 * 3);
    for (const unsigned x : {0u, 79u, 560u, 639u}) {
        EXPECT_NEAR(planes[20 * 640 + x], 16, 2) << "column " << x;
    }
    // The intro's shade background (white dots on red) is well above black, inside the bars.
    EXPECT_GT(planes[20 * 640 + 81], 40);
    EXPECT_GT(planes[20 * 640 + 558], 40);
}

// --look crt reaches the video: the intro's rows show the monitor's lines, darker and brighter
// in turn, where the plain video's rows do not differ so.
TEST(VideoRecording, TheCrtLookShowsItsScanlines) {
    const auto found = tools();
    if (!found) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    test_support::TemporaryFolder folder;
    std::vector<std::vector<uint8_t>> frames;
    for (const char* look : {"plain", "crt"}) {
        const std::string video = std::string(look) + ".mp4";
        const Outcome outcome = run_frostwick({"--headless", "--max-seconds", "0.6", "--look", look,
                                               "--video", video, "--video-size", "1280x960"},
                                              folder.path());
        ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
        frames.push_back(video_frame(*found, folder.path() / video, 30, 1280, 960, folder.path()));
        ASSERT_EQ(frames.back().size(), size_t{1280} * 960 * 3);
    }
    double darkest = 1e9;
    double brightest = 0;
    for (unsigned y = 0; y < 960; ++y) {
        double plain = 0;
        double crt = 0;
        for (unsigned x = 0; x < 1280; ++x) {
            plain += frames[0][size_t{y} * 1280 + x] - 16.0;
            crt += frames[1][size_t{y} * 1280 + x] - 16.0;
        }
        if (plain < 1280 * 20.0) continue;
        darkest = std::min(darkest, crt / plain);
        brightest = std::max(brightest, crt / plain);
    }
    EXPECT_LT(darkest, 0.9);
    EXPECT_GT(brightest, 1.1);
}

TEST(VideoRecording, RecordsWhileTheWindowShowsTheDemo) {
    const auto found = tools();
    const auto xvfb_run = find_on_path("xvfb-run");
    if (!found || !xvfb_run) GTEST_SKIP() << "ffmpeg, ffprobe or xvfb-run is not installed";
    test_support::TemporaryFolder folder;
    // SDL's libraries keep a few allocations to the end, which a sanitizer build's leak checker
    // would blame on the program; leaks are checked by the headless runs.
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    const std::string old_options = sanitizer_options != nullptr ? sanitizer_options : "";
    setenv("ASAN_OPTIONS", (old_options + ":detect_leaks=0").c_str(), 1);
    const Outcome outcome =
        run_program(*xvfb_run,
                    {"-a", "-s", "-screen 0 800x600x24", frostwick_binary().string(),
                     "--max-seconds", "1.5", "--video", "window.mp4"},
                    folder.path());
    setenv("ASAN_OPTIONS", old_options.c_str(), 1);
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;

    uint64_t frames = 0;
    while (Vga::retrace_start(frames) <= 3 * machine::TICKS_PER_SECOND / 2) ++frames;
    const std::filesystem::path video = folder.path() / "window.mp4";
    const auto picture = probe(*found, video, "v:0", "stream=duration", folder.path());
    EXPECT_NEAR(std::stod(picture.at("duration")), frames * FRAME_SECONDS, 1e-3);
    const auto sound = probe(*found, video, "a:0", "stream=codec_name,duration", folder.path());
    EXPECT_EQ(sound.at("codec_name"), "aac");
    EXPECT_NEAR(std::stod(sound.at("duration")), std::stod(picture.at("duration")), FRAME_SECONDS);
}

// Sets PATH for the programs the test starts, and puts it back.
class ScopedPath {
  public:
    explicit ScopedPath(const std::string& path) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        setenv("PATH", path.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", old_.c_str(), 1); }

  private:
    std::string old_;
};

TEST(VideoRecording, AVideoThatCannotBeMadeLeavesNoFileAndExitsWithOne) {
    if (!find_on_path("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    test_support::TemporaryFolder folder;
    // A folder whose ffmpeg fails as a real one does on a bad output, and one with none.
    test_support::TemporaryFolder failing;
    const std::filesystem::path fake = failing.write(
        "ffmpeg",
        "#!/bin/sh\necho '[mp4 @ 0x5617a0c0] Could not write header for output file #0' "
        ">&2\necho 'Conversion failed!' >&2\nexit 1\n");
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    test_support::TemporaryFolder empty;

    struct Case {
        std::string path;  // PATH for the run; empty for the test's own
        std::string video;
        std::string seconds;
        std::string message;
    };
    // A device gets its first bytes with the first fragment, 5 s in, or at the end of a shorter
    // run; the bound only keeps a broken run from going on.
    const Case cases[] = {
        {"", "/dev/full", "120",
         "frostwick: ffmpeg could not make the video '/dev/full': av_interleaved_write_frame(): "
         "No space left on device\n"},
        {"", "/dev/full", "2",
         "frostwick: stopped at the time bound of 2.00 s of virtual time\n"
         "frostwick: ffmpeg could not make the video '/dev/full': Error closing file pipe:1: No "
         "space left on device\n"},
        {failing.path().string(), "demo.mp4", "120",
         "frostwick: ffmpeg could not make the video 'demo.mp4': Could not write header for "
         "output file #0\n"},
        {empty.path().string(), "demo.mp4", "120",
         "frostwick: --video needs the ffmpeg program (Debian package ffmpeg)\n"},
    };
    for (const Case& test : cases) {
        std::optional<ScopedPath> path;
        if (!test.path.empty()) path.emplace(test.path);
        const Outcome outcome = run_frostwick(
            {"--headless", "--max-seconds", test.seconds, "--video", test.video}, folder.path());
        path.reset();
        EXPECT_EQ(outcome.exit_code, 1) << test.message;
        EXPECT_EQ(outcome.errors, test.message);
        // Nothing at all is left behind: no video, no temporary file.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            EXPECT_EQ(entry.path().filename(), "stderr.txt") << test.message;
        }
    }
}

TEST(VideoOptions, SizesAreEvenAndInRangeAndNeedAVideo) {
    const auto parse = [](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "frostwick");
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        std::ostringstream output;
        std::ostringstream errors;
        host::ParsedOptions parsed =
            host::parse_options(static_cast<int>(argv.size()), argv.data(), output, errors);
        return std::pair{std::move(parsed), errors.str()};
    };
    const auto defaults = parse({"--video", "demo.mp4"});
    ASSERT_TRUE(defaults.first.options) << defaults.second;
    EXPECT_EQ(defaults.first.options->video_file, std::filesystem::path("demo.mp4"));
    EXPECT_EQ(defaults.first.options->video_size, (VideoSize{1280, 960}));

    struct Case {
        const char* text;
        std::optional<VideoSize> size;
    };
    const Case cases[] = {
        {"1920x1080", VideoSize{1920, 1080}},
        {"160x160", VideoSize{160, 160}},
        {"7680x4320", VideoSize{7680, 4320}},
        {"1281x960", {}},
        {"158x120", {}},
        {"7682x4320", {}},
        {"1280", {}},
        {"1280x", {}},
        {"x960", {}},
        {"1280x960x2", {}},
        {"+1280x960", {}},
        {"12800x960", {}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(host::parse_video_size(test.text), test.size) << test.text;
        const auto parsed = parse({"--video", "demo.mp4", "--video-size", test.text});
        EXPECT_EQ(parsed.first.exit_code, test.size ? 0 : 2) << test.text;
        if (test.size) {
            EXPECT_EQ(parsed.first.options->video_size, *test.size) << test.text;
        }
    }
    struct Choice {
        std::vector<std::string> arguments;
        unsigned fps;
        host::ScreenshotAspect aspect;
        const char* error;  // empty when accepted
    };
    const Choice choices[] = {
        {{"--video-fps", "native"}, 0, host::ScreenshotAspect::native, ""},
        {{"--video-fps", "30"}, 30, host::ScreenshotAspect::native, ""},
        {{"--video-fps", "50"}, 50, host::ScreenshotAspect::native, ""},
        {{"--video-fps", "60"}, 60, host::ScreenshotAspect::native, ""},
        {{"--video-fps", "25"},
         0,
         host::ScreenshotAspect::native,
         "frostwick: --video-fps: '25' is not native, 60, 50 or 30 (see --help)\n"},
        {{"--video-fps", "60.0"},
         0,
         host::ScreenshotAspect::native,
         "frostwick: --video-fps: '60.0' is not native, 60, 50 or 30 (see --help)\n"},
        {{"--screenshot", "1=a.png", "--screenshot-aspect", "4:3"},
         0,
         host::ScreenshotAspect::four_by_three,
         ""},
        {{"--screenshot", "1=a.png", "--screenshot-aspect", "native"},
         0,
         host::ScreenshotAspect::native,
         ""},
        {{"--screenshot", "1=a.png", "--screenshot-aspect", "16:9"},
         0,
         host::ScreenshotAspect::native,
         "frostwick: --screenshot-aspect: '16:9' is not native or 4:3 (see --help)\n"},
    };
    for (const Choice& choice : choices) {
        std::vector<std::string> arguments{"--video", "demo.mp4"};
        arguments.insert(arguments.end(), choice.arguments.begin(), choice.arguments.end());
        const auto parsed = parse(arguments);
        EXPECT_EQ(parsed.second, choice.error) << choice.arguments.back();
        if (parsed.first.options) {
            EXPECT_EQ(parsed.first.options->video_fps, choice.fps);
            EXPECT_EQ(parsed.first.options->screenshot_aspect, choice.aspect);
        }
    }
    EXPECT_EQ(parse({"--video-fps", "30"}).second,
              "frostwick: --video-fps needs --video (see --help)\n");
    EXPECT_EQ(parse({"--screenshot-aspect", "4:3"}).second,
              "frostwick: --screenshot-aspect needs --screenshot (see --help)\n");

    const auto alone = parse({"--video-size", "1920x1080"});
    EXPECT_EQ(alone.first.exit_code, 2);
    EXPECT_EQ(alone.second, "frostwick: --video-size needs --video (see --help)\n");
    EXPECT_EQ(parse({"--video", ""}).first.exit_code, 2);
}

}  // namespace
}  // namespace host_test
