/*
 * Turns TIME:KEY text into ticks and keyboard buffer codes, and back again. read_key_entry does
 * the work for one entry: parse_virtual_seconds reads the time and key_code_for_name finds the
 * code. parse_key_script repeats that over a whole script and stops at the first problem.
 * key_script_entry goes the other way, looking for a name that gives the code back. A code of 0
 * means "no such key" to the readers, and problems come back as message text in which
 * quoted_for_message has bounded and escaped the input.
 */
#include "host/shared/keys/key_script.hpp"

#include <array>
#include <cctype>
#include <cstdio>

#include "host/shared/keys/pc_keyboard.hpp"
#include "host/shared/time/virtual_seconds.hpp"

namespace host {
namespace {

struct NamedKey {
    std::string_view name;
    PcKey key;
};

// The size must match the number of rows: a spare row would have an empty name, and an empty key
// name would then match it.
constexpr std::array<NamedKey, 27> NAMED_KEYS{{
    {"esc", PcKey::escape},
    {"enter", PcKey::enter},
    {"space", PcKey::space},
    {"tab", PcKey::tab},
    {"backspace", PcKey::backspace},
    {"up", PcKey::up},
    {"down", PcKey::down},
    {"left", PcKey::left},
    {"right", PcKey::right},
    {"home", PcKey::home},
    {"end", PcKey::end},
    {"pgup", PcKey::page_up},
    {"pgdn", PcKey::page_down},
    {"ins", PcKey::insert},
    {"del", PcKey::delete_key},
    {"f1", PcKey::f1},
    {"f2", PcKey::f2},
    {"f3", PcKey::f3},
    {"f4", PcKey::f4},
    {"f5", PcKey::f5},
    {"f6", PcKey::f6},
    {"f7", PcKey::f7},
    {"f8", PcKey::f8},
    {"f9", PcKey::f9},
    {"f10", PcKey::f10},
    {"f11", PcKey::f11},
    {"f12", PcKey::f12},
}};

// The top row's digit keys, by their digit.
constexpr std::array<PcKey, 10> DIGIT_KEYS{
    PcKey::digit_0, PcKey::digit_1, PcKey::digit_2, PcKey::digit_3, PcKey::digit_4,
    PcKey::digit_5, PcKey::digit_6, PcKey::digit_7, PcKey::digit_8, PcKey::digit_9};

// Indexed by the letter's distance from 'a' or 'A', so the order must stay alphabetical.
constexpr std::array<PcKey, 26> LETTER_KEYS{
    PcKey::a, PcKey::b, PcKey::c, PcKey::d, PcKey::e, PcKey::f, PcKey::g, PcKey::h, PcKey::i,
    PcKey::j, PcKey::k, PcKey::l, PcKey::m, PcKey::n, PcKey::o, PcKey::p, PcKey::q, PcKey::r,
    PcKey::s, PcKey::t, PcKey::u, PcKey::v, PcKey::w, PcKey::x, PcKey::y, PcKey::z};

std::string_view trim(std::string_view text) {
    // isspace is undefined for negative values, which a plain char can hold for bytes from 0x80
    // up; hence the cast.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

bool equal_ignoring_case(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) return false;
    for (size_t index = 0; index < left.size(); ++index) {
        if (std::tolower(static_cast<unsigned char>(left[index])) !=
            std::tolower(static_cast<unsigned char>(right[index]))) {
            return false;
        }
    }
    return true;
}

// The longest piece of outside text a message quotes: a longer one is cut, with "...".
constexpr size_t QUOTED_CHARACTERS = 40;

// "'text' rest", built by appending (GCC 12 misreads the same built with operator+ as an
// overlapping copy and warns).
std::string quoted(std::string_view text, std::string_view rest) {
    std::string message = quoted_for_message(text);
    message += rest;
    return message;
}

// "0x2e03": a buffer code in four hexadecimal digits, either case; 0 for anything else.
uint16_t key_code_in_hex(std::string_view name) {
    // Exactly six characters are required, so "0x1c" is refused and the four digits always fit in
    // 16 bits.
    if (name.size() != 6 || name[0] != '0' || (name[1] != 'x' && name[1] != 'X')) return 0;
    uint16_t code = 0;
    for (const char character : name.substr(2)) {
        const auto digit = static_cast<unsigned char>(character);
        if (std::isxdigit(digit) == 0) return 0;
        const int value = std::isdigit(digit) != 0 ? digit - '0' : std::tolower(digit) - 'a' + 10;
        // "0x2e03" builds up as 0x2, 0x2e, 0x2e0, 0x2e03. "0x0000" ends as 0 and so counts as no
        // code.
        code = static_cast<uint16_t>(code << 4 | value);
    }
    return code;
}

}  // namespace

std::string quoted_for_message(std::string_view text) {
    std::string message;
    message.reserve(QUOTED_CHARACTERS + 8);
    message += '\'';
    for (size_t index = 0; index < text.size(); ++index) {
        // The limit counts bytes of the input, not of the message: 40 bytes are quoted whole, and
        // a 41st becomes "...".
        if (index == QUOTED_CHARACTERS) {
            message += "...";
            break;
        }
        const auto byte = static_cast<unsigned char>(text[index]);
        // Control bytes are written as escapes, a newline as \x0a, so a message stays on one line.
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable unless the cut falls
        // inside a character.
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            message += escaped;
        } else {
            message += static_cast<char>(byte);
        }
    }
    message += '\'';
    return message;
}

