// A run of the demo as the page makes it, with a page that records what it is given: the log
// lines for dumps and sound, keys typed into the page, and the pictures shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "demo/program.hpp"
#include "host/shared/picture/picture_renderer.hpp"
#include "web/page_run.hpp"

namespace {

constexpr machine::Tick SECOND = machine::TICKS_PER_SECOND;
constexpr uint16_t ENTER = 0x1C0D;
const host::TimeOfDay NOON{12, 0, 0, 0};

class RecordingPage final : public web::PageDisplay {
  public:
    void show(const machine::FramePtr& frame) override {
        sizes.push_back(host::native_size(frame->mode));
        ticks.push_back(frame->tick);
    }
    bool wants_frame() override { return wanting; }
    void wait_until(machine::Tick tick) override { waited_until = tick; }
    bool held() override {
        // Hidden for a while at one second: time stands still meanwhile.
        if (hide_polls > 0 && waited_until >= SECOND) {
            --hide_polls;
            hidden_at.push_back(waited_until);
            return true;
        }
        return false;
    }
    void take_keys(std::vector<uint16_t>& codes) override {
        // Enter is typed once, a second into the run, when the page is to type it.
        if (type_enter && !typed && waited_until >= SECOND) {
            codes.push_back(ENTER);
            typed = true;
        }
    }
    void play(const int16_t*, size_t frame_count, machine::Tick) override {
        frames_played += frame_count;
    }
    void log(const std::string& line) override { lines.push_back(line); }

    std::vector<host::PictureSize> sizes;
    std::vector<machine::Tick> ticks;
    std::vector<std::string> lines;
    machine::Tick waited_until = 0;
    uint64_t frames_played = 0;
    std::vector<machine::Tick> hidden_at;
    int hide_polls = 0;
    bool type_enter = false;
    bool wanting = true;
    bool typed = false;
};

// The same machine run without the page: Enter at one second, the end at `end`, its sound
// kept and the text screen's bytes read at `dump_at`.
class ReferenceRun final : public machine::HostSink {
  public:
    ReferenceRun(machine::Tick dump_at, machine::Tick end)
        : pc_(machine::MachineConfig{.current_directory = FROSTWICK_WEB_SONGS_DIR,
                                     .start_bios_ticks = machine::bios_ticks_for_time(12, 0, 0, 0)},
              this) {
        pc_.load_program(frostwick_program_image());
        pc_.at(SECOND, [this] { pc_.keyboard().push(ENTER); });
        pc_.at(dump_at, [this] {
            const uint8_t* text = pc_.memory().data() + 0xB8000;
            text_screen.assign(text, text + 80 * 25 * 2);
        });
        pc_.at(end, [this] { pc_.request_exit(0); });
        pc_.run();
    }
    void audio(const int16_t* frames, size_t frame_count, machine::Tick) override {
        sound.insert(sound.end(), frames, frames + frame_count * 2);
    }
    std::vector<int16_t> sound;
    std::vector<uint8_t> text_screen;

