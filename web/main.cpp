// The page's program: the demo on the virtual PC, with the page (web/page/page.js) as its
// screen, speaker and keyboard. The program keeps its own control flow; at each retrace the
// run waits at its pacing point, where Asyncify suspends it for a timer's turn while it is ahead
// of what is heard, and the browser gets on with its own work.
#include <emscripten.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "host/shared/picture/picture_renderer.hpp"
#include "web/browser_keys.hpp"
#include "web/page_run.hpp"

namespace {

// clang-format off
EM_JS(void, page_draw, (const uint8_t* rgba, unsigned width, unsigned height), {
    FrostwickPage.draw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(double, page_heard_tick, (), { return FrostwickPage.heardTick(); });
EM_JS(void, page_reached, (double tick), { FrostwickPage.reached(tick); });
EM_JS(double, page_ahead_ms, (double tick), { return FrostwickPage.aheadMs(tick); });
EM_ASYNC_JS(void, page_wait, (double ms, double due_tick), {
    await FrostwickPage.wait(ms, due_tick);
});
EM_JS(int, page_held, (), { return FrostwickPage.held() ? 1 : 0; });
EM_ASYNC_JS(void, page_until_released, (), { await FrostwickPage.untilReleased(); });
EM_JS(int, page_next_key, (char* code, int size), {
    const key = FrostwickPage.nextKey();
    if (key === null) return -1;
    stringToUTF8(key.code, code, size);
    return key.state;
});
EM_JS(void, page_play, (const int16_t* frames, unsigned count, double tick), {
    FrostwickPage.play(HEAP16.subarray(frames >> 1, (frames >> 1) + count * 2), tick);
});
EM_JS(void, page_log, (const char* line), { FrostwickPage.log(UTF8ToString(line)); });
EM_JS(void, page_finished, (double tick, int ended), { FrostwickPage.finished(tick, ended !== 0); });
// The page tells where the demo is by the song the program opens: the machine's DOS opens a
// file through the browser's file system, which now names each one to the page.
EM_JS(void, page_watch_opens, (), {
    const open = FS.open;
    FS.open = function(path, flags, mode, fdStart, fdEnd) {
        const stream = open.call(FS, path, flags, mode, fdStart, fdEnd);
        if (typeof path === 'string') FrostwickPage.fileOpened(path);
        return stream;
    };
});
// clang-format on

// The bits page.js packs a key's keyboard state into.
enum KeyStateBit : int { SHIFT = 1, CONTROL = 2, ALT = 4, CAPS_LOCK = 8, NUM_LOCK = 16 };

// How long a fast run goes between its turns to the browser.
constexpr std::chrono::milliseconds FAST_SLICE{40};
constexpr std::chrono::milliseconds FAST_PICTURE_INTERVAL{100};
// Frames waiting for their moment to be heard; past this many the oldest is drawn at once.
constexpr size_t MAX_WAITING_FRAMES = 16;

class BrowserPage final : public web::PageDisplay {
  public:
    explicit BrowserPage(bool fast) : fast_(fast) {}

    // A frame waits for its moment to be heard, and is rendered only if it is drawn: of the
    // frames due at one wake only the newest is.
    void show(const machine::FramePtr& frame) override {
        if (fast_) {
            draw(*frame);
            return;
        }
        if (waiting_.size() == MAX_WAITING_FRAMES) {
            draw(*waiting_.front());
            waiting_.pop_front();
        }
        waiting_.push_back(frame);
    }

    // A fast run draws some ten pictures a second; rendering the rest would only slow it.
    bool wants_frame() override {
        return !fast_ || std::chrono::steady_clock::now() - drawn_at_ >= FAST_PICTURE_INTERVAL;
    }

    void wait_until(machine::Tick tick) override {
        if (fast_) {
            // As fast as it goes, in slices: a timer between them lets the page draw and the
            // browser (and a virtual time budget, which advances timers only) move on.
            page_reached(static_cast<double>(tick));
            const auto now = std::chrono::steady_clock::now();
            if (now - slice_started_ < FAST_SLICE) return;
            emscripten_sleep(0);
            slice_started_ = std::chrono::steady_clock::now();
            return;
        }
        // One wait at most: whatever woke it (the sound's queue running low, or a picture due),
        // the turn after it runs the machine up to its full lead again.
        draw_due();
        const double ahead = page_ahead_ms(static_cast<double>(tick));
        if (ahead <= 0 || page_held() != 0) return;
        page_wait(ahead, waiting_.empty() ? -1.0 : static_cast<double>(waiting_.front()->tick));
        draw_due();
    }

    bool held() override {
        if (page_held() == 0) return false;
        page_until_released();
        return page_held() != 0;
    }

    void take_keys(std::vector<uint16_t>& codes) override {
        char code[32];
        for (int state = page_next_key(code, sizeof code); state >= 0;
             state = page_next_key(code, sizeof code)) {
            host::KeyboardState keyboard;
            keyboard.shift = (state & SHIFT) != 0;
            keyboard.control = (state & CONTROL) != 0;
            keyboard.alt = (state & ALT) != 0;
            keyboard.caps_lock = (state & CAPS_LOCK) != 0;
            keyboard.num_lock = (state & NUM_LOCK) != 0;
            const uint16_t pc_code = web::pc_key_code_for_browser_key(code, keyboard);
            if (pc_code != 0) codes.push_back(pc_code);
        }
    }

    void play(const int16_t* frames, size_t frame_count, machine::Tick tick) override {
        page_play(frames, static_cast<unsigned>(frame_count), static_cast<double>(tick));
    }

    void log(const std::string& line) override { page_log(line.c_str()); }

    // At the end: the newest frame, whether or not its moment has been heard.
    void draw_newest() {
        if (waiting_.empty()) return;
        draw(*waiting_.back());
        waiting_.clear();
    }

  private:
    // The newest waiting frame whose moment has been heard, if any.
    void draw_due() {
        if (waiting_.empty()) return;
        const double heard = page_heard_tick();
        machine::FramePtr due;
        while (!waiting_.empty() && static_cast<double>(waiting_.front()->tick) <= heard) {
            due = std::move(waiting_.front());
            waiting_.pop_front();
        }
        if (due) draw(*due);
    }

    void draw(const machine::Frame& frame) {
        host::render_picture(frame, image_);
        page_draw(image_.bytes.data(), image_.width, image_.height);
        drawn_at_ = std::chrono::steady_clock::now();
    }

    bool fast_;
    std::deque<machine::FramePtr> waiting_;
    host::RgbaImage image_;
    std::chrono::steady_clock::time_point drawn_at_{};
    std::chrono::steady_clock::time_point slice_started_ = std::chrono::steady_clock::now();
};

}  // namespace

// argv[1]: the page's query string; argv[2]: the visitor's local time of day, HH:MM:SS.
int main(int argc, char** argv) {
    const std::string query = argc > 1 ? argv[1] : "";
    web::PageOptionsResult parsed = web::parse_page_options(query);
    BrowserPage page(parsed.options.fast);
    if (!parsed.ok()) {
        page.log("error: " + parsed.error);
        page.log("done");
        page_finished(0, 0);
        return 2;
    }
    host::TimeOfDay local_time;
    if (argc > 2) local_time = host::parse_time_of_day(argv[2]).value_or(host::TimeOfDay{});
    page_watch_opens();
    web::PageRun run(parsed.options, "/songs", local_time, page);
    const int exit_code = run.run();
    page.draw_newest();
    // Before its stop the program ended by itself, after its last scene.
    const bool ended = !parsed.options.stop || run.now() < parsed.options.stop->tick;
    page_finished(static_cast<double>(run.now()), ended ? 1 : 0);
    return exit_code;
}
