/*
 * Turns the page's query string into options, stopping at the first item it cannot accept. The
 * query is cut at '&' and at the first '=' while still encoded, so an escaped separator stays part
 * of its name or value; each piece is then decoded and handed to one function that checks it and
 * stores it. That function answers with a message, empty on success, which is made printable
 * before it becomes the result's error.
 */
#include "web/page_options.hpp"

#include <algorithm>

#include "host/shared/time/virtual_seconds.hpp"

namespace web {
namespace {

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// Percent escapes become their bytes and '+' a space; a broken escape stays as it is.
std::string decoded(std::string_view text) {
    std::string out;
    for (size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (character == '+') {
            // Both digits must lie inside the text: "%41" at index 0 passes, as 2 < 3, and becomes
            // 4 * 16 + 1 = 65, 'A'; "%4" is kept as written.
            out += ' ';
        } else if (character == '%' && index + 2 < text.size() && hex_value(text[index + 1]) >= 0 &&
                   hex_value(text[index + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[index + 1]) * 16 + hex_value(text[index + 2]));
            index += 2;
        } else {
            out += character;
        }
    }
    return out;
}

// The log is text: a control byte in a message (a NUL would end the line early) is shown as
// its escape, \xNN.
std::string printable(std::string_view text) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char character : text) {
        // Where char is signed, a byte of 0x80 or more would compare below 0x20 and be escaped;
        // the cast lets UTF-8 text through.
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += DIGITS[byte >> 4];
            out += DIGITS[byte & 0x0F];
        } else {
            out += character;
        }
    }
    return out;
}

std::optional<Moment> moment(std::string_view text) {
    const auto tick = host::parse_virtual_seconds(text);
    if (!tick) return {};
    return Moment{std::string(text), *tick};
}

// Returns an empty string when the option was taken. A repeated dump adds to the list, while a
// repeated keys, clock, stop or sound replaces the earlier value.
std::string apply(std::string_view name, const std::optional<std::string>& value,
                  PageOptions& options) {
    // An empty value still counts as a value, so "fast=" is refused.
    const auto flag = [&](bool& target) -> std::string {
        if (value) return std::string(name) + " takes no value";
        target = true;
        return {};
    };
    if (name == "fast") return flag(options.fast);
    if (name == "nosb") {
        bool no_card = false;
        std::string problem = flag(no_card);
        options.sound_blaster = !no_card;
        return problem;
    }
    // The flags have returned by now, so an unknown name without a value gets this message too.
    if (!value) return std::string(name) + " needs a value";
    const std::string& text = *value;
    if (name == "keys") {
        host::KeyScriptResult script = host::parse_key_script(text);
        if (!script.ok()) return "keys: " + script.error;
        options.keys = std::move(script.keys);
        return {};
    }
    if (name == "clock") {
        options.clock = host::parse_time_of_day(text);
        if (!options.clock) return "clock: '" + text + "' is not a time of day HH:MM:SS";
        return {};
    }
    if (name == "stop" || name == "sound") {
        const auto when = moment(text);
        if (!when) return std::string(name) + ": '" + text + "' is not a moment in seconds";
        (name == "stop" ? options.stop : options.sound) = *when;
        return {};
    }
    if (name == "dump") {
        size_t start = 0;
        // For "1,6.5" start goes 0, 2, 6 and the loop ends past size 5. The test is <= so that an
        // empty value, or the empty part after a final comma, still goes through moment().
        while (start <= text.size()) {
            const size_t comma = std::min(text.find(',', start), text.size());
            const std::string_view part = std::string_view(text).substr(start, comma - start);
            const auto when = moment(part);
            if (!when) return "dump: '" + std::string(part) + "' is not a moment in seconds";
            options.dumps.push_back(*when);
            start = comma + 1;
        }
        return {};
    }
    return "unknown option '" + std::string(name) + "'";
}

}  // namespace

PageOptionsResult parse_page_options(std::string_view query) {
    PageOptionsResult result;
    if (!query.empty() && query.front() == '?') query.remove_prefix(1);
    size_t start = 0;
    while (start < query.size()) {
        const size_t end = std::min(query.find('&', start), query.size());
        const std::string_view pair = query.substr(start, end - start);
        // Moved on before an empty pair is skipped; otherwise "a&&b" would loop for ever.
        start = end + 1;
        if (pair.empty()) continue;
        const size_t equals = pair.find('=');
        const std::string name = decoded(pair.substr(0, equals));
        std::optional<std::string> value;
        if (equals != std::string_view::npos) value = decoded(pair.substr(equals + 1));
        result.error = printable(apply(name, value, result.options));
        if (!result.ok()) return result;
    }
    return result;
}

}  // namespace web