  private:
    machine::Machine pc_;
};

std::string hash_of(const void* bytes, size_t count) {
    web::Fnv1a64 hash;
    hash.add(static_cast<const uint8_t*>(bytes), count);
    return web::hex_digits(hash.value());
}

TEST(PageRun, DumpsSoundAndTheStopInTheLog) {
    const web::PageOptionsResult parsed =
        web::parse_page_options("keys=1:enter&stop=2.5&dump=0.5&sound=2.5");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    RecordingPage page;
    web::PageRun run(parsed.options, FROSTWICK_WEB_SONGS_DIR, NOON, page);
    EXPECT_EQ(run.run(), 0);

    const ReferenceRun reference(SECOND / 2, SECOND * 5 / 2);
    const uint64_t frames = web::frames_before(SECOND * 5 / 2);
    ASSERT_EQ(frames, 120000u);
    ASSERT_GE(reference.sound.size(), frames * 2);
    ASSERT_EQ(page.lines.size(), 3u);
    EXPECT_EQ(page.lines[0], "dump 0.5 " + hash_of(reference.text_screen.data(), 4000));
    EXPECT_EQ(page.lines[1], "sound 2.5 " + hash_of(reference.sound.data(), frames * 4));
    EXPECT_EQ(page.lines[2], "done");
    // The music is playing by then: the hash is not that of silence.
    EXPECT_NE(page.lines[1],
              "sound 2.5 " + hash_of(std::vector<int16_t>(frames * 2).data(), frames * 4));
    EXPECT_GE(page.frames_played, frames);
}

TEST(PageRun, KeysTypedIntoThePageReachTheProgram) {
    const web::PageOptionsResult parsed = web::parse_page_options("stop=2");
    ASSERT_TRUE(parsed.ok());
    RecordingPage page;
    page.type_enter = true;
    web::PageRun run(parsed.options, FROSTWICK_WEB_SONGS_DIR, NOON, page);
    run.run();
    // The intro first, then, after the typed Enter, the first scene's picture.
    EXPECT_TRUE(page.typed);
    ASSERT_FALSE(page.sizes.empty());
    EXPECT_EQ(page.sizes.front().width, 720u);
    EXPECT_EQ(page.sizes.back().width, 320u);
}

TEST(PageRun, MomentsPastTheEndAreSaidToBeUnreached) {
    const web::PageOptionsResult parsed = web::parse_page_options("stop=1&dump=1,3&sound=2");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    RecordingPage page;
    web::PageRun run(parsed.options, FROSTWICK_WEB_SONGS_DIR, NOON, page);
    run.run();
    ASSERT_EQ(page.lines.size(), 4u);
    EXPECT_EQ(page.lines[0].rfind("dump 1 ", 0), 0u);
    EXPECT_EQ(page.lines[1], "dump 3 unreached: the run ended at 1.00 s");
    EXPECT_EQ(page.lines[2], "sound 2 unreached: the run ended at 1.00 s");
    EXPECT_EQ(page.lines[3], "done");
    EXPECT_LE(page.waited_until, SECOND);
}

TEST(PageRun, UnchangedPicturesAreNotShownAgain) {
    const web::PageOptionsResult parsed = web::parse_page_options("stop=0.9");
    ASSERT_TRUE(parsed.ok());
    RecordingPage page;
    web::PageRun run(parsed.options, FROSTWICK_WEB_SONGS_DIR, NOON, page);
    run.run();
    // Some 63 retraces of a still intro, whose cursor and blinking change only now and then.
    ASSERT_FALSE(page.ticks.empty());
    EXPECT_LT(page.ticks.size(), 20u);
}

TEST(PageRun, AHiddenPageHoldsVirtualTime) {
    const web::PageOptionsResult parsed = web::parse_page_options("stop=2&sound=2");
    ASSERT_TRUE(parsed.ok());
    RecordingPage page;
    page.hide_polls = 5;
    web::PageRun run(parsed.options, FROSTWICK_WEB_SONGS_DIR, NOON, page);
    run.run();
    // Asked again and again at the same moment, then the run goes on to its end, and its sound
    // is the same as a run never hidden.
    ASSERT_EQ(page.hidden_at.size(), 5u);
    EXPECT_EQ(std::count(page.hidden_at.begin(), page.hidden_at.end(), page.hidden_at[0]), 5);
    EXPECT_EQ(run.now(), 2 * SECOND);
    RecordingPage shown;
    web::PageRun unhidden(parsed.options, FROSTWICK_WEB_SONGS_DIR, NOON, shown);
    unhidden.run();
    EXPECT_EQ(page.lines, shown.lines);
}

TEST(PageRun, APageThatTakesNoPicturesGetsTheNewestAtTheEnd) {
    const web::PageOptionsResult parsed = web::parse_page_options("keys=0.5:enter&stop=2");
    ASSERT_TRUE(parsed.ok());
    RecordingPage page;
    page.wanting = false;
    web::PageRun run(parsed.options, FROSTWICK_WEB_SONGS_DIR, NOON, page);
    run.run();
    ASSERT_EQ(page.sizes.size(), 1u);
    EXPECT_EQ(page.sizes[0].width, 320u);  // the scene's, not the intro's
    EXPECT_GT(page.ticks[0], machine::TICKS_PER_SECOND);
    EXPECT_LE(page.ticks[0], 2 * machine::TICKS_PER_SECOND);
}

}  // namespace
