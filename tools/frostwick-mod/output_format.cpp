/*
 * Settles which sound format render writes and which bits and rate go with it.
 * choose_output_format looks the output's ending up in one table, which format_label reads the
 * other way round for messages, and then adjusts Options in place for the encoded formats.
 * encoding_of gives the ffmpeg settings for a format once it is chosen.
 */
#include "tools/frostwick-mod/output_format.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace frostwick_mod {
namespace {

struct Named {
    const char* ending;
    OutputFormat format;
};
// The endings are in lower case with their point, as choose_output_format compares them. Raw has
// no entry because it is chosen by --raw, so a name ending in .raw is refused without that switch.
constexpr Named BY_ENDING[] = {
    {".wav", OutputFormat::wav},   {".flac", OutputFormat::flac}, {".ogg", OutputFormat::ogg},
    {".opus", OutputFormat::opus}, {".mp3", OutputFormat::mp3},
};

std::string lower(std::string text) {
    // Taking each character as unsigned matters: tolower is undefined for a negative value, which
    // a byte of a non-ASCII name can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Something already at the name that is no regular file (a device, a FIFO, a folder): it is
// written in place, or refused when it is opened, whatever its name.
bool is_special(const std::string& name) {
    std::error_code error;
    // status follows links, so a link to a device counts as the device. A name that does not exist
    // yet is not special.
    const auto status = std::filesystem::status(name, error);
    return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

}  // namespace

bool is_encoded(OutputFormat format) {
    // Anything but these two counts as encoded, so a new format needs its settings in encoding_of
    // or an exclusion here.
    return format != OutputFormat::wav && format != OutputFormat::raw;
}

const char* format_label(OutputFormat format) {
    if (format == OutputFormat::raw) return "raw";
    for (const Named& named : BY_ENDING) {
        if (named.format == format) return named.ending;
    }
    return ".wav";
}

Encoding encoding_of(OutputFormat format) {
    switch (format) {
        case OutputFormat::flac:
            return {"flac", "flac", "-compression_level", "5"};
        case OutputFormat::ogg:
            // The quality scales run in opposite directions: for libvorbis a higher number is
            // better, for libmp3lame a lower one.
            return {"ogg", "libvorbis", "-q:a", "6"};
        case OutputFormat::opus:
            return {"opus", "libopus", "-b:a", "160k"};
        case OutputFormat::mp3:
            return {"mp3", "libmp3lame", "-q:a", "2"};
        case OutputFormat::wav:
        case OutputFormat::raw:
            break;
    }
    return {"", "", "", ""};
}

std::optional<std::string> choose_output_format(Options& options) {
    const std::string& name = options.output;
    if (options.raw) {
        options.format = OutputFormat::raw;
        return std::nullopt;
    }
    // Only the last ending counts, in any case: "a.b.FLAC" gives .flac. A file named just ".wav"
    // has no extension for std::filesystem and so matches nothing.
    const std::string ending = lower(std::filesystem::path(name).extension().string());
    const auto known =
        std::find_if(std::begin(BY_ENDING), std::end(BY_ENDING),
                     [&ending](const Named& named) { return ending == named.ending; });
    if (known != std::end(BY_ENDING)) {
        options.format = known->format;
    } else if (name == "-" || is_special(name)) {
        options.format = OutputFormat::wav;
    } else {
        return "-o " + name +
               ": no sound format by that name (.wav, .flac, .ogg, .opus or .mp3; --raw for bare "
               "frames)";
    }
    if (!is_encoded(options.format)) return std::nullopt;
    // Even --bits 16 is refused, since the test is whether the option was given, not its value.
    if (options.bits_given) {
        return std::string("--bits is for .wav and --raw outputs; ") +
               format_label(options.format) + " is encoded from 16 bits";
    }
    options.bits = 16;
    // The encoded formats are made from the 48000 Hz sound unless the lossless and the Vorbis
    // file are asked for the mixer's own rate; MP3 and Opus have no 22000 Hz.
    if (options.rate == 22000 &&
        (options.format == OutputFormat::opus || options.format == OutputFormat::mp3)) {
        return std::string(format_label(options.format)) +
               " holds no 22000 Hz sound; leave out "
               "--rate for 48000 Hz";
    }
    // 0 means no rate was asked for. WAV and raw have returned by now and keep it, so for them it
    // still stands for the mixing rate.
    if (options.rate == 0) options.rate = 48000;
    return std::nullopt;
}

}  // namespace frostwick_mod