uint16_t key_code_for_name(std::string_view name) {
    if (const uint16_t code = key_code_in_hex(name)) return code;
    // Case matters for a single character, since "A" is the a key with shift; the longer names
    // below ignore it.
    if (name.size() == 1) {
        const char character = name.front();
        if (character >= '0' && character <= '9') {
            return pc_key_code(DIGIT_KEYS[static_cast<size_t>(character - '0')], KeyModifier::none);
        }
        if (character >= 'a' && character <= 'z') {
            return pc_key_code(LETTER_KEYS[static_cast<size_t>(character - 'a')],
                               KeyModifier::none);
        }
        if (character >= 'A' && character <= 'Z') {
            return pc_key_code(LETTER_KEYS[static_cast<size_t>(character - 'A')],
                               KeyModifier::shift);
        }
        return 0;
    }
    for (const NamedKey& named : NAMED_KEYS) {
        if (equal_ignoring_case(name, named.name)) return pc_key_code(named.key, KeyModifier::none);
    }
    return 0;
}

std::string read_key_entry(std::string_view entry, ScriptedKey& key) {
    const std::string_view item = trim(entry);
    if (item.empty()) return "an empty entry (two commas, or a comma at an end)";
    // The first colon divides the entry, so any later one belongs to the key name.
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) return quoted(item, " is not TIME:KEY, e.g. 1.5:enter");
    const std::string_view time = trim(item.substr(0, colon));
    const std::string_view name = trim(item.substr(colon + 1));
    const auto when = parse_virtual_seconds(time);
    if (!when)
        return quoted(time, std::string(" is not a time in seconds ") + VIRTUAL_SECONDS_RANGE);
    const uint16_t code = key_code_for_name(name);
    if (code == 0) return quoted(name, " is not a key name");
    // The caller's key is written only here, once both halves have been read.
    key = {*when, code};
    return {};
}

KeyScriptResult parse_key_script(std::string_view script) {
    KeyScriptResult result;
    // A script that is all white space is valid and has no keys; once there is any entry, an empty
    // one beside it is an error.
    if (trim(script).empty()) return result;
    size_t item_start = 0;
    for (;;) {
        const size_t comma = script.find_first_of(",\n", item_start);
        ScriptedKey key;
        result.error = read_key_entry(script.substr(item_start, comma - item_start), key);
        if (!result.ok()) {
            // The keys read before the bad entry are dropped, so a failed result never holds half
            // a script.
            result.keys.clear();
            return result;
        }
        result.keys.push_back(key);
        if (comma == std::string_view::npos) return result;
        item_start = comma + 1;
    }
}

std::string key_script_entry(machine::Tick when, uint16_t code) {
    constexpr uint64_t NANOSECONDS = 1'000'000'000;
    const uint64_t seconds = when / machine::TICKS_PER_SECOND;
    const uint64_t rest = when % machine::TICKS_PER_SECOND;
    // Rounded up to a whole nanosecond, so the written time is never before the tick. With 3 ticks
    // a second, tick 1 would be written .333333334; cut down to .333333333 it would fall just
    // short of that tick.
    uint64_t fraction =
        (rest * NANOSECONDS + machine::TICKS_PER_SECOND - 1) / machine::TICKS_PER_SECOND;
    int digits = 9;
    // Trailing zeros go and the width shrinks with them, which keeps the leading ones: 050000000
    // becomes 5 with two digits, printed as "05". At least one digit stays, so a whole second ends
    // in ".0".
    while (digits > 1 && fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%llu.%0*llu:", static_cast<unsigned long long>(seconds),
                  digits, static_cast<unsigned long long>(fraction));
    std::string entry = text;
    // The name that reads back as this very code, if there is one.
    for (const NamedKey& named : NAMED_KEYS) {
        if (pc_key_code(named.key, KeyModifier::none) == code) return entry += named.name;
    }
    // Letters and digits are tested through key_code_for_name itself, so a name written here reads
    // back as the same code.
    for (char character = 'a'; character <= 'z'; ++character) {
        const char upper = static_cast<char>(character - 'a' + 'A');
        for (const char name : {character, upper}) {
            if (key_code_for_name(std::string_view(&name, 1)) == code) return entry += name;
        }
    }
    for (char digit = '0'; digit <= '9'; ++digit) {
        if (key_code_for_name(std::string_view(&digit, 1)) == code) return entry += digit;
    }
    // Four digits with the prefix are exactly the form key_code_in_hex accepts, so a code without
    // a name can still be read back.
    std::snprintf(text, sizeof text, "0x%04x", code);
    return entry += text;
}

}  // namespace host
