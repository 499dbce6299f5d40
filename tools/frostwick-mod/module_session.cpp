#include "tools/frostwick-mod/module_session.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <iomanip>

#include "demo/program.hpp"
#include "player/player.hpp"

namespace frostwick_mod {
namespace {

constexpr int SAMPLE_COUNT = 31;
constexpr uint16_t HEADER_BYTES = 1084;

// The module's text fields as they can be shown: printable ASCII, the rest as dots, trailing
// NULs dropped.
std::string printable(const uint8_t* bytes, std::size_t count) {
    while (count > 0 && bytes[count - 1] == 0) --count;
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    }
    return text;
}

std::string problem_for(uint16_t error, const std::filesystem::path& file) {
    std::error_code ignored;
    switch (error) {
        case platform::DOS_FILE_NOT_FOUND:
            // The host has it, so DOS did not take its name.
            return "DOS cannot open it by this name; module names must be DOS 8.3 names such "
                   "as SONG.MOD";
        case platform::DOS_INSUFFICIENT_MEMORY:
            return "not enough DOS memory for its patterns";
        case LOADER_INVALID_DATA: {
            const auto size = std::filesystem::file_size(file, ignored);
            return "too short for a module (" + std::to_string(size) +
                   " bytes; its headers alone take " + std::to_string(HEADER_BYTES) + ")";
        }
        default: {
            char text[64];
            std::snprintf(text, sizeof text, "cannot be read (DOS error %02Xh)", error);
            return text;
        }
    }
}

}  // namespace

ModuleSession::ModuleSession(const std::filesystem::path& file) : file_(file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    machine_ = std::make_unique<machine::Machine>(machine::MachineConfig{
        .current_directory = folder, .sound_card = machine::SoundCard::none});
    machine_->load_program(frostwick_program_image());
    // As the program's start-up does: its block cut to its own size, so DOS has memory to give.
    const machine::ProgramLayout& layout = machine_->program_layout();
    platform::dos_resize_block(
        layout.psp,
        static_cast<uint16_t>(layout.stack_segment + layout.stack_pointer / 16 - layout.psp + 1));
    machine_->enable_interrupts();
}

ModuleSession::~ModuleSession() = default;

std::optional<std::string> ModuleSession::load() {
    std::error_code error;
    const auto status = std::filesystem::status(file_, error);
    if (!std::filesystem::exists(status)) return "no such file";
    if (!std::filesystem::is_regular_file(status)) return "not a regular file";

    // The name goes to DOS in a block of its own, NUL-ended.
    const std::string name = file_.filename().string();
    const auto block = platform::dos_allocate(static_cast<uint16_t>(name.size() / 16 + 1));
    if (!block.ok()) return "no DOS memory for its name";
    const platform::FarPtr at(block.value, 0);
    for (std::size_t i = 0; i < name.size(); ++i) {
        platform::poke8(at + static_cast<uint16_t>(i), static_cast<uint8_t>(name[i]));
    }
    platform::poke8(at + static_cast<uint16_t>(name.size()), 0);
    const uint16_t result = mod_load(at);
    platform::dos_free(block.value);
    if (result != 0) return problem_for(result, file_);
    return std::nullopt;
}

std::vector<int> ModuleSession::samples_left_out() const {
    std::array<char, HEADER_BYTES> headers{};
    std::ifstream in(file_, std::ios::binary);
    in.read(headers.data(), headers.size());
    std::vector<int> left_out;
    for (int number = 1; number <= SAMPLE_COUNT; ++number) {
        const auto at = static_cast<std::size_t>(20 + 30 * (number - 1) + 22);
        const int words =
            static_cast<uint8_t>(headers[at]) << 8 | static_cast<uint8_t>(headers[at + 1]);
        const ModSample& sample = player_state().samples[number - 1];
        if (words > 0 && sample.data_block == 0) left_out.push_back(number);
    }
    return left_out;
}

void ModuleSession::start_song() {
    player_prepare_output();
    // As the demo sets it: a song with no usable restart position starts over at its end.
    player_state().loop_song = 0xFF;
    song_init();
}

uint16_t ModuleSession::mix_rate() const {
    return player_state().mix_rate;
}

bool ModuleSession::render(const RenderLimits& limits,
                           const std::function<void(const uint8_t*, std::size_t)>& half,
                           const std::function<void(const RenderProgress&)>& progress) {
    const PlayerState& state = player_state();
    const auto emit = [&] {
        half(platform::address_of(platform::data_address(
                 static_cast<uint16_t>(state.out_buffer_start + state.mix_half))),
             HALF_BUFFER_LEN);
    };
    // The half player_start mixed plays first.
    emit();
    uint64_t frames = FRAMES_PER_TICK;
    uint32_t ticks = 0;
    while (state.song_end_count < limits.song_ends && frames < limits.max_frames) {
        player_tick();
        emit();
        frames += FRAMES_PER_TICK;
        if (progress && ++ticks % 25 == 0) {
            progress({frames, limits.max_frames, state.song_end_count, state.song_position,
                      state.song_length});
        }
    }
    return state.song_end_count >= limits.song_ends;
}

bool ModuleSession::trace(uint32_t max_ticks, const std::function<void(const TracedRow&)>& row) {
    const PlayerState& state = player_state();
    for (uint32_t tick = 0; tick < max_ticks && state.song_end_count == 0; ++tick) {
        // This tick plays a row when it brings the countdown to 0 with the sequencer on.
        const bool row_tick = state.tick_countdown == 1 && state.playing != 0;
        TracedRow traced;
        traced.tick = tick;
        traced.order = state.song_position;
        traced.pattern = state.orders[state.song_position & 0x7F];
        traced.row = state.row;
        player_tick();
        if (!row_tick) continue;
        traced.speed = state.speed;
        for (int channel = 0; channel < 4; ++channel) {
            traced.sample[channel] = state.channels[channel].sample;
            traced.volume[channel] = state.channels[channel].volume;
        }
        row(traced);
    }
    return state.song_end_count != 0;
}

void ModuleSession::describe(std::ostream& out) const {
    const PlayerState& state = player_state();
    out << "title: " << printable(state.title, sizeof state.title) << '\n'
        << "format tag: " << printable(state.format_tag, sizeof state.format_tag) << '\n'
        << "song length: " << int{state.song_length} << '\n'
        << "restart position: " << int{state.restart_position}
        << (state.restart_position < state.song_length ? "" : " (none: the song starts over at 0)")
        << '\n'
        << "patterns: " << int{state.pattern_count} << '\n'
        << "orders:";
    for (int position = 0; position < state.song_length; ++position) {
        out << ' ' << int{state.orders[position]};
    }
    out << '\n'
        << "samples (length in bytes; loop start and loop length as the file holds them):\n"
        << "sample  length  volume  finetune  loop start  loop length\n";
    for (int number = 1; number <= SAMPLE_COUNT; ++number) {
        const ModSample& sample = state.samples[number - 1];
        out << std::setw(6) << number << std::setw(8) << sample.length << std::setw(8)
            << int{sample.volume} << std::setw(10) << int{sample.finetune};
        if (sample.loop_length > 1) {
            out << std::setw(12) << sample.loop_start << std::setw(13) << sample.loop_length;
        } else {
            out << std::setw(12) << '-' << std::setw(13) << '-';
        }
        out << '\n';
    }
}

}  // namespace frostwick_mod
