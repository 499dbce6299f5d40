#include "tools/frostwick-mod/module_session.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <map>
#include <set>

#include "demo/program.hpp"
#include "machine/sound_blaster.hpp"
#include "player/player.hpp"

namespace frostwick_mod {
namespace {

constexpr int SAMPLES = 31;
constexpr uint16_t HEADER_BYTES = 1084;
constexpr std::size_t TAG_AT = 1080;
constexpr std::size_t NAME_BYTES = 22;
constexpr uint16_t CELL_BYTES = 6;
// The name DOS knows the module by, alone in its folder.
constexpr const char* DOS_NAME = "MODULE.MOD";

// The module's text fields as they can be shown: printable ASCII, the rest as dots, trailing
// NULs and spaces dropped.
std::string printable(const uint8_t* bytes, std::size_t count) {
    while (count > 0 && (bytes[count - 1] == 0 || bytes[count - 1] == ' ')) --count;
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    }
    return text;
}

// Up to the first `count` bytes of a file.
std::string file_start(const std::filesystem::path& file, std::size_t count) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string problem_for(uint16_t error) {
    switch (error) {
        case platform::DOS_INSUFFICIENT_MEMORY:
            return "not enough DOS memory for its patterns";
        default: {
            char text[64];
            std::snprintf(text, sizeof text, "cannot be read (DOS error %02Xh)", error);
            return text;
        }
    }
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Formats that put their signature at the start or in their header, and that people keep
// under a .mod name.
bool has_at(const std::string& head, std::size_t offset, const char* text) {
    const std::size_t length = std::strlen(text);
    return head.size() >= offset + length && head.compare(offset, length, text) == 0;
}

// What a module of another kind is told, and what a file that is no module at all is told.
constexpr const char* OTHER_MODULE = ": this player reads four-channel ProTracker modules only";
constexpr const char* NO_MODULE = ", not a module";

std::optional<std::string> other_format(const std::string& head) {
    const auto at = [&head](std::size_t offset, const char* text) {
        return has_at(head, offset, text);
    };
    const auto module = [](const char* kind) { return std::string(kind) + OTHER_MODULE; };
    const auto other = [](const char* kind) { return std::string(kind) + NO_MODULE; };
    if (at(0, "Extended Module: ")) return module("an XM module");
    if (at(44, "SCRM")) return module("an S3M module");
    if (at(0, "IMPM")) return module("an IT module");
    if (at(0, "MTM")) return module("an MTM module");
    if (at(0, "MMD0") || at(0, "MMD1") || at(0, "MMD2") || at(0, "MMD3"))
        return module("a MED module");
    if (at(0, "OKTASONG")) return module("an Oktalyzer module");
    if (at(0, "PSM ")) return module("a PSM module");
    if (at(0, "FAR\xFE")) return module("a Farandole module");
    if (at(0, "RIFF")) return other("a RIFF file (such as WAV)");
    if (at(0, "MThd")) return other("a MIDI file");
    if (at(0, "PK\x03\x04")) return other("a ZIP archive");
    if (at(0, "\x1F\x8B")) return other("a gzip file");
    if (at(0, "OggS") || at(0, "fLaC") || at(0, "ID3")) return other("an audio file");
    return std::nullopt;
}

// 669's two-letter signature alone is weak, so it is taken only for a file with no module
// tag, and with its counts in range where they stand.
bool looks_like_669(const std::string& head) {
    return (has_at(head, 0, "if") || has_at(head, 0, "JN")) && head.size() >= 0x71 &&
           static_cast<uint8_t>(head[0x6E]) <= 64 && static_cast<uint8_t>(head[0x6F]) <= 128 &&
           static_cast<uint8_t>(head[0x70]) < 128;
}

// A 31-sample module's tag at 1080: four channels, another count, or none at all.
std::optional<std::string> tag_refusal(const std::string& tag) {
    for (const char* playable : {"M.K.", "M!K!", "FLT4", "4CHN"}) {
        if (tag == playable) return std::nullopt;
    }
    int channels = 0;
    if (tag.size() == 4 && is_digit(tag[0]) && tag.compare(1, 3, "CHN") == 0) {
        channels = tag[0] - '0';
    } else if (tag.size() == 4 && is_digit(tag[0]) && is_digit(tag[1]) &&
               (tag.compare(2, 2, "CH") == 0 || tag.compare(2, 2, "CN") == 0)) {
        channels = (tag[0] - '0') * 10 + (tag[1] - '0');
    } else if (tag == "FLT8" || tag == "OKTA" || tag == "OCTA" || tag == "CD81") {
        channels = 8;
    } else if (tag.size() == 4 && tag.compare(0, 3, "TDZ") == 0 && is_digit(tag[3])) {
        channels = tag[3] - '0';
    }
    if (channels != 0) {
        return "a " + std::to_string(channels) + "-channel module (tag " + tag +
               "); this player plays four channels";
    }
    return "not a module this player plays: no four-channel 31-sample tag (M.K., M!K!, FLT4 "
           "or 4CHN) at byte 1080";
}

// What each effect that this player passes over is called; the extended ones by their
// second digit. Volume slides, sample offset, jumps, breaks, set volume, speed and the fine
// volume slides are performed.
const char* effect_name(uint8_t effect, uint8_t param) {
    switch (effect) {
        case 0x0:
            return param != 0 ? "0xy arpeggio" : nullptr;
        case 0x1:
            return "1xx portamento up";
        case 0x2:
            return "2xx portamento down";
        case 0x3:
            return "3xx tone portamento";
        case 0x4:
            return "4xy vibrato";
        case 0x5:
            return "5xy tone portamento (only its volume slide plays)";
        case 0x6:
            return "6xy vibrato (only its volume slide plays)";
        case 0x7:
            return "7xy tremolo";
        case 0x8:
            return "8xx panning";
        case 0xF:
            return param >= 0x20 ? "Fxx tempo (played as the nearest speed)" : nullptr;
        case 0xE:
            break;
        default:
            return nullptr;
    }
    switch (param >> 4) {
        case 0x0:
            return "E0x filter";
        case 0x1:
            return "E1x fine portamento up";
        case 0x2:
            return "E2x fine portamento down";
        case 0x3:
            return "E3x glissando";
        case 0x4:
            return "E4x vibrato waveform";
        case 0x5:
            return "E5x finetune";
        case 0x6:
            return "E6x pattern loop";
        case 0x7:
            return "E7x tremolo waveform";
        case 0x8:
            return "E8x panning";
        case 0x9:
            return "E9x retrigger";
        case 0xC:
            return "ECx note cut";
        case 0xD:
            return "EDx note delay";
        case 0xE:
            return "EEx pattern delay";
        case 0xF:
            return "EFx invert loop";
        default:
            return nullptr;
    }
}

std::string minutes_and_seconds(double seconds) {
    char text[64];
    const auto whole = static_cast<long long>(seconds);
    const long long minutes = whole / 60;
    std::snprintf(text, sizeof text, "%lld:%04.1f", minutes,
                  seconds - static_cast<double>(minutes * 60));
    return text;
}

}  // namespace

std::optional<std::string> format_refusal(const std::filesystem::path& file) {
    const std::string head = file_start(file, HEADER_BYTES);
    if (auto other = other_format(head)) return other;
    auto refusal = head.size() >= HEADER_BYTES ? tag_refusal(head.substr(TAG_AT, 4))
                                               : std::optional<std::string>("short");
    if (refusal && looks_like_669(head)) return std::string("a 669 module") + OTHER_MODULE;
    if (head.size() < HEADER_BYTES) {
        return "too short for a module (" + std::to_string(head.size()) +
               " bytes; its headers alone take " + std::to_string(HEADER_BYTES) + ")";
    }
    return refusal;
}

ModuleSession::ModuleSession(const std::filesystem::path& file, Through through,
                             machine::HostSink* sink)
    : file_(file), through_(through) {
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / "frostwick-mod-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
        folder_ = pattern;
    } else {
        folder_problem_ = std::string("no private folder for it: ") + std::strerror(errno);
    }
    machine_ = std::make_unique<machine::Machine>(
        machine::MachineConfig{
            .current_directory = folder_.empty() ? std::filesystem::path("/nonexistent") : folder_,
            .sound_card = through == Through::card ? machine::SoundCard::sound_blaster_pro
                                                   : machine::SoundCard::none},
        sink);
    machine_->load_program(frostwick_program_image());
    // As the program's start-up does: its block cut to its own size, so DOS has memory to give.
    const machine::ProgramLayout& layout = machine_->program_layout();
    platform::dos_resize_block(
        layout.psp,
        static_cast<uint16_t>(layout.stack_segment + layout.stack_pointer / 16 - layout.psp + 1));
    machine_->enable_interrupts();
}

