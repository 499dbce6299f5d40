// The module loader: a 31-sample, four-channel module file into PlayerState, one block of
// unpacked patterns and one block per sample, all read through DOS.
//
// The file is outside input. The loader checks no magic, but it never trusts a size: see the
// comments at "a file shorter than its headers", "samples of 64 KiB or more" and "a read error
// in sample data" for the outcomes chosen where the format's rules have no sound answer.
#include <algorithm>

#include "player/player.hpp"

namespace {

constexpr uint8_t ACCESS_READ_ONLY = 0;
constexpr uint16_t FIND_ATTRIBUTES = 0x23;  // read-only, hidden, system, archive
constexpr uint16_t DTA_FILE_SIZE = 0x1A;

constexpr uint16_t TITLE_BYTES = 20;
constexpr uint16_t SAMPLE_HEADER_BYTES = 30;
constexpr uint16_t SONG_BLOCK_BYTES = 134;  // length, restart position, 128 orders, format tag
constexpr uint16_t HEADER_BYTES = 1084;     // title, 31 sample headers and the song block
constexpr uint16_t PACKED_PATTERN_BYTES = 1024;
constexpr uint16_t CELLS_PER_PATTERN = 256;
constexpr uint16_t SAMPLE_HEADER_PARAGRAPHS = 3;
constexpr uint16_t PACKED_PATTERN_PARAGRAPHS = 64;
constexpr uint8_t MAX_SONG_LENGTH = 128;
constexpr uint8_t MAX_PATTERN_COUNT = 255;
// The most bytes a sample record's 16-bit length can hold.
constexpr uint32_t MAX_SAMPLE_BYTES = 0xFFFF;

// Sample header fields, by their offset in the 30-byte header.
constexpr uint16_t HEADER_LENGTH = 22;
constexpr uint16_t HEADER_FINETUNE = 24;
constexpr uint16_t HEADER_VOLUME = 25;
constexpr uint16_t HEADER_LOOP_START = 26;
constexpr uint16_t HEADER_LOOP_LENGTH = 28;

uint16_t big_endian16(platform::FarPtr at) {
    return static_cast<uint16_t>(platform::peek8(at) << 8 | platform::peek8(at + 1));
}

// The file and the scratch block that one mod_load holds, released on every way out.
class LoadSession {
  public:
    explicit LoadSession(uint16_t handle) : handle_(handle) {}
    uint16_t handle() const { return handle_; }
    uint16_t scratch() const { return scratch_; }

    uint16_t take_scratch(uint16_t paragraphs) {
        const auto block = platform::dos_allocate(paragraphs);
        if (block.ok()) scratch_ = block.value;
        return block.error;
    }
    uint16_t release_scratch() {
        const uint16_t error = platform::dos_free(scratch_);
        scratch_ = 0;
        return error;
    }
    // Reads exactly `count` bytes of the headers. A file that ends inside them is not a module
    // at all: its missing fields would be whatever the buffer held before.
    uint16_t read_header(platform::FarPtr buffer, uint16_t count) const {
        const auto read = platform::dos_read(handle_, buffer, count);
        if (!read.ok()) return read.error;
        return read.value == count ? 0 : LOADER_INVALID_DATA;
    }
    // Gives up the load with `error`: the scratch block goes back, the file is closed.
    uint16_t fail(uint16_t error) {
        if (scratch_ != 0) release_scratch();
        platform::dos_close(handle_);
        return error;
    }

