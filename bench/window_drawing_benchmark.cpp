// The window's drawing by the processor, on the pictures of a real run: the demo runs headless
// into its first scene, every picture is kept, and the benchmark then does for each what the
// window does on a display without a graphics processor: find whether it changed, put it in
// 32-bit pixels, and scale what changed into a 1280 x 960 window. Reported as CPU time per
// second of the scene; the window's share of a core is that over one second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "demo/program.hpp"
#include "host/shared/picture/picture_renderer.hpp"
#include "host/shared/picture/window_scaler.hpp"
#include "machine/keyboard.hpp"
#include "machine/machine.hpp"

namespace {

constexpr unsigned WINDOW_WIDTH = 1280;
constexpr unsigned WINDOW_HEIGHT = 960;

class PictureKeeper final : public machine::HostSink {
  public:
    machine::Tick from = 0;
    std::vector<machine::FramePtr> pictures;
    void present(machine::FrameOffer& offer) override {
        if (offer.tick() >= from) pictures.push_back(offer.frame());
    }
};

// The pictures from `start` to `end` seconds of a run that leaves the intro at 1 s.
const std::vector<machine::FramePtr>& scene_pictures(unsigned start, unsigned end) {
    static PictureKeeper keeper;
    static bool recorded = false;
    if (!recorded) {
        recorded = true;
        machine::MachineConfig config;
        config.current_directory = FROSTWICK_SONGS_BUILD_DIR;
        config.sound_output = machine::SoundOutput::off;
        keeper.from = machine::Tick{start} * machine::TICKS_PER_SECOND;
        machine::Machine pc(config, &keeper);
        pc.load_program(frostwick_program_image());
        pc.at(machine::TICKS_PER_SECOND, [&pc] { pc.keyboard().push(machine::KEY_ENTER); });
        pc.at(machine::Tick{end} * machine::TICKS_PER_SECOND, [&pc] { pc.request_exit(0); });
        pc.run();
    }
    return keeper.pictures;
}

struct Drawn {
    uint64_t changes = 0;  // pictures that changed
    uint64_t areas = 0;    // areas of the window sent to the display
    uint64_t pixels = 0;   // window pixels written
};

// Everything the window does with the pictures of the run. (Apart, so that a profile of the
// benchmark can tell the drawing from the recording.)
[[gnu::noinline]] Drawn draw_in_window(const std::vector<machine::FramePtr>& pictures,
                                       std::vector<uint32_t>& window) {
    std::vector<uint32_t> converted;
    std::array<uint32_t, 256> colours{};
    host::RgbaImage image;
    host::WindowScaler scaler;
    const machine::Frame* last = nullptr;
    Drawn drawn;
    for (const machine::FramePtr& shown : pictures) {
        const machine::Frame& kept = *shown;
        if (last != nullptr && !machine::shows_differently(kept, *last)) continue;
        last = &kept;
        ++drawn.changes;
        const host::WindowScaler::Box box{window.data(), size_t{WINDOW_WIDTH} * 4, WINDOW_WIDTH,
                                          WINDOW_HEIGHT};
        if (kept.mode == machine::VideoMode::graphics) {
            for (size_t index = 0; index < colours.size(); ++index) {
                const machine::Rgb colour = kept.palette[index];
                colours[index] =
                    uint32_t{colour.red} << 16 | uint32_t{colour.green} << 8 | colour.blue;
            }
        } else {
            host::render_picture(kept, image);
            converted.resize(size_t{image.width} * image.height);
            std::memcpy(converted.data(), image.bytes.data(), converted.size() * 4);
        }
        const auto& areas =
            kept.mode == machine::VideoMode::graphics
                ? scaler.draw(kept.pixels(), colours, 320, 200, box, false)
                : scaler.draw(converted.data(), image.width, image.height, box, false);
        drawn.areas += areas.size();
        for (const host::WindowScaler::Area& area : areas) {
            drawn.pixels += uint64_t{area.width} * area.height;
        }
    }
    return drawn;
}

void window_drawing(benchmark::State& bench) {
    constexpr unsigned START = 2;
    constexpr unsigned END = 30;
    const std::vector<machine::FramePtr>& pictures = scene_pictures(START, END);
    if (pictures.empty()) {
        bench.SkipWithError("the run presented no pictures (are the songs built?)");
        return;
    }
    std::vector<uint32_t> window(size_t{WINDOW_WIDTH} * WINDOW_HEIGHT);
    Drawn drawn;
    for (auto _ : bench) drawn = draw_in_window(pictures, window);
    bench.counters["scene_seconds"] = END - START;
    const double seconds = END - START;
    bench.counters["changes_per_second"] = static_cast<double>(drawn.changes) / seconds;
    bench.counters["areas_per_second"] = static_cast<double>(drawn.areas) / seconds;
    bench.counters["pixels_per_second"] = static_cast<double>(drawn.pixels) / seconds;
    // CPU time per second of the scene: the window's drawing's share of one core.
    bench.counters["cpu_share_of_a_core"] = benchmark::Counter(
        END - START, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(window_drawing)->Unit(benchmark::kMillisecond);

}  // namespace