ModuleSession::~ModuleSession() {
    machine_.reset();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::optional<std::string> ModuleSession::load() {
    std::error_code error;
    const auto status = std::filesystem::status(file_, error);
    if (!std::filesystem::exists(status)) return "no such file";
    if (!std::filesystem::is_regular_file(status)) return "not a regular file";
    if (access(file_.c_str(), R_OK) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    if (auto refusal = format_refusal(file_)) return refusal;
    if (folder_.empty()) return folder_problem_;

    // The file itself, by a link where the file system allows one and by a copy otherwise:
    // DOS sees one file under one fixed name, whatever the host calls it.
    const std::filesystem::path shown = folder_ / DOS_NAME;
    if (linkat(AT_FDCWD, file_.c_str(), AT_FDCWD, shown.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        std::filesystem::copy_file(file_, shown, error);
        if (error) return "cannot be copied for DOS: " + error.message();
    }

    // The name goes to DOS in a block of its own, NUL-ended.
    const std::string name = DOS_NAME;
    const auto block = platform::dos_allocate(static_cast<uint16_t>(name.size() / 16 + 1));
    if (!block.ok()) return "no DOS memory for its name";
    const platform::FarPtr at(block.value, 0);
    for (std::size_t i = 0; i < name.size(); ++i) {
        platform::poke8(at + static_cast<uint16_t>(i), static_cast<uint8_t>(name[i]));
    }
    platform::poke8(at + static_cast<uint16_t>(name.size()), 0);
    const uint16_t result = mod_load(at);
    platform::dos_free(block.value);
    if (result == LOADER_INVALID_DATA) return format_refusal(file_).value_or("not a module");
    if (result != 0) return problem_for(result);
    return std::nullopt;
}

std::vector<int> ModuleSession::samples_left_out() const {
    const std::string headers = file_start(file_, HEADER_BYTES);
    std::vector<int> left_out;
    if (headers.size() < HEADER_BYTES) return left_out;
    for (int number = 1; number <= SAMPLES; ++number) {
        const auto at = static_cast<std::size_t>(20 + 30 * (number - 1) + 22);
        const int words =
            static_cast<uint8_t>(headers[at]) << 8 | static_cast<uint8_t>(headers[at + 1]);
        const ModSample& sample = player_state().samples[number - 1];
        if (words > 0 && sample.data_block == 0) left_out.push_back(number);
    }
    return left_out;
}

void ModuleSession::start_song(uint32_t order) {
    player_prepare_output();
    // As the demo sets it: a song with no usable restart position starts over at its end.
    player_state().loop_song = 0xFF;
    song_init();
    if (order != 0) song_set_position(static_cast<int16_t>(order), 0);
}

void ModuleSession::seek(int16_t position) {
    song_set_position(position, 0);
    pass_restarts_ = true;
}

uint16_t ModuleSession::mix_rate() const {
    return player_state().mix_rate;
}

double ModuleSession::played_frames_per_second() const {
    const PlayerState& state = player_state();
    const machine::SoundBlaster* card = machine_->sound_blaster();
    if (through_ == Through::card && card != nullptr) {
        // Two bytes a frame, in mono too.
        const machine::RationalPeriod byte = card->byte_period();
        return static_cast<double>(machine::TICKS_PER_SECOND) *
               static_cast<double>(byte.denominator) / static_cast<double>(byte.numerator) / 2;
    }
    if (through_ == Through::speaker && state.timer_divisor != 0) {
        // One frame an interrupt of the timer's counter 0.
        return static_cast<double>(platform::PIT_INPUT_HZ) / state.timer_divisor;
    }
    return state.mix_rate;
}

std::string ModuleSession::title() const {
    const PlayerState& state = player_state();
    return printable(state.title, sizeof state.title);
}

uint8_t ModuleSession::position() const {
    return player_state().song_position;
}

uint8_t ModuleSession::song_length() const {
    return player_state().song_length;
}

RenderEnd ModuleSession::render(const RenderLimits& limits,
                                const std::function<bool(const uint8_t*, std::size_t)>& half,
                                const std::function<void(const RenderProgress&)>& progress) {
    const PlayerState& state = player_state();
    const auto emit = [&] {
        return half(platform::address_of(platform::data_address(
                        static_cast<uint16_t>(state.out_buffer_start + state.mix_half))),
                    HALF_BUFFER_LEN);
    };
    // The half player_start mixed plays first.
    if (!emit()) return RenderEnd::stopped;
    uint64_t frames = FRAMES_PER_TICK;
    uint32_t ticks = 0;
    uint32_t passes = 0;
    // The rows this pass has started, by order position and row.
    std::bitset<128 * PATTERN_ROWS> played;
    uint8_t ends_seen = state.song_end_count;
    if (progress) {
        progress({frames, limits.max_frames, passes, state.song_position, state.song_length,
                  state.orders[state.song_position & 0x7F], state.row});
    }
    while (frames < limits.max_frames) {
        // A tick that finds the countdown at 1 starts a row. When the song ended since this
        // pass began, or the row is one the pass has played, the pass is over: this tick's
        // half, mixed before the row starts, is the last of the row before, played out.
        bool pass_over = false;
        if (pass_restarts_) {
            played.reset();
            ends_seen = state.song_end_count;
            pass_restarts_ = false;
        }
        if (state.tick_countdown == 1 && state.playing != 0) {
            const std::size_t at =
                (state.song_position & 0x7Fu) * PATTERN_ROWS + (state.row & 0x3Fu);
            if (state.song_end_count != ends_seen || played[at]) {
                pass_over = true;
                played.reset();
                ends_seen = state.song_end_count;
            }
            played[at] = true;
            if (row_started_ && !pass_over) row_started_(state.song_position, state.row);
        }
        player_tick();
        if (!emit()) return RenderEnd::stopped;
        frames += FRAMES_PER_TICK;
        // With the sequencer off the song has stopped for good: nothing more will come.
        if (state.playing == 0 && state.song_end_count != ends_seen) pass_over = true;
        if (pass_over && ++passes >= limits.passes) return RenderEnd::passes;
        if (state.playing == 0 && pass_over) return RenderEnd::passes;
        if (progress && ++ticks % 5 == 0) {
            progress({frames, limits.max_frames, passes, state.song_position, state.song_length,
                      state.orders[state.song_position & 0x7F], state.row});
        }
    }
    return RenderEnd::bound;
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

void ModuleSession::describe(std::ostream& out, double max_seconds) {
    const PlayerState& state = player_state();
    const std::string headers = file_start(file_, HEADER_BYTES);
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
        << "sample  length  volume  finetune  loop start  loop length  name\n";
    for (int number = 1; number <= SAMPLES; ++number) {
        const ModSample& sample = state.samples[number - 1];
        out << std::setw(6) << number << std::setw(8) << sample.length << std::setw(8)
            << int{sample.volume} << std::setw(10) << int{sample.finetune};
        if (sample.loop_length > 1) {
            out << std::setw(12) << sample.loop_start << std::setw(13) << sample.loop_length;
        } else {
            out << std::setw(12) << '-' << std::setw(13) << '-';
        }
        const std::string name = printable(
            reinterpret_cast<const uint8_t*>(headers.data()) + 20 + 30 * (number - 1), NAME_BYTES);
        out << (name.empty() ? "" : "  " + name) << '\n';
    }

    const std::string finetuned_samples = [&state] {
        std::string numbers;
        for (int number = 1; number <= SAMPLES; ++number) {
            if ((state.samples[number - 1].finetune & 0x0F) == 0) continue;
            numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
        }
        return numbers;
    }();
    const PassSurvey pass = survey(max_seconds);
    const std::vector<SkippedEffect>& skipped = pass.skipped;
    if (skipped.empty() && finetuned_samples.empty()) {
        out << "effects not performed: none\n";
    } else {
        out << "effects not performed (rows of one pass that use each, of " << pass.rows << "):\n";
        for (const SkippedEffect& effect : skipped) {
            out << "  " << effect.name << ": " << effect.rows << '\n';
        }
        if (!finetuned_samples.empty())
            out << "  sample finetune: samples " << finetuned_samples << '\n';
    }

    const double seconds = static_cast<double>(pass.frames) / mix_rate();
    out << "duration: " << minutes_and_seconds(seconds) << " (" << std::fixed
        << std::setprecision(2) << seconds << " s, one pass"
        << (pass.end == RenderEnd::bound ? ", cut at the bound" : "") << ")\n";
    out << std::defaultfloat;
}

uint64_t frames_for_seconds(double seconds, uint32_t rate) {
    return static_cast<uint64_t>(std::floor(seconds * rate + 1e-6));
}

PassSurvey ModuleSession::survey(double max_seconds) {
    const PlayerState& state = player_state();
    PassSurvey pass;
    pass.order_frames.fill(UINT64_MAX);
    // Each effect's rows: a row counts once for an effect, whichever of its cells use it.
    std::map<std::string, uint32_t> counted;
    row_started_ = [&](uint8_t position, uint8_t row) {
        ++pass.rows;
        uint64_t& first = pass.order_frames[position & 0x7F];
        first = std::min(first, pass.frames);
        const uint8_t pattern = state.orders[position & 0x7F];
        if (state.pattern_block == 0 || pattern >= state.pattern_count || row >= PATTERN_ROWS) {
            return;
        }
        const auto segment =
            static_cast<uint16_t>(state.pattern_block + pattern * state.pattern_paragraphs);
        std::set<std::string> in_row;
        for (uint16_t channel = 0; channel < 4; ++channel) {
            const platform::FarPtr at(segment,
                                      static_cast<uint16_t>((row * 4 + channel) * CELL_BYTES));
            if (const char* name = effect_name(platform::peek8(at + 3), platform::peek8(at + 4))) {
                in_row.insert(name);
            }
        }
        for (const std::string& name : in_row) ++counted[name];
    };
    start_song();
    const uint16_t rate = mix_rate();
    pass.end = render({.passes = 1, .max_frames = frames_for_seconds(max_seconds, rate)},
                      [&pass](const uint8_t*, std::size_t count) {
                          pass.frames += count / 2;
                          return true;
                      });
    row_started_ = nullptr;
    std::vector<SkippedEffect>& skipped = pass.skipped;
    for (const auto& [name, count] : counted) {
        // The name without its digits and without what it says in brackets.
        std::string short_name = name.substr(name.find(' ') + 1);
        short_name = short_name.substr(0, short_name.find(" ("));
        skipped.push_back({name, short_name, count});
    }
    std::stable_sort(
        skipped.begin(), skipped.end(),
        [](const SkippedEffect& a, const SkippedEffect& b) { return a.rows > b.rows; });
    return pass;
}

namespace {

// What play_through reads of the player between two steps.
struct Watched {
    uint16_t mix_half;
    uint8_t tick_countdown;
    uint8_t playing;
    uint8_t song_position;
    uint8_t row;
    uint8_t song_end_count;
};

Watched watch(const PlayerState& state) {
    return {state.mix_half, state.tick_countdown, state.playing, state.song_position,
            state.row,      state.song_end_count};
}

}  // namespace

machine::Tick ModuleSession::held_sound_end(const CardBytes& bytes) const {
    // The tick that just ran mixed the half the device plays after the one it is playing now,
    // so the song's sound ends two halves of the device's clock after that tick, once the
    // half's last sample has sounded for its own time: at the moment the next one would come.
    const machine::Tick now = machine_->now();
    const machine::SoundBlaster* card = machine_->sound_blaster();
    if (card != nullptr && card->dma_running() && bytes.count > 0) {
        // The card's byte k after its start comes at start + byte.at(0, k); its interrupt comes
        // with the last byte of each block, and the tick with it.
        const machine::RationalPeriod byte = card->byte_period();
        const machine::Tick start = bytes.first_at - byte.at(0, 1);
        const uint64_t blocks_played = bytes.count / HALF_BUFFER_LEN;
        return start + byte.at(0, (blocks_played + 2) * HALF_BUFFER_LEN + 1);
    }
    const uint32_t divisor = machine_->pit().counter(0).reload;
    const machine::Tick last_edge = machine_->pit().period_start(0, now);
    if (divisor == 0 || last_edge == machine::NEVER) return now;  // no device is playing
    // One frame an interrupt of counter 0, the tick with the half's last; each interrupt since
    // has moved play_position on by a frame.
    const PlayerState& state = player_state();
    constexpr uint16_t frame_bytes = HALF_BUFFER_LEN / FRAMES_PER_TICK;
    const machine::Tick tick_at = last_edge - uint64_t{state.play_position} / frame_bytes * divisor;
    return tick_at + (2 * uint64_t{FRAMES_PER_TICK} + 1) * divisor;
}

RenderEnd ModuleSession::play_through(const RenderLimits& limits, uint32_t start_order,
                                      const std::function<bool()>& step,
                                      const std::function<void(const RenderProgress&)>& progress,
                                      machine::Tick& started_at) {
    constexpr machine::Tick STEP_TICKS = machine::TICKS_PER_SECOND / 1000;
    PlayerState& state = player_state();
    machine::SoundBlaster* card = machine_->sound_blaster();
    CardBytes bytes;
    if (card != nullptr) {
        card->set_byte_tap([&bytes](machine::Tick at, uint8_t) {
            if (bytes.count++ == 0) bytes.first_at = at;
        });
    }
    // As the demo starts a scene's music.
    state.loop_song = 0xFF;
    started_at = machine_->now();
    player_start();
    song_init();
    if (start_order != 0) song_set_position(static_cast<int16_t>(start_order), 0);
    uint32_t passes = 0;
    std::bitset<128 * PATTERN_ROWS> played;
    uint8_t ends_seen = state.song_end_count;
    Watched before = watch(state);
    RenderEnd end = RenderEnd::bound;
    // Once the last pass is over: the moment its sound, still in the device, has played.
    machine::Tick sound_ends_at = machine::NEVER;
    uint64_t frames = 0;
    while (sound_ends_at == machine::NEVER ? frames < limits.max_frames
                                           : machine_->now() < sound_ends_at) {
        machine_->run_for(std::min(STEP_TICKS, sound_ends_at - machine_->now()));
        frames = (machine_->now() - started_at) * state.mix_rate / machine::TICKS_PER_SECOND;
        // A tick mixes the other half, so the half it mixed tells that one ran; a half is some
        // 20 ms of sound, so a step of a millisecond holds one tick at most, and `before` is
        // the player as that tick found it. A tick that found the countdown at 1 started a
        // row: when the song ended since this pass began, or the row is one the pass has
        // played, the pass is over, and the half the tick mixed before starting it was the
        // last of the row before.
        if (sound_ends_at == machine::NEVER && state.mix_half != before.mix_half) {
            bool pass_over = false;
            if (before.tick_countdown == 1 && before.playing != 0) {
                // A jump waiting for the row's end holds no row (FFh) until the next one starts.
                const bool known_row = before.row < PATTERN_ROWS;
                const std::size_t at =
                    (before.song_position & 0x7Fu) * PATTERN_ROWS + (before.row & 0x3Fu);
                if (before.song_end_count != ends_seen || (known_row && played[at])) {
                    pass_over = true;
                    played.reset();
                    ends_seen = before.song_end_count;
                }
                if (known_row) played[at] = true;
            }
            // With the sequencer off the song has stopped for good: nothing more will come.
            if (state.playing == 0 && state.song_end_count != ends_seen) pass_over = true;
            if (pass_over && (++passes >= limits.passes || state.playing == 0)) {
                end = RenderEnd::passes;
                sound_ends_at = held_sound_end(bytes);
            }
        }
        if (progress && sound_ends_at == machine::NEVER) {
            progress({frames, limits.max_frames, passes, state.song_position, state.song_length,
                      state.orders[state.song_position & 0x7F], state.row});
        }
        if (!step()) {
            end = RenderEnd::stopped;
            break;
        }
        // A jump while the last pass's sound plays out, or more passes asked for (a player's
        // loop key), takes the song on from there.
        if (sound_ends_at != machine::NEVER && state.playing != 0 &&
            (pass_restarts_ || passes < limits.passes)) {
            sound_ends_at = machine::NEVER;
            end = RenderEnd::bound;
        }
        if (pass_restarts_) {
            played.reset();
            ends_seen = state.song_end_count;
            pass_restarts_ = false;
        }
        before = watch(state);
    }
    if (end == RenderEnd::passes) {
        // The song's sound ends here, before the stop below reaches the device, as it would
        // on a machine whose output was cut at that moment.
        machine_->speaker().finish(machine_->now());
        machine_->audio_stream().finish(machine_->now());
    }
    song_stop();
    player_stop();
    machine_->audio_stream().finish(machine_->now());
    if (card != nullptr) card->set_byte_tap(nullptr);
    return end;
}

}  // namespace frostwick_mod
