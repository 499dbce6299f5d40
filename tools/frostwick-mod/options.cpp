/*
 * Turns the argument list into an Options record or a one-line usage error, and holds the help
 * texts. parse_options goes once through the words from left to right: the first command, file
 * name or option of play's settles the command, and later options are tested against it by takes
 * before read_number or read_whole reads their values. Checks that need the whole line, such as
 * whether a file or an output was given, wait until that pass is over. The settings for playing
 * through a device come last, because they build on the rate and bits that choose_output_format
 * leaves.
 */
#include "tools/frostwick-mod/options.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "host/output/output_file.hpp"
#include "tools/frostwick-mod/output_format.hpp"

namespace frostwick_mod {
namespace {

// The match is exact, so "Render" gives nothing and parse_options goes on to ask whether the word
// could be a file.
std::optional<Command> command_named(const std::string& name) {
    if (name == "render") return Command::render;
    if (name == "play") return Command::play;
    if (name == "trace") return Command::trace;
    if (name == "info") return Command::info;
    return std::nullopt;
}

// A stream writes 0.02 as "0.02", where std::to_string would give "0.020000". Its six significant
// digits are enough for 86400, but a bound of 1000000 would come out as 1e+06.
std::string range_text(double low, double high) {
    std::ostringstream text;
    text << low << " to " << high;
    return text.str();
}

// A decimal number in [low, high]: no NaN, no infinity, no sign tricks, nothing after it.
std::optional<std::string> read_number(const std::string& option, const std::string& text,
                                       double low, double high, const char* what, double& value) {
    // Built before any test because both refusals below return the same message.
    const std::string expected =
        option + ": expected " + what + " from " + range_text(low, high) + ", got '" + text + "'";
    // strtod by itself also takes leading blanks, "inf", "nan" and hexadecimal such as "0x10";
    // none of these gets past this set of characters.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
        return expected;
    }
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would refuse a good number.
    errno = 0;
    const double number = std::strtod(text.c_str(), &end);
    // Comparing the end with the whole length catches text made of allowed characters that is no
    // single number: "1e" stops after the 1, and "1-2" after the 1 as well. "1e999" overflows and
    // is caught by ERANGE.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(number) ||
        number < low || number > high) {
        return expected;
    }
    // Written only once the number has passed, so a refusal leaves the caller's default as it was.
    value = number;
    return std::nullopt;
}

// Like read_number, but for digits alone: a sign, a point or an exponent is refused, so "1e3" is
// no way to write 1000.
std::optional<std::string> read_whole(const std::string& option, const std::string& text,
                                      uint32_t low, uint32_t high, const char* what,
                                      uint32_t& value) {
    const std::string expected = option + ": expected " + what + " from " + std::to_string(low) +
                                 " to " + std::to_string(high) + ", got '" + text + "'";
    // Ten digits hold any uint32_t, and the largest ten-digit number, 9999999999, still fits an
    // unsigned long long, so strtoull cannot overflow and errno need not be looked at. Leading
    // zeros count toward the ten.
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return expected;
    }
    const unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
    // The comparison is made in the wide type before the cast: 4294967297 is refused here, where a
    // cast first would have turned it into 1.
    if (number < low || number > high) return expected;
    value = static_cast<uint32_t>(number);
    return std::nullopt;
}

// Which commands take an option.
bool takes(Command command, const std::string& option) {
    // A new option needs an entry here, a branch in parse_options and a line in help_text. If it
    // has no value, it belongs in is_switch too.
    const bool render = command == Command::render;
    const bool play = command == Command::play;
    if (option == "-o" || option == "--output" || option == "--rate" || option == "--bits" ||
        option == "--raw") {
        return render;
    }
    if (option == "--loops" || option == "--seconds" || option == "--through" ||
        option == "--start") {
        return render || play;
    }
    if (option == "--loop" || option == "--shuffle") return play;
    if (option == "--ticks") return command == Command::trace;
    // info has no options of its own, so everything asked for it ends here. Help and version do
    // not come this way, as parse_options handles them first.
    return false;
}

// The options that are switches, with no value.
bool is_switch(const std::string& option) {
    // An option named here leaves the next word alone, so "--loop song.mod" keeps song.mod as a
    // file; any other option would take it as its value.
    return option == "--raw" || option == "--loop" || option == "--shuffle";
}

