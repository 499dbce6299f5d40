// The retrace's frame: what building one costs (the screen bytes always, the palette only after
// a register behind it changed), and what the one change rule costs on two frames that are the
// same (its worst case: every byte compared).
#include <benchmark/benchmark.h>

#include "machine/machine.hpp"

namespace {

void frame_build(benchmark::State& bench, bool palette_written) {
    machine::Machine pc;
    pc.bios().set_video_mode(0x13);
    uint8_t level = 0;
    for (auto _ : bench) {
        if (palette_written) {
            pc.ports().write(0x3C8, 0x10);
            for (int component = 0; component < 3; ++component) pc.ports().write(0x3C9, level);
            level = static_cast<uint8_t>((level + 1) & 0x3F);
        }
        machine::FramePtr frame = pc.vga().frame();
        benchmark::DoNotOptimize(frame->palette[0x10]);
    }
}
BENCHMARK_CAPTURE(frame_build, palette_unchanged, false);
BENCHMARK_CAPTURE(frame_build, palette_written, true);

void frame_rule_on_equal_frames(benchmark::State& bench, machine::VideoMode mode) {
    machine::Machine pc;
    pc.bios().set_video_mode(static_cast<uint8_t>(mode));
    const machine::FramePtr a = pc.vga().frame();
    const machine::FramePtr b = pc.vga().frame();
    for (auto _ : bench) benchmark::DoNotOptimize(machine::shows_differently(*a, *b));
}
BENCHMARK_CAPTURE(frame_rule_on_equal_frames, text, machine::VideoMode::text);
BENCHMARK_CAPTURE(frame_rule_on_equal_frames, graphics, machine::VideoMode::graphics);

}  // namespace
