// Builds module files in code: a title, 31 sample headers with their data, the song block and
// packed patterns, laid out as the 31-sample, four-channel format has them. Everything has a
// plain default, so a test states only what it is about.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace player_test {

struct Cell {
    uint16_t period = 0;
    uint8_t sample = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct SampleRecipe {
    std::string data;  // the signed bytes; the header's length is half its size
    uint8_t volume = 64;
    uint8_t finetune = 0;
    uint16_t loop_start = 0;    // as the header holds it
    uint16_t loop_length = 0;   // in words; above 1 loops
    int32_t length_words = -1;  // the header's length field when not data.size() / 2
};

// The four packed bytes of a cell.
inline std::array<uint8_t, 4> pack_cell(const Cell& cell) {
    return {static_cast<uint8_t>((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F)),
            static_cast<uint8_t>(cell.period),
            static_cast<uint8_t>((cell.sample << 4) | (cell.effect & 0x0F)), cell.param};
}

class ModuleBuilder {
  public:
    static constexpr int HEADER_BYTES = 1084;
    static constexpr int PATTERN_BYTES = 1024;

    ModuleBuilder& title(const std::string& text) {
        title_ = text;
        return *this;
    }
    // Sample number 1..31.
    ModuleBuilder& sample(int number, const SampleRecipe& recipe) {
        samples_[number - 1] = recipe;
        return *this;
    }
    // The order list; the song length is its size unless set.
    ModuleBuilder& orders(const std::vector<uint8_t>& list) {
        orders_ = list;
        return *this;
    }
    ModuleBuilder& song_length(uint8_t length) {
        song_length_ = length;
        has_song_length_ = true;
        return *this;
    }
    ModuleBuilder& restart(uint8_t position) {
        restart_ = position;
        return *this;
    }
    ModuleBuilder& tag(const std::string& text) {
        tag_ = text;
        return *this;
    }
    // How many packed patterns the file holds (at least one more than the highest cell set).
    ModuleBuilder& patterns(int count) {
        pattern_count_ = count;
        return *this;
    }
    ModuleBuilder& cell(int pattern, int row, int channel, const Cell& cell) {
        cells_[{pattern, row * 4 + channel}] = cell;
        if (pattern >= pattern_count_) pattern_count_ = pattern + 1;
        return *this;
    }
    // Bytes appended after the sample data.
    ModuleBuilder& trailer(const std::string& bytes) {
        trailer_ = bytes;
        return *this;
    }

    std::string bytes() const {
        std::string out = title_.substr(0, 20);
        out.resize(20, '\0');
        for (const SampleRecipe& recipe : samples_) {
            std::string header(22, '\0');
            const auto words = static_cast<uint16_t>(
                recipe.length_words >= 0 ? recipe.length_words : recipe.data.size() / 2);
            put16(header, words);
            header += static_cast<char>(recipe.finetune);
            header += static_cast<char>(recipe.volume);
            put16(header, recipe.loop_start);
            put16(header, recipe.loop_length);
            out += header;
        }
        out += static_cast<char>(has_song_length_ ? song_length_ : orders_.size());
        out += static_cast<char>(restart_);
        std::string order_list(orders_.begin(), orders_.end());
        order_list.resize(128, '\0');
        out += order_list;
        out += tag_.substr(0, 4);
        out.resize(HEADER_BYTES, '\0');
        for (int pattern = 0; pattern < pattern_count_; ++pattern) {
            for (int index = 0; index < 256; ++index) {
                const auto found = cells_.find({pattern, index});
                const auto packed = pack_cell(found != cells_.end() ? found->second : Cell{});
                out.append(packed.begin(), packed.end());
            }
        }
        for (const SampleRecipe& recipe : samples_) out += recipe.data;
        return out + trailer_;
    }

  private:
    static void put16(std::string& out, uint16_t value) {
        out += static_cast<char>(value >> 8);
        out += static_cast<char>(value & 0xFF);
    }

    std::string title_;
    std::array<SampleRecipe, 31> samples_{};
    std::vector<uint8_t> orders_{0};
    uint8_t song_length_ = 0;
    bool has_song_length_ = false;
    uint8_t restart_ = 127;
    std::string tag_ = "M.K.";
    int pattern_count_ = 1;
    std::map<std::pair<int, int>, Cell> cells_;
    std::string trailer_;
};

// A sample of `count` bytes all holding `value`.
inline std::string constant_bytes(std::size_t count, int8_t value) {
    return std::string(count, static_cast<char>(value));
}

// A sample whose byte i holds i modulo 128, so every position reads back as itself.
inline std::string ramp_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i & 0x7F);
    return bytes;
}

}  // namespace player_test