// A word that is no command but can stand for a module file: one that names something, or has
// the look of a file's name. A bare word like "sing" is still taken for a mistyped command.
bool names_a_file(const std::string& word) {
    // symlink_status looks at the link itself, so a link whose target is gone still counts as a
    // file name. With the error code passed in, a failed lookup is reported there and not thrown.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(word, error)) ||
           word.find_first_of("./") != std::string::npos;
}

// The reverse of command_named, for messages. Command::none gives an empty string, so
// parse_options rules it out before it builds a message with the name.
const char* command_name(Command command) {
    switch (command) {
        case Command::render:
            return "render";
        case Command::play:
            return "play";
        case Command::trace:
            return "trace";
        case Command::info:
            return "info";
        case Command::none:
            break;
    }
    return "";
}

}  // namespace

Parsed parse_options(const std::vector<std::string>& arguments) {
    Parsed parsed;
    Options& options = parsed.options;
    // Hands back a copy of what has been parsed so far with the error set. The options in it may
    // be half filled, so a caller has to look at error before using them.
    const auto fail = [&parsed](std::string error) {
        parsed.error = std::move(error);
        return parsed;
    };
    // Set by "--", after which a word beginning with a dash is a file name. The first word is
    // still looked up as a command if none is settled.
    bool only_files = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // A copy, because the "--name=value" form is cut down to its name below.
        std::string argument = arguments[i];
        if (!only_files && (argument == "-h" || argument == "--help")) {
            // The loop goes on, so a command after --help is still recorded and a mistake later in
            // the line is still reported.
            options.help = true;
            continue;
        }
        if (!only_files && argument == "--version") {
            options.version = true;
            continue;
        }
        if (!only_files && argument == "--") {
            only_files = true;
            continue;
        }
        // A lone "-" is an ordinary word here, not an option. After -o it does not reach this
        // test, since the option takes it as its value.
        const bool is_option = !only_files && argument.size() > 1 && argument[0] == '-';
        if (!is_option) {
            if (options.command == Command::none) {
                // Commands are tried before files, so a file called "play" has to be given as
                // "./play" or after a command. Once a command is settled this lookup is not
                // repeated, and "play render" plays a file named render.
                const auto command = command_named(argument);
                if (command) {
                    options.command = *command;
                    continue;
                }
                // A missing "song.mod" passes because of its point, and its absence is left for
                // whoever opens it.
                if (!names_a_file(argument)) {
                    return fail("unknown command '" + argument +
                                "', and no file of that name (try --help)");
                }
                // Files alone are played, as a player's command line would have it.
                options.command = Command::play;
                options.files.push_back(argument);
            } else {
                options.files.push_back(argument);
            }
            continue;
        }
        // --name=value or --name value.
        std::string value;
        // Kept apart from the value because "--output=" does give one, an empty one; the next word
        // must not be taken in its place.
        bool has_value = false;
        // The split is at the first equals sign, so the value may hold more of them:
        // "--output=a=b.wav" names a=b.wav. A short option is not split, and "-o=x" is refused as
        // an unknown option.
        if (const auto equals = argument.find('=');
            argument.starts_with("--") && equals != std::string::npos) {
            // The value has to be copied out before resize cuts it off the argument.
            value = argument.substr(equals + 1);
            argument.resize(equals);
            has_value = true;
        }
        // Options before any file or command are play's: "frostwick-mod --loop song.mod".
        if (options.command == Command::none && takes(Command::play, argument)) {
            // This settles the command for good: in "--loops 2 render a.mod -o b.wav" the word
            // render becomes a file to play, and -o is then refused because play does not have it.
            options.command = Command::play;
        }
        if (options.command == Command::none) {
            return fail("option " + argument + " before a command (try --help)");
        }
        if (!takes(options.command, argument)) {
            return fail(std::string(command_name(options.command)) + " has no option " + argument +
                        " (try frostwick-mod " + command_name(options.command) + " --help)");
        }
        if (is_switch(argument)) {
            if (has_value) return fail(argument + " takes no value");
            // Each flag is combined with its old value, so a later switch does not clear an
            // earlier one.
            options.raw = options.raw || argument == "--raw";
            options.loop_forever = options.loop_forever || argument == "--loop";
            options.shuffle = options.shuffle || argument == "--shuffle";
            continue;
        }
        if (!has_value) {
            if (i + 1 >= arguments.size()) return fail(argument + " needs a value");
            // The next word is taken whatever it looks like, which is what lets "-o -" through.
            // Advancing i keeps it from being read again as a file or an option.
            value = arguments[++i];
        }
        // Filled by the branches below and tested once after them, so a branch may store a value
        // it has just refused: "--bits 12" sets 8 here, but the error is returned before anything
        // uses it.
        std::optional<std::string> error;
        if (argument == "-o" || argument == "--output") {
            if (value.empty()) return fail(argument + " needs a file name");
            options.output = value;
        } else if (argument == "--loops") {
            error = read_whole("--loops", value, 1, MAX_LOOPS, "a whole number of passes",
                               options.loops);
        } else if (argument == "--seconds") {
            error = read_number("--seconds", value, MIN_SECONDS, MAX_SECONDS, "a number of seconds",
                                options.seconds);
            options.seconds_given = true;
        } else if (argument == "--ticks") {
            error = read_whole("--ticks", value, 1, MAX_TICKS, "a whole number of ticks",
                               options.ticks);
        } else if (argument == "--bits") {
            if (value != "8" && value != "16")
                error = "--bits: expected 8 or 16, got '" + value + "'";
            options.bits = value == "16" ? 16 : 8;
            // Remembered apart from the number, because 8 asked for and 8 by default are treated
            // differently for encoded files and for sound through a device.
            options.bits_given = true;
        } else if (argument == "--rate") {
            // Only the two rates are taken, each as written.
            if (value != "22000" && value != "48000") {
                error =
                    "--rate: expected 22000 (the mixing rate) or 48000 (the resampler's), got '" +
                    value + "'";
            }
            options.rate = value == "48000" ? 48000 : 22000;
        } else if (argument == "--through") {
            if (value == "speaker") {
                options.through = Through::speaker;
            } else if (value == "card") {
                options.through = Through::card;
            } else {
                error = "--through: expected speaker or card, got '" + value + "'";
            }
        } else if (argument == "--start") {
            // The module has not been opened yet, so only the range is checked, not whether the
            // song has that position.
            error = read_whole("--start", value, 0, MAX_ORDER, "an order position",
                               options.start_order);
        }
        if (error) return fail(*error);
    }
    // Ahead of the checks on the whole line, so "render --help" needs neither a module nor an
    // output. A mistake found inside the loop has already been returned by now.
    if (options.help || options.version) return parsed;
    if (options.command == Command::none) return fail("no command given (try --help)");
    const std::string name = command_name(options.command);
    if (options.files.empty())
        return fail(name + " needs a module file (try frostwick-mod " + name + " --help)");
    if (options.command == Command::render) {
        if (options.files.size() > 1)
            return fail("render takes one module file; it was given " +
                        std::to_string(options.files.size()));
        if (options.output.empty())
            return fail("render needs -o FILE (or -o - for standard output)");
        // Before its name is judged: the module's own name is refused as what it is.
        if (options.output != "-" &&
            frostwick_output::same_file(options.files.front(), options.output)) {
            return fail(options.output + ": is the module itself; it would be written over");
        }
        // Besides the format, this may set bits and rate, which the device settings below then
        // read.
        if (auto error = choose_output_format(options)) return fail(*error);
    }
    if (options.through != Through::mixer) {
        // The rate is 22000 here only if --rate asked for it: the default is 0, and
        // choose_output_format turns that into 48000 or leaves it.
        if (options.rate == 22000) {
            return fail(
                "--through plays at the sound device's own rate, resampled to 48000 Hz; "
                "--rate 22000 cannot go with it");
        }
        // The machine's sound: 48000 Hz, 16 bits unless 8 are asked for.
        options.rate = 48000;
        if (!options.bits_given) options.bits = 16;
    }
    return parsed;
}

