// Arbitrary text as a score for the composer: read, and when it reads, built into a module.
// A score fault is the reader's ordinary answer; any other exception, a crash, a sanitizer
// report, a hang or memory out of all proportion to the text is a find.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/compose/module_builder.hpp"
#include "tools/compose/score_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const compose::Score score = compose::read_score(text);
        compose::build_module(score);
    } catch (const compose::ScoreError&) {
    }
    return 0;
}
