#include "tools/compose/module_builder.hpp"

#include <string>

#include "tools/compose/voices.hpp"

namespace compose {
namespace {

void put_word(std::vector<uint8_t>& out, size_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

void put_text(std::vector<uint8_t>& out, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
}

}  // namespace

std::array<uint8_t, 4> pack_cell(const Cell& cell) {
    return {static_cast<uint8_t>((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F)),
            static_cast<uint8_t>(cell.period & 0xFF),
            static_cast<uint8_t>(((cell.sample & 0x0F) << 4) | static_cast<uint8_t>(cell.effect)),
            cell.parameter};
}

std::vector<uint8_t> build_module(const Score& score) {
    std::vector<SampleData> samples;
    for (size_t i = 0; i < score.instruments.size(); ++i) {
        samples.push_back(synthesise(score.instruments[i], static_cast<int>(i) + 1));
    }

    std::vector<uint8_t> out;
    put_text(out, score.title, TITLE_LENGTH);
    for (size_t slot = 0; slot < static_cast<size_t>(SAMPLE_SLOTS); ++slot) {
        if (slot >= samples.size()) {
            // An empty slot, written as trackers leave them: no data, a loop of one word.
            put_text(out, "", SAMPLE_NAME_LENGTH);
            put_word(out, 0);
            out.push_back(0);
            out.push_back(0);
            put_word(out, 0);
            put_word(out, 1);
            continue;
        }
        const Instrument& instrument = score.instruments[slot];
        const size_t words = samples[slot].bytes.size() / 2;
        put_text(out, instrument.name, SAMPLE_NAME_LENGTH);
        put_word(out, words);
        out.push_back(0);  // finetune: the demo's player does not apply it, so none is used
        out.push_back(static_cast<uint8_t>(instrument.volume));
        // Loops start at the sample's first byte and run to its end, the one loop that every
        // player of the format plays alike; a loop length of one word means none.
        put_word(out, 0);
        put_word(out, samples[slot].looped ? words : 1);
    }
    out.push_back(static_cast<uint8_t>(score.order.size()));
    out.push_back(static_cast<uint8_t>(score.restart));
    for (size_t i = 0; i < static_cast<size_t>(ORDER_SLOTS); ++i) {
        out.push_back(i < score.order.size() ? score.order[i] : 0);
    }
    put_text(out, "M.K.", 4);
    for (const Pattern& pattern : score.patterns) {
        for (const auto& row : pattern.cells) {
            for (const Cell& cell : row) {
                const std::array<uint8_t, 4> packed = pack_cell(cell);
                out.insert(out.end(), packed.begin(), packed.end());
            }
        }
    }
    for (const SampleData& sample : samples) {
        for (const int8_t byte : sample.bytes) out.push_back(static_cast<uint8_t>(byte));
    }
    return out;
}

}  // namespace compose