// The ranges and defaults in these texts are typed out, not taken from MAX_LOOPS, MIN_SECONDS and
// the other constants or from Options, so a change to one of those has to be made here by hand as
// well.
std::string help_text(Command command) {
    switch (command) {
        case Command::render:
            return "Usage: frostwick-mod render FILE -o OUTPUT [options]\n"
                   "\n"
                   "Render a module to a sound file. By default a WAV file holds exactly the\n"
                   "bytes the mixer wrote: unsigned 8-bit stereo at the mixing rate (22000 Hz).\n"
                   "\n"
                   "  -o, --output FILE   the file to write, or - for standard output\n"
                   "                      (a file name; an existing file is replaced only once\n"
                   "                      the render is complete)\n"
                   "  --loops N           passes to play (a whole number, 1 to 1000; default 1)\n"
                   "  --seconds S         stop after this much music in any case (a number of\n"
                   "                      seconds, 0.02 to 86400; default 600)\n"
                   "  --rate HZ           22000 (the mixer's own bytes) or 48000 (resampled\n"
                   "                      straight from them)\n"
                   "  --bits B            8 or 16 bits a sample (at 22000 Hz, 16 bits are the\n"
                   "                      mixer's bytes widened)\n"
                   "  --raw               bare frames, with no header, whatever OUTPUT's name\n"
                   "  --start ORDER       start at this order position (0 to 127)\n"
                   "  --through DEVICE    speaker or card: through the virtual PC's PC speaker\n"
                   "                      or Sound Blaster Pro, as the demo plays it (48000 Hz)\n"
                   "\n"
                   "OUTPUT's name chooses the format: .wav, or .flac, .ogg, .opus and .mp3\n"
                   "through the ffmpeg program (16 bits, 48000 Hz unless .flac or .ogg are\n"
                   "given --rate 22000). Standard output, a device or a FIFO gets WAV.\n"
                   "\n"
                   "A pass ends at the song's own end, or where it comes back to a row it has\n"
                   "played already, once that row is played out.\n";
        // --loops, --seconds, --start and --through are shared with render and described in both
        // texts, so a change to one of them belongs in both.
        case Command::play:
            return "Usage: frostwick-mod [play] FILE... [options]\n"
                   "\n"
                   "Play modules one after another through the sound device, at 48000 Hz.\n"
                   "Each file's number, title and the effects it uses that this player does\n"
                   "not perform are shown; on a terminal, a status line too, and the keys:\n"
                   "  space pause   left/right one order back/on   p/n previous/next file\n"
                   "  +/- volume    l loop this module   z shuffle the rest   h or ? keys\n"
                   "  q quit (Ctrl+C ends at once)\n"
                   "\n"
                   "  --loops N           passes of each file (a whole number, 1 to 1000;\n"
                   "                      default 1)\n"
                   "  --loop              each file for ever (until n, q or --seconds)\n"
                   "  --seconds S         at most this long each (a number of seconds, 0.02 to\n"
                   "                      86400; default 600)\n"
                   "  --shuffle           the files in a shuffled order\n"
                   "  --start ORDER       start each file at this order position (0 to 127)\n"
                   "  --through DEVICE    speaker or card: through the virtual PC's PC speaker\n"
                   "                      or Sound Blaster Pro, as the demo plays it\n"
                   "\n"
                   "SDL chooses the sound driver; SDL_AUDIODRIVER picks one by name.\n";
        case Command::trace:
            return "Usage: frostwick-mod trace FILE... [options]\n"
                   "\n"
                   "Print one tab-separated line per played row: tick, order, pattern, row,\n"
                   "speed, then each channel's sample and volume after the row. Stops at the\n"
                   "song's first end.\n"
                   "\n"
                   "  --ticks N           stop after this many ticks in any case (a whole\n"
                   "                      number, 1 to 100000000; default 30000, ten minutes)\n";
        case Command::info:
            return "Usage: frostwick-mod info FILE...\n"
                   "\n"
                   "Describe each module as the player loads it: title, tag, order list, the\n"
                   "samples with their names, the effects it uses that this player does not\n"
                   "perform, and how long one pass lasts as render plays it.\n";
        case Command::none:
            break;
    }
    // Reached with Command::none, when help is asked for without a command.
    return "Usage: frostwick-mod [COMMAND] FILE... [options]\n"
           "\n"
           "Plays 31-sample, four-channel module files through Frostwick's own module\n"
           "player on a fresh virtual PC. Any file name will do.\n"
           "\n"
           "Commands:\n"
           "  render FILE -o OUT  write the song to a sound file\n"
           "  play FILE...        play the songs through the sound device (files alone\n"
           "                      are played)\n"
           "  info FILE...        describe the modules\n"
           "  trace FILE...       list the rows each song plays\n"
           "\n"
           "Options:\n"
           "  -h, --help          this text; after a command, that command's options\n"
           "  --version           the version\n"
           "\n"
           "Exit status: 0 done, 1 a file that cannot be played or written (or no sound\n"
           "device), 2 a usage error, 130, 143 or 129 ended by Ctrl+C, SIGTERM or SIGHUP.\n";
}

}  // namespace frostwick_mod