  private:
    uint16_t handle_;
    uint16_t scratch_ = 0;
};

uint16_t read_sample_headers(LoadSession& session, uint32_t& running_total) {
    PlayerState& state = player_state();
    if (const uint16_t error = session.take_scratch(SAMPLE_HEADER_PARAGRAPHS)) return error;
    const platform::FarPtr header(session.scratch(), 0);
    for (ModSample& sample : state.samples) {
        if (const uint16_t error = session.read_header(header, SAMPLE_HEADER_BYTES)) return error;
        sample.length = big_endian16(header + HEADER_LENGTH);
        sample.length_high = 0;
        sample.finetune = platform::peek8(header + HEADER_FINETUNE);
        const uint8_t volume = platform::peek8(header + HEADER_VOLUME);
        // 0 plays at full volume; a value above 64 would name a row the volume table does not
        // have, so it is taken as 64 too.
        sample.volume = volume == 0 || volume > MAX_VOLUME ? MAX_VOLUME : volume;
        sample.loop_start = big_endian16(header + HEADER_LOOP_START);
        sample.loop_start_high = 0;
        sample.loop_length = big_endian16(header + HEADER_LOOP_LENGTH);
        sample.loop_length_high = 0;
        running_total += 2u * sample.length;
    }
    return session.release_scratch();
}

// The pattern count as the file's size gives it: what is left after the headers and the
// sample data, in whole packed patterns, kept to 8 bits.
uint8_t count_patterns(uint32_t file_bytes, uint32_t running_total) {
    const PlayerState& state = player_state();
    if (file_bytes >= running_total) {
        return static_cast<uint8_t>((file_bytes - running_total) / PACKED_PATTERN_BYTES);
    }
    // A file shorter than its headers say (cut off inside its sample data, or with overstated
    // sample lengths): the size cannot tell the patterns from the samples. Take the patterns
    // the order list names, as far as the file holds them past the song block; the samples
    // then get what is left, and a cut-off sample plays only the bytes the file has.
    const uint32_t patterns_in_file =
        file_bytes > HEADER_BYTES ? (file_bytes - HEADER_BYTES) / PACKED_PATTERN_BYTES : 0;
    uint32_t named = 0;
    for (const uint8_t pattern : state.orders) named = std::max<uint32_t>(named, pattern + 1u);
    return static_cast<uint8_t>(std::min({named, patterns_in_file, uint32_t{MAX_PATTERN_COUNT}}));
}

void unpack_pattern(platform::FarPtr packed, platform::FarPtr unpacked) {
    for (uint16_t cell = 0; cell < CELLS_PER_PATTERN; ++cell) {
        const platform::FarPtr from = packed + static_cast<uint16_t>(4 * cell);
        const platform::FarPtr to = unpacked + static_cast<uint16_t>(6 * cell);
        const uint8_t byte0 = platform::peek8(from);
        const uint8_t byte1 = platform::peek8(from + 1);
        const uint8_t byte2 = platform::peek8(from + 2);
        const uint8_t byte3 = platform::peek8(from + 3);
        platform::poke16(to, static_cast<uint16_t>((byte0 & 0x0F) << 8 | byte1));    // period
        platform::poke8(to + 2, static_cast<uint8_t>((byte0 & 0xF0) | byte2 >> 4));  // sample
        platform::poke8(to + 3, byte2 & 0x0F);                                       // effect
        platform::poke8(to + 4, byte3);                                              // param
    }
}

uint16_t read_patterns(LoadSession& session) {
    PlayerState& state = player_state();
    if (const uint16_t error = session.take_scratch(PACKED_PATTERN_PARAGRAPHS)) return error;
    const platform::FarPtr packed(session.scratch(), 0);
    for (uint16_t pattern = 0; pattern < state.pattern_count; ++pattern) {
        const auto read = platform::dos_read(session.handle(), packed, PACKED_PATTERN_BYTES);
        if (!read.ok()) return read.error;
        // A pattern cut off by the end of the file: its missing cells are empty, not whatever
        // the scratch block held.
        for (uint16_t i = read.value; i < PACKED_PATTERN_BYTES; ++i) platform::poke8(packed + i, 0);
        const auto segment =
            static_cast<uint16_t>(state.pattern_block + pattern * state.pattern_paragraphs);
        unpack_pattern(packed, platform::FarPtr(segment, 0));
    }
    return session.release_scratch();
}

enum class SampleStep : uint8_t { done, allocation_failed, read_failed };

struct SampleOutcome {
    SampleStep step = SampleStep::done;
    uint16_t error = 0;
};

SampleOutcome load_sample_data(uint16_t handle, uint16_t length, uint16_t number) {
    if (length == 0) return {};
    ModSample& sample = player_state().samples[number - 1];
    const auto block = platform::dos_allocate(static_cast<uint16_t>(length / 16 + 1));
    if (!block.ok()) return {SampleStep::allocation_failed, block.error};
    sample.data_block = block.value;
    sample.length = length;
    const auto read = platform::dos_read(handle, platform::FarPtr(block.value, 0), length);
    if (!read.ok()) return {SampleStep::read_failed, read.error};
    // A sample cut off by the end of the file plays the bytes the file had, never what the
    // block held before.
    sample.length = read.value;
    return {};
}

void forget_samples_from(uint16_t number) {
    for (uint16_t n = number; n <= SAMPLE_COUNT; ++n) {
        sample_free(n);
        player_state().samples[n - 1].length = 0;
    }
}

uint16_t seek_forward(uint16_t handle, uint32_t bytes) {
    if (bytes == 0) return 0;
    return platform::dos_seek(handle, platform::SeekOrigin::current, static_cast<int32_t>(bytes))
        .error;
}

uint16_t read_samples(LoadSession& session) {
    PlayerState& state = player_state();
    for (uint16_t number = 1; number <= SAMPLE_COUNT; ++number) {
        ModSample& sample = state.samples[number - 1];
        const uint32_t file_bytes = 2u * sample.length;  // 17 bits: the doubling's carry is kept
        // Samples of 64 KiB or more: the record holds at most 65535 bytes, so the sample keeps
        // its first 65535 and the rest of its data is skipped, which leaves the samples after
        // it at their right places in the file.
        const auto kept = static_cast<uint16_t>(std::min(file_bytes, MAX_SAMPLE_BYTES));
        const SampleOutcome outcome = load_sample_data(session.handle(), kept, number);
        uint32_t skip = file_bytes - kept;
        if (outcome.step == SampleStep::allocation_failed) {
            // No room for it: skip its data, and it never sounds.
            skip = file_bytes;
            sample.length = 0;
        } else if (outcome.step == SampleStep::read_failed) {
            // A read error in sample data: where the file stands is no longer known, so this
            // sample and every later one are left empty, and the load reports the error.
            forget_samples_from(number);
            return outcome.error;
        }
        if (const uint16_t error = seek_forward(session.handle(), skip)) {
            forget_samples_from(number + 1);
            return error;
        }
    }
    return 0;
}

}  // namespace

