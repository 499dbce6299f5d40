/*
 * Turns the text of a song score into a Score: instruments, numbered patterns made of cells, and a
 * play order. Each line loses its comment and is split into words; a line that starts with a digit
 * from 1 to 9 feeds the open pattern, while other non-blank lines close that pattern and then run
 * as a directive. Channel tokens become steps as they are read, and steps become cells when the
 * pattern closes. The order is resolved after the last line, so it may name patterns defined below
 * it, whereas instruments and copied patterns must stand above their use. A fault throws a
 * ScoreError carrying a line number and ends the read.
 */
#include "tools/compose/score_reader.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/compose/note_table.hpp"
#include "tools/compose/voices.hpp"

// Sections: line splitting; small parsers for numbers, names and key=value options; the
// directives (title, speed, restart, instrument, pattern, order); channel lines and their
// tokens; turning a pattern's steps into cells; and finishing the score once the order is
// known.

namespace compose {
namespace {

// Instrument and pattern names share this limit. The message in require_name spells the number
// out, so the two must change together.
constexpr size_t NAME_LENGTH_MAX = SAMPLE_NAME_LENGTH;
// Bounds one group's count only. Nested groups multiply, and it is make_room in
// read_channel_tokens that bounds their product.
constexpr int REPEAT_MAX = 64;
// The largest value four bits can hold: fill_channel packs an upward slide into the high half of
// the parameter byte and a downward one into the low half. Decay is written as a downward slide
// and shares the limit.
constexpr int SLIDE_MAX = 15;
constexpr int DEFAULT_LOWEST_PITCHED = 48;  // C3, so that C-2 plays C4
constexpr int DEFAULT_LOWEST_DRUM = 24;     // C1, so that a drum's F-3 reads as F3

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// Counting the carriage return as space lets text with CRLF line ends read the same as text with
// plain newlines.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The text of a line without its comment. A comment starts with a # that begins a word, so
// the sharp in F#4 is a note's, and a # inside double quotes is text.
std::string_view strip_comment(std::string_view line) {
    bool in_quotes = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') in_quotes = !in_quotes;
        // In "C4 # loud" the # follows a space, so the line is cut there. A quote left open keeps
        // the rest of the line as text, and read_title then refuses it for want of a closing
        // quote.
        if (line[i] == '#' && !in_quotes && (i == 0 || is_space(line[i - 1]))) {
            return line.substr(0, i);
        }
    }
    return line;
}

// Runs of spaces count as one separator and blank text gives an empty list, so no word is ever
// empty and callers may look at a word's first character without a check.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        // Trailing spaces bring the scan to the end with start equal to i; without this test they
        // would add an empty word.
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

std::optional<int> parse_integer(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be used up, so "12x" fails, as does a number too large for int.
    // from_chars takes a leading minus but neither a plus nor leading spaces.
    if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
    return value;
}

std::optional<double> parse_decimal(std::string_view text) {
    // Digits with at most one point: enough for a length factor, and locale-free.
    double value = 0.0;
    // Zero means no point has been seen yet; afterwards it is the place value of the last digit
    // read. For "1.25" value goes 1, then 1.2 with scale 0.1, then 1.25 with scale 0.01. A second
    // point finds scale set and ends in the refusal below.
    double scale = 0.0;
    bool any_digit = false;
    for (const char c : text) {
        if (c == '.' && scale == 0.0) {
            scale = 1.0;
        } else if (c >= '0' && c <= '9') {
            any_digit = true;
            if (scale == 0.0) {
                value = value * 10.0 + (c - '0');
            } else {
                scale /= 10.0;
                value += (c - '0') * scale;
            }
        } else {
            return std::nullopt;
        }
    }
    // Refuses a lone "." and empty text, while "5." and ".5" both pass.
    if (!any_digit) return std::nullopt;
    return value;
}

// Both bounds are inclusive. The text of the message starts with what, so callers pass a phrase
// that can open a sentence.
int integer_in(std::string_view text, int low, int high, const std::string& what, int line) {
    const std::optional<int> value = parse_integer(text);
    if (!value || *value < low || *value > high) {
        throw ScoreError(line, what + " must be a whole number from " + std::to_string(low) +
                                   " to " + std::to_string(high) + ", not " + quoted(text));
    }
    return *value;
}

// The small first letter is what keeps names apart from everything else in a score: notes start
// with a capital, channel lines with a digit, and holds, cuts and copies with a sign. read_line
// and read_step choose their branch by that first character.
bool is_name(std::string_view text) {
    if (text.empty() || text.size() > NAME_LENGTH_MAX || text[0] < 'a' || text[0] > 'z') {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

void require_name(std::string_view text, const std::string& what, int line) {
    if (!is_name(text)) {
        throw ScoreError(line, what + " " + quoted(text) +
                                   " is not a name (a small letter, then small letters, digits,"
                                   " _ or -, at most 22 in all)");
    }
}

// key=value words after a directive's name, each key at most once and from the allowed set.
std::map<std::string, std::string> parse_options(const std::vector<std::string>& words,
                                                 size_t first,
                                                 const std::vector<std::string>& allowed,
                                                 int line) {
    std::map<std::string, std::string> options;
    // The caller sets first to skip the directive and its fixed words: 3 for an instrument, 2 for
    // a pattern.
    for (size_t i = first; i < words.size(); ++i) {
        const size_t equals = words[i].find('=');
        // An empty key or an empty value is refused here, so every option handed back has some
        // text for its own parser.
        if (equals == std::string::npos || equals == 0 || equals + 1 == words[i].size()) {
            throw ScoreError(line, "expected key=value, found " + quoted(words[i]));
        }
        const std::string key = words[i].substr(0, equals);
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
            std::string list;
            for (const std::string& name : allowed) list += (list.empty() ? "" : ", ") + name;
            throw ScoreError(line, "unknown option " + quoted(key) + " (known: " + list + ")");
        }
        // emplace leaves the earlier value alone and reports false when the key is present, which
        // is how a repeated option is found.
        if (!options.emplace(key, words[i].substr(equals + 1)).second) {
            throw ScoreError(line, "option " + quoted(key) + " is given twice");
        }
    }
    return options;
}

// Pitches count semitones, with C3 as 48 and so C4 as 60; adding to a pitch transposes it.
int pitch_of(std::string_view text, int line) {
    const std::optional<int> pitch = parse_pitch(text);
    if (!pitch) {
        throw ScoreError(line, quoted(text) +
                                   " is not a note (a letter A to G, then # or b if"
                                   " wanted, then an octave 0 to 9, as in F#4)");
    }
    return *pitch;
}

// One token of a channel line, before it becomes cells.
struct Step {
    // The default Step is a hold without volume or slide, and copy_steps relies on that when it
    // fills an empty channel.
    enum class Kind { hold, cut, trigger };
    Kind kind = Kind::hold;
    // Index into score_.instruments. It stays -1 for holds and cuts, and read_step sets it for
    // every trigger, so test the kind before using it.
    int instrument = -1;
    int pitch = -1;                // -1: the instrument's natural note
    bool line_instrument = false;  // the line's instrument, which a copy may replace
    int volume = -1;               // -1: none
    int slide = 0;                 // per tick, negative down
    // Used for error messages only. A copied step gets the line of the copy in place of its own.
    int line = 0;
};

// Gathers what the lines of one channel have given so far. Several lines for the same channel
// append to the same steps, and the draft starts afresh with each pattern.
struct ChannelDraft {
    std::vector<Step> steps;
    // -1 until a line header names one; it then holds for the channel's later lines in this
    // pattern. On a copy, -1 means the source's instruments stay.
    int instrument = -1;     // the line's current instrument
    std::string copy_of;     // "=pattern": this channel is that pattern's channel
    int copy_transpose = 0;  // semitones added to the copy's notes
    // Lines count from 1, so 0 marks a channel that has no line in this pattern.
    int first_line = 0;
    // A channel with too few steps is noticed only when the pattern closes, and the fault is
    // reported on this line.
    int last_line = 0;
};

struct PatternDraft {
    std::string name;
    int line = 0;
    int rows = ROWS_PER_PATTERN;
    // Rows covered by one step: rows=16 with step=4 asks for 4 steps in each channel used.
    int step_rows = 1;
    int speed = 0;  // 0: none
    std::array<ChannelDraft, CHANNEL_COUNT> channels;
};

// A pattern as written, before the effects the composer adds to it (speed, pattern break);
// kept so that a later pattern can copy one of its channels.
struct WrittenPattern {
    Pattern pattern;
    int speed = 0;
    std::array<std::vector<Step>, CHANNEL_COUNT> steps;
    // 0 marks a channel that was never written. For a copied channel this is the source's step
    // size, which may differ from the pattern's own.
    std::array<int, CHANNEL_COUNT> step_rows{};
};

// One object reads one text: read moves the score out at the end and leaves the name tables
// filled, so it is not meant to be called twice.
class ScoreReader {
  public:
    Score read(std::string_view text) {
        int line_number = 0;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // The last line need not end in a newline, and a newline at the very end adds no extra
            // empty line.
            if (end == std::string_view::npos) end = text.size();
            ++line_number;
            read_line(strip_comment(text.substr(start, end - start)), line_number);
            start = end + 1;
        }
        // The end of the text closes the last pattern. This must come before finish, which looks
        // names up in a table that close_pattern fills.
        close_pattern();
        finish(std::max(line_number, 1));
        return std::move(score_);
    }

  private:
    void read_line(std::string_view text, int line) {
        const std::vector<std::string> words = split_words(text);
        // Blank and comment-only lines return before close_pattern, so they may stand between the
        // channel lines of a pattern.
        if (words.empty()) return;
        const std::string& word = words[0];
        if (word[0] >= '1' && word[0] <= '9') {
            // The raw text is passed on, not the words, because the header is split off at a colon
            // that may touch its neighbours.
            read_channel_line(text, line);
            return;
        }
        // Any directive ends the open pattern, so a channel line after, say, a speed line is
        // refused until a new pattern line comes.
        close_pattern();
        if (word == "title") {
            read_title(text, line);
        } else if (word == "speed") {
            expect_count(words, 2, "speed N", line);
            // A repeated speed line replaces the value. It is read only in finished, after the
            // whole text, so its place in the score does not matter.
            score_.speed = integer_in(words[1], 1, SPEED_MAX, "the speed", line);
        } else if (word == "restart") {
            expect_count(words, 2, "restart N", line);
            score_.restart = integer_in(words[1], 0, ORDER_SLOTS - 1, "the restart position", line);
        } else if (word == "instrument") {
            read_instrument(words, line);
        } else if (word == "pattern") {
            read_pattern(words, line);
        } else if (word == "order") {
            if (words.size() < 2) throw ScoreError(line, "expected order NAME...");
            // Order lines add up: "order a b" followed by "order a" plays a, b, a. Each name keeps
            // its line because it is looked up only at the end.
            for (size_t i = 1; i < words.size(); ++i) order_names_.emplace_back(words[i], line);
        } else {
            throw ScoreError(line, "unknown directive " + quoted(word) +
                                       " (known: title, speed, restart, instrument, pattern,"
                                       " order, and channel lines 1: to 4:)");
        }
    }

    // The count includes the directive itself, so "speed 6" has 2.
    static void expect_count(const std::vector<std::string>& words, size_t count, const char* form,
                             int line) {
        if (words.size() != count) throw ScoreError(line, std::string("expected ") + form);
    }

    void read_title(std::string_view text, int line) {
        const size_t open = text.find('"');
        // Without an opening quote the search must not run: npos + 1 wraps to 0, and the search
        // would start again at the beginning of the line.
        const size_t close = open == std::string_view::npos ? open : text.find('"', open + 1);
        // Only spaces may follow the closing quote, and exactly one word, the directive itself,
        // may precede the opening one. The npos test comes first because the others cut the text
        // at these positions.
        if (close == std::string_view::npos || !split_words(text.substr(close + 1)).empty() ||
            split_words(text.substr(0, open)).size() != 1) {
            throw ScoreError(line, "expected title \"TEXT\"");
        }
        // For title "Jingle" the quotes stand at 6 and 13, which leaves 13 - 6 - 1 = 6 characters.
        const std::string_view title = text.substr(open + 1, close - open - 1);
        if (title.size() > static_cast<size_t>(TITLE_LENGTH)) {
            throw ScoreError(line, "the title is longer than 20 characters");
        }
        // Bytes of non-ASCII text fail whether char is signed or not: they are either negative,
        // and so below 32, or above 126.
        if (!std::all_of(title.begin(), title.end(), [](char c) { return c >= 32 && c < 127; })) {
            throw ScoreError(line, "the title may hold printable ASCII only");
        }
        score_.title = std::string(title);
    }

    // The steps here depend on each other. Voices come first because they decide the defaults, and
    // the lowest pitch must be settled before the natural note, which is measured from it.
    void read_instrument(const std::vector<std::string>& words, int line) {
        if (words.size() < 3) throw ScoreError(line, "expected instrument NAME VOICE[+VOICE...]");
        Instrument instrument;
        instrument.name = words[1];
        instrument.line = line;
        require_name(instrument.name, "instrument", line);
        if (instrument_index_.count(instrument.name) != 0) {
            throw ScoreError(line, "instrument " + quoted(instrument.name) + " is already defined");
        }
        if (score_.instruments.size() == static_cast<size_t>(SAMPLE_SLOTS)) {
            throw ScoreError(line, "a module holds at most 31 instruments");
        }
        read_voices(words[2], instrument, line);
        // The first voice can speak for all, since read_voices refuses a mixture of drums and
        // pitched voices and leaves at least one voice in the list.
        const bool drum = voice_traits(instrument.voices[0]).drum;

        const auto options =
            parse_options(words, 3, {"volume", "lowest", "note", "length", "decay"}, line);
        instrument.lowest_pitch = drum ? DEFAULT_LOWEST_DRUM : DEFAULT_LOWEST_PITCHED;
        if (const auto it = options.find("lowest"); it != options.end()) {
            instrument.lowest_pitch = pitch_of(it->second, line);
        }
        // This is an index counted up from the lowest pitch, not a pitch. With lowest at C3,
        // note=C4 gives 60 - 48 = 12. Giving lowest without note leaves the default index as it
        // is.
        instrument.natural_index = drum ? DESIGN_INDEX_DRUM : DESIGN_INDEX_PITCHED;
        if (const auto it = options.find("note"); it != options.end()) {
            instrument.natural_index = period_index(instrument, pitch_of(it->second, line), line);
        }
        if (const auto it = options.find("volume"); it != options.end()) {
            instrument.volume = integer_in(it->second, 1, VOLUME_MAX, "volume", line);
        }
        if (const auto it = options.find("decay"); it != options.end()) {
            instrument.decay = integer_in(it->second, 0, SLIDE_MAX, "decay", line);
        }
        if (const auto it = options.find("length"); it != options.end()) {
            if (voice_traits(instrument.voices[0]).looped) {
                throw ScoreError(line, "length applies to one-shot voices; a loop plays on");
            }
            const std::optional<double> scale = parse_decimal(it->second);
            if (!scale || *scale < 0.1 || *scale > 4.0) {
                throw ScoreError(
                    line, "length must be a factor from 0.1 to 4, not " + quoted(it->second));
            }
            instrument.length_scale = *scale;
        }
        // The size before the push is the index the new instrument will have, so this must stay
        // ahead of push_back; the name must also be copied before the instrument is moved from.
        instrument_index_.emplace(instrument.name, static_cast<int>(score_.instruments.size()));
        score_.instruments.push_back(std::move(instrument));
    }

    static void read_voices(const std::string& list, Instrument& instrument, int line) {
        size_t start = 0;
        // The test is <= so that the empty name after a trailing + is looked up as well, not
        // passed over. After the last name, start becomes size + 1 and the loop ends.
        while (start <= list.size()) {
            size_t end = list.find('+', start);
            if (end == std::string::npos) end = list.size();
            const std::string name = list.substr(start, end - start);
            const std::optional<Voice> voice = voice_by_name(name);
            if (!voice) {
                throw ScoreError(line, "unknown voice " + quoted(name) +
                                           " (known: bell, pluck, pulse, organ, pad, bass, kick,"
                                           " snare, hat, sleigh, woodblock)");
            }
            const VoiceTraits& traits = voice_traits(*voice);
            // Comparing with the first voice is enough, since each voice already in the list has
            // passed the same comparison.
            if (!instrument.voices.empty()) {
                const VoiceTraits& first = voice_traits(instrument.voices[0]);
                if (traits.drum != first.drum || traits.looped != first.looped) {
                    throw ScoreError(line,
                                     "voices layered in one instrument must be all drums"
                                     " or all pitched, and all looped or all one-shot");
                }
            }
            instrument.voices.push_back(*voice);
            start = end + 1;
        }
    }

    // Gives the distance in semitones above the instrument's lowest pitch, which fill_channel uses
    // as an index into PERIODS. The range test here is what keeps that index inside the table.
    // From a lowest pitch of C3, C4 is index 12.
    static int period_index(const Instrument& instrument, int pitch, int line) {
        const int index = pitch - instrument.lowest_pitch;
        if (index < 0 || index >= PERIOD_COUNT) {
            throw ScoreError(line, pitch_name(pitch) + " is outside the range of instrument " +
                                       quoted(instrument.name) + ", " +
                                       pitch_name(instrument.lowest_pitch) + " to " +
                                       pitch_name(instrument.lowest_pitch + PERIOD_COUNT - 1));
        }
        return index;
    }

    void read_pattern(const std::vector<std::string>& words, int line) {
        if (words.size() < 2) throw ScoreError(line, "expected pattern NAME [rows=N] [step=N]");
        PatternDraft draft;
        draft.name = words[1];
        draft.line = line;
        require_name(draft.name, "pattern", line);
        // The pattern just before this one is in the table too, because read_line closed it before
        // coming here.
        if (pattern_index_.count(draft.name) != 0) {
            throw ScoreError(line, "pattern " + quoted(draft.name) + " is already defined");
        }
        const auto options = parse_options(words, 2, {"rows", "step", "speed"}, line);
        if (const auto it = options.find("rows"); it != options.end()) {
            draft.rows = integer_in(it->second, 1, ROWS_PER_PATTERN, "rows", line);
        }
        if (const auto it = options.find("step"); it != options.end()) {
            draft.step_rows = integer_in(it->second, 1, ROWS_PER_PATTERN, "step", line);
        }
        if (const auto it = options.find("speed"); it != options.end()) {
            draft.speed = integer_in(it->second, 1, SPEED_MAX, "speed", line);
        }
        // With rows=16 and step=3 the division gives 5 steps covering 15 rows, and the last row
        // would belong to no step.
        if (draft.rows % draft.step_rows != 0) {
            throw ScoreError(line, "rows (" + std::to_string(draft.rows) +
                                       ") must be a whole number of steps of " +
                                       std::to_string(draft.step_rows));
        }
        // Nothing is overwritten here, since read_line has closed any earlier pattern.
        open_ = std::move(draft);
    }

    // "N: tokens" or "N instrument: tokens".
    void read_channel_line(std::string_view text, int line) {
        // This also covers lines that come after a directive has closed the pattern.
        if (!open_) throw ScoreError(line, "a channel line must follow a pattern line");
        size_t i = 0;
        while (is_space(text[i])) ++i;
        const char digit = text[i++];
        // A second digit is refused so that "12:" is not taken for channel 1. With read_line's own
        // test for 1 to 9, this leaves only digits that index the channels array.
        if (digit > '0' + CHANNEL_COUNT || (i < text.size() && text[i] >= '0' && text[i] <= '9')) {
            throw ScoreError(line, "channels are numbered 1 to 4");
        }
        // The first colon ends the header; later ones belong to INSTRUMENT:NOTE tokens.
        const size_t colon = text.find(':', i);
        if (colon == std::string_view::npos) {
            throw ScoreError(line, "expected a colon after the channel number");
        }
        ChannelDraft& channel = open_->channels[static_cast<size_t>(digit - '1')];
        if (channel.first_line == 0) channel.first_line = line;
        channel.last_line = line;

        const std::vector<std::string> header = split_words(text.substr(i, colon - i));
        if (header.size() > 1) throw ScoreError(line, "expected N: or N INSTRUMENT:");
        // A bare "N:" keeps the instrument an earlier line of this channel named.
        if (header.size() == 1) channel.instrument = instrument_named(header[0], line);

        std::string body(text.substr(colon + 1));
        // Brackets and bar lines may touch their neighbours: "[C4 -]*2|".
        std::string spaced;
        // The example becomes " [ C4 - ]*2 | ". No space is added after a closing bracket, so that
        // its repeat count stays in the same token.
        for (const char c : body) {
            if (c == '[' || c == '|') {
                spaced += ' ';
                spaced += c;
                spaced += ' ';
            } else if (c == ']') {
                spaced += ' ';
                spaced += c;
            } else {
                spaced += c;
            }
        }
        read_channel_tokens(split_words(spaced), channel, line);
    }

    int instrument_named(const std::string& name, int line) const {
        const auto it = instrument_index_.find(name);
        if (it == instrument_index_.end()) {
            throw ScoreError(line, "unknown instrument " + quoted(name));
        }
        return it->second;
    }

    // Steps gather in a local stack of groups and join the channel only after the last token, so a
    // group must open and close on one line. A channel holds either steps or one copy, not both.
    void read_channel_tokens(const std::vector<std::string>& tokens, ChannelDraft& channel,
                             int line) {
        // Once a channel is a copy, a further line for it is refused even if that line has no
        // tokens.
        if (!channel.copy_of.empty()) {
            throw ScoreError(
                line, "this channel is already a copy of pattern " + quoted(channel.copy_of));
        }
        if (!tokens.empty() && tokens[0][0] == '=') {
            if (tokens.size() != 1 || !channel.steps.empty()) {
                throw ScoreError(line, "=PATTERN must be a channel's only content");
            }
            // =NAME, =NAME+N or =NAME-N: another pattern's channel, its notes moved N semitones.
            const std::string& copy = tokens[0];
            const size_t sign = copy.find_first_of("+-", 1);
            channel.copy_of = copy.substr(1, sign == std::string::npos ? sign : sign - 1);
            if (sign != std::string::npos) {
                channel.copy_transpose = integer_in(std::string_view(copy).substr(sign + 1), 0,
                                                    PERIOD_COUNT - 1, "a transposition", line);
                // The sign is applied after the range check, so both directions allow the same
                // distance.
                if (copy[sign] == '-') channel.copy_transpose = -channel.copy_transpose;
            }
            // The table holds closed patterns only, so a pattern cannot copy itself.
            if (pattern_index_.count(channel.copy_of) == 0) {
                throw ScoreError(line, "unknown pattern " + quoted(channel.copy_of) +
                                           " (a copied pattern must come earlier)");
            }
            return;
        }
        // Groups nest: each open bracket starts a new list of steps. No list may ever hold
        // more steps than the pattern has room for (the outermost one together with what the
        // channel's earlier lines gave), checked before anything is added, so a score of
        // nested repeats is refused at once instead of filling memory.
        const size_t room = static_cast<size_t>(open_->rows / open_->step_rows);
        // groups[0] is the line's own list, so a size of 1 means no bracket is open.
        std::vector<std::vector<Step>> groups(1);
        // With room for 16 steps, "[C4 -]*8" asks for 2 * 8 = 16 and passes, while *9 asks for 18
        // and throws. Inside a bracket only that group's own steps count; the channel's earlier
        // steps are added in when the list being filled is the outermost.
        const auto make_room = [&](uint64_t added) {
            const uint64_t held =
                groups.back().size() + (groups.size() == 1 ? channel.steps.size() : 0);
            if (held + added <= room) return;
            // The channel number comes from the position in the array, so channel must refer to an
            // element of open_->channels, not to a copy.
            const auto number = static_cast<int>(&channel - open_->channels.data()) + 1;
            throw ScoreError(line, "channel " + std::to_string(number) + " has more than " +
                                       std::to_string(room) + " steps; pattern " +
                                       quoted(open_->name) + " needs " + std::to_string(room) +
                                       " (" + std::to_string(open_->rows) + " rows, " +
                                       std::to_string(open_->step_rows) + " a step)");
        };
        for (const std::string& token : tokens) {
            if (token == "|") continue;
            if (token == "[") {
                groups.emplace_back();
                continue;
            }
            if (token[0] == ']') {
                if (groups.size() == 1) throw ScoreError(line, "']' without '['");
                int times = 1;
                if (token.size() > 1) {
                    if (token[1] != '*') throw ScoreError(line, "expected ]*N after a group");
                    times = integer_in(std::string_view(token).substr(2), 1, REPEAT_MAX,
                                       "a group's repeat count", line);
                }
                // The group must leave the stack before make_room is called, since make_room
                // measures the list that is innermost at that moment, and that has to be the one
                // receiving the repeats.
                std::vector<Step> group = std::move(groups.back());
                groups.pop_back();
                make_room(uint64_t{group.size()} * static_cast<uint64_t>(times));
                for (int t = 0; t < times; ++t) {
                    groups.back().insert(groups.back().end(), group.begin(), group.end());
                }
                continue;
            }
            if (token[0] == '=')
                throw ScoreError(line, "=PATTERN must be a channel's only content");
            make_room(1);
            groups.back().push_back(read_step(token, channel, line));
        }
        if (groups.size() != 1) throw ScoreError(line, "'[' without ']'");
        channel.steps.insert(channel.steps.end(), groups[0].begin(), groups[0].end());
    }

    // NOTE, INSTRUMENT, INSTRUMENT:NOTE, - or ^, then at most one of @VOLUME, >SLIDE, <SLIDE.
    Step read_step(const std::string& token, ChannelDraft& channel, int line) const {
        Step step;
        step.line = line;
        // In "C4>3" the base is "C4" and the amount "3". Without a modifier the position is npos,
        // and the base is the whole token.
        const size_t modifier = token.find_first_of("@<>");
        const std::string base = token.substr(0, modifier);
        if (modifier != std::string::npos) {
            const std::string amount = token.substr(modifier + 1);
            if (amount.find_first_of("@<>") != std::string::npos) {
                throw ScoreError(line, quoted(token) + " asks for two effects; a cell has one");
            }
            if (token[modifier] == '@') {
                step.volume = integer_in(amount, 0, VOLUME_MAX, "a volume", line);
            } else {
                const int slide = integer_in(amount, 1, SLIDE_MAX, "a slide", line);
                // The lower limit of 1 leaves 0 free to mean no slide. So ">3" is stored as -3 and
                // "<3" as 3.
                step.slide = token[modifier] == '>' ? -slide : slide;
            }
        }
        // A hold keeps its volume or slide, so "-@20" changes the volume of the sounding note
        // without starting it again.
        if (base == "-") return step;
        if (base == "^") {
            // A cut takes up its cell's one effect itself, which leaves no place for another.
            if (modifier != std::string::npos) {
                throw ScoreError(line, quoted(token) + ": a cut (^) takes no volume or slide");
            }
            step.kind = Step::Kind::cut;
            return step;
        }
        // Catches tokens such as "@20", and must come before the test of the base's first
        // character.
        if (base.empty()) throw ScoreError(line, "a volume or slide needs a note or - before it");
        step.kind = Step::Kind::trigger;
        const size_t colon = base.find(':');
        if (colon != std::string::npos) {
            // An instrument named in the token leaves line_instrument false, so it survives when a
            // copy brings its own instrument.
            step.instrument = instrument_named(base.substr(0, colon), line);
            step.pitch = pitch_of(base.substr(colon + 1), line);
        } else if (base[0] >= 'A' && base[0] <= 'Z') {
            if (channel.instrument < 0) {
                throw ScoreError(
                    line, "note " + quoted(base) + " has no instrument: write N INSTRUMENT: first");
            }
            step.instrument = channel.instrument;
            step.line_instrument = true;
            step.pitch = pitch_of(base, line);
        } else {
            // A bare instrument name leaves the pitch at -1, which stands for the natural note.
            // Such a step is neither transposed nor given another instrument by a copy.
            step.instrument = instrument_named(base, line);
        }
        // Checked here as well as when the cells are filled, so the fault shows on its line.
        period_index_of(step);
        return step;
    }

    // Call this for triggers only: holds and cuts have no instrument to index with. It throws when
    // a written pitch is out of the instrument's range, and some callers use it for that check
    // alone.
    int period_index_of(const Step& step) const {
        const Instrument& instrument = score_.instruments[static_cast<size_t>(step.instrument)];
        return step.pitch < 0 ? instrument.natural_index
                              : period_index(instrument, step.pitch, step.line);
    }

    // Turns the open pattern's steps into cells.
    void close_pattern() {
        if (!open_) return;
        PatternDraft draft = std::move(*open_);
        // Moving from an optional leaves it engaged, so without the reset the next directive would
        // close the same pattern again.
        open_.reset();
        WrittenPattern written;
        written.pattern.name = draft.name;
        written.pattern.rows = draft.rows;
        written.pattern.line = draft.line;
        written.speed = draft.speed;
        for (size_t c = 0; c < static_cast<size_t>(CHANNEL_COUNT); ++c) {
            const ChannelDraft& channel = draft.channels[c];
            // An unused channel keeps its blank cells and is spared the step count that
            // fill_channel demands.
            if (channel.first_line == 0) continue;
            written.steps[c] = channel.steps;
            written.step_rows[c] = draft.step_rows;
            if (!channel.copy_of.empty()) copy_steps(written, c, channel);
            fill_channel(written.pattern, static_cast<int>(c), written.steps[c],
                         written.step_rows[c], channel.last_line);
        }
        // The name is entered after the channels are filled, with the index that the push below
        // will give the pattern.
        pattern_index_.emplace(draft.name, static_cast<int>(written_.size()));
        written_.push_back(std::move(written));
    }

    // A copied channel takes the source's steps as they stand, with the line's instrument
    // replaced by the copy's, if it names one, and every written note transposed.
    void copy_steps(WrittenPattern& written, size_t c, const ChannelDraft& channel) const {
        // The lookup cannot miss, since read_channel_tokens checked the name. The reference stays
        // valid because the new pattern is not yet in written_.
        const WrittenPattern& source =
            written_[static_cast<size_t>(pattern_index_.at(channel.copy_of))];
        // The steps are taken over with their own step size, so they fill the new pattern exactly
        // only if both have the same number of rows.
        if (source.pattern.rows != written.pattern.rows) {
            throw ScoreError(channel.first_line, "pattern " + quoted(channel.copy_of) + " has " +
                                                     std::to_string(source.pattern.rows) +
                                                     " rows, this one " +
                                                     std::to_string(written.pattern.rows));
        }
        // The source's steps already include any copying done to them, so copies chain: a copy at
        // +2, copied again at +3, stands 5 semitones above the first.
        written.steps[c] = source.steps[c];
        // An unwritten source has a step size of 0, which fill_channel would divide by.
        written.step_rows[c] = source.step_rows[c] != 0 ? source.step_rows[c] : 1;
        if (source.steps[c].empty()) {
            // The source channel is empty: so is the copy.
            written.steps[c].assign(static_cast<size_t>(written.pattern.rows), Step{});
            written.step_rows[c] = 1;
        }
        for (Step& step : written.steps[c]) {
            // A transposed note may leave the range although the source was in order, so the fault
            // belongs to the line that asked for the copy.
            step.line = channel.first_line;
            if (step.kind != Step::Kind::trigger) continue;
            if (step.line_instrument && channel.instrument >= 0)
                step.instrument = channel.instrument;
            if (step.pitch >= 0) step.pitch += channel.copy_transpose;
            period_index_of(step);
        }
    }

    void fill_channel(Pattern& pattern, int channel_index, const std::vector<Step>& steps,
                      int step_rows, int last_line) const {
        const int steps_needed = pattern.rows / step_rows;
        // Extra steps were refused while the line was read, so for a channel written out in full
        // this finds the ones that fall short.
        if (static_cast<int>(steps.size()) != steps_needed) {
            throw ScoreError(last_line, "channel " + std::to_string(channel_index + 1) + " has " +
                                            std::to_string(steps.size()) + " steps; pattern " +
                                            quoted(pattern.name) + " needs " +
                                            std::to_string(steps_needed) + " (" +
                                            std::to_string(pattern.rows) + " rows, " +
                                            std::to_string(step_rows) + " a step)");
        }
        const auto c = static_cast<size_t>(channel_index);
        // Carried from step to step, so a note goes on fading through the holds after it until a
        // trigger or a cut replaces the value.
        int decay = 0;  // of the note now sounding
        for (int s = 0; s < steps_needed; ++s) {
            const Step& step = steps[static_cast<size_t>(s)];
            // With 4 rows a step, step 3 lands on row 12; the rows between stay free for the decay
            // below.
            const int row = s * step_rows;
            Cell& cell = pattern.cells[static_cast<size_t>(row)][c];
            if (step.kind == Step::Kind::trigger) {
                const Instrument& instrument =
                    score_.instruments[static_cast<size_t>(step.instrument)];
                // Samples are numbered from 1 in a cell, so the instrument at index 0 is written
                // as 1.
                cell.sample = static_cast<uint8_t>(step.instrument + 1);
                cell.period = PERIODS[static_cast<size_t>(period_index_of(step))];
                decay = instrument.decay;
            } else if (step.kind == Step::Kind::cut) {
                // The cut leaves the parameter alone; read_step allows it no volume or slide, so
                // neither branch below touches the cell.
                cell.effect = Effect::set_volume;
                decay = 0;
            }
            if (step.volume >= 0) {
                cell.effect = Effect::set_volume;
                cell.parameter = static_cast<uint8_t>(step.volume);
            } else if (step.slide != 0) {
                cell.effect = Effect::volume_slide;
                // A slide of 3 up gives 3 << 4 = 48, and a slide of 3 down gives 3.
                cell.parameter =
                    static_cast<uint8_t>(step.slide > 0 ? step.slide << 4 : -step.slide);
            }
            // A held note fades by its instrument's decay on every row it has no effect of its
            // own: a volume slide only lasts the row that carries it.
            for (int r = row; r < row + step_rows && decay > 0; ++r) {
                Cell& held = pattern.cells[static_cast<size_t>(r)][c];
                // With decay=2 and 4 rows a step, "C4@40" sets the volume on its first row and
                // fades by 2 on the next three. Without the volume, the fade starts on the note's
                // own row.
                if (held.effect == Effect::none) {
                    held.effect = Effect::volume_slide;
                    held.parameter = static_cast<uint8_t>(decay);
                }
            }
        }
    }

    // Places an effect the composer adds on a row, in the first channel from the fourth down
    // whose cell has none.
    static bool place_effect(Pattern& pattern, int row, Effect effect, uint8_t parameter) {
        for (int c = CHANNEL_COUNT - 1; c >= 0; --c) {
            Cell& cell = pattern.cells[static_cast<size_t>(row)][static_cast<size_t>(c)];
            // The search starts again on each call. In a pattern of one row the speed and the
            // break share that row, and the second to be placed takes the next free channel down.
            if (cell.effect == Effect::none) {
                cell.effect = effect;
                cell.parameter = parameter;
                return true;
            }
        }
        return false;
    }

    void finish(int last_line) {
        if (order_names_.empty()) throw ScoreError(last_line, "the score has no order line");
        if (order_names_.size() > static_cast<size_t>(ORDER_SLOTS)) {
            // Points to the first name beyond the limit, which may stand on a later order line
            // than the first.
            throw ScoreError(order_names_[ORDER_SLOTS].second,
                             "the order holds at most 128 positions");
        }
        // Patterns are numbered in the order they are first played; patterns never played are
        // left out, so that the file holds exactly the patterns up to the highest number used.
        std::map<int, int> number_of_written;
        // For the order a, b, a the patterns get the numbers 0 and 1, and the stored order is 0,
        // 1, 0.
        for (const auto& [name, line] : order_names_) {
            const auto it = pattern_index_.find(name);
            if (it == pattern_index_.end())
                throw ScoreError(line, "unknown pattern " + quoted(name));
            // The next free number is offered for each name. If the pattern was played before,
            // emplace keeps its old entry and added is false.
            auto [entry, added] =
                number_of_written.emplace(it->second, static_cast<int>(score_.patterns.size()));
            if (added) {
                if (score_.patterns.size() == static_cast<size_t>(MAX_PATTERNS)) {
                    throw ScoreError(line, "a module holds at most 64 different patterns");
                }
                // The list is empty only while the first played pattern is being made, and that is
                // how finished learns where the song's speed belongs. Patterns left out of the
                // order are not finished, so they need no free cell for added effects.
                score_.patterns.push_back(
                    finished(written_[static_cast<size_t>(it->second)], score_.patterns.empty()));
            }
            score_.order.push_back(static_cast<uint8_t>(entry->second));
        }
    }

    // A written pattern with the effects the composer adds: its own speed, or the song's on
    // the first pattern played, on row 0; a break on the last row of a short pattern.
    Pattern finished(const WrittenPattern& written, bool plays_first) const {
        // Works on a copy, so the pattern in written_ keeps its cells as written.
        Pattern pattern = written.pattern;
        // A pattern's own speed wins. Later patterns without one get no speed effect and play at
        // whatever speed is in force when they are reached.
        const int speed = written.speed != 0 ? written.speed : plays_first ? score_.speed : 0;
        if (speed != 0 &&
            !place_effect(pattern, 0, Effect::set_speed, static_cast<uint8_t>(speed))) {
            throw ScoreError(pattern.line, "pattern " + quoted(pattern.name) +
                                               " has no channel free of effects on its first row"
                                               " for the speed");
        }
        // A pattern of full length runs on to the next order position by itself, so only a shorter
        // one needs a free cell on its last row.
        if (pattern.rows < ROWS_PER_PATTERN &&
            !place_effect(pattern, pattern.rows - 1, Effect::pattern_break, 0)) {
            throw ScoreError(pattern.line, "pattern " + quoted(pattern.name) +
                                               " has no channel free of effects on its last row"
                                               " for the pattern break");
        }
        return pattern;
    }

    // Instruments are added while lines are read; patterns and order stay empty until finish.
    Score score_;
    // Maps a name to its index in score_.instruments, which is one less than the sample number in
    // a cell.
    std::map<std::string, int> instrument_index_;
    std::map<std::string, int> pattern_index_;  // into written_
    std::vector<WrittenPattern> written_;
    // Holds a value only from a pattern line to the next directive or the end of the text.
    std::optional<PatternDraft> open_;
    std::vector<std::pair<std::string, int>> order_names_;
};

}  // namespace

// Each call makes its own reader, so names and settings do not carry over from one score to the
// next.
Score read_score(std::string_view text) {
    return ScoreReader().read(text);
}

}  // namespace compose