uint16_t mod_load(platform::FarPtr name) {
    PlayerState& state = player_state();
    uint32_t running_total = 0;
    const auto opened = platform::dos_open(name, ACCESS_READ_ONLY);
    if (!opened.ok()) return opened.error;
    LoadSession session(opened.value);

    if (const uint16_t error =
            session.read_header(platform::far_address_of(state.title), TITLE_BYTES)) {
        return session.fail(error);
    }
    if (const uint16_t error = read_sample_headers(session, running_total)) {
        return session.fail(error);
    }
    if (const uint16_t error =
            session.read_header(platform::far_address_of(state.song_length), SONG_BLOCK_BYTES)) {
        return session.fail(error);
    }
    // The sequencer walks positions 0..song_length - 1 of the 128 orders: a length of 0 is
    // taken as 1, one above 128 as 128.
    state.song_length = std::clamp<uint8_t>(state.song_length, 1, MAX_SONG_LENGTH);
    running_total += HEADER_BYTES;

    state.pattern_count = count_patterns(file_size(name), running_total);
    const auto patterns = platform::dos_allocate(
        static_cast<uint16_t>(state.pattern_count * state.pattern_paragraphs));
    if (!patterns.ok()) return session.fail(patterns.error);
    state.pattern_block = patterns.value;
    if (const uint16_t error = read_patterns(session)) return session.fail(error);

    if (const uint16_t error = read_samples(session)) return session.fail(error);
    platform::dos_close(session.handle());
    return 0;
}

void mod_free() {
    PlayerState& state = player_state();
    if (state.pattern_block != 0) {
        platform::dos_free(state.pattern_block);
        state.pattern_block = 0;
    }
    for (uint16_t number = 1; number <= SAMPLE_COUNT; ++number) sample_free(number);
}

uint16_t sample_load(uint16_t handle, uint16_t length, uint16_t number) {
    if (number < 1 || number > SAMPLE_COUNT) return LOADER_INVALID_DATA;  // no such record
    return load_sample_data(handle, length, number).error;
}

void sample_free(uint16_t number) {
    if (number < 1 || number > SAMPLE_COUNT) return;
    ModSample& sample = player_state().samples[number - 1];
    if (sample.data_block == 0) return;
    platform::dos_free(sample.data_block);
    sample.data_block = 0;
}

uint32_t file_size(platform::FarPtr name) {
    // The search record at the DTA is only valid when the search found the file.
    if (platform::dos_find_first(name, FIND_ATTRIBUTES) != 0) return 0;
    return platform::peek32(platform::dos_get_dta() + DTA_FILE_SIZE);
}
